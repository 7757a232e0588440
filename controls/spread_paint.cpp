// Spread grid: metrics, painting and the cell tooltip.
#include "controls/spread_internal.h"

namespace {

int HeaderLines(KwSpreadInstance *sp)
{
    int most = 1;
    if (!sp->headers) return most;
    for (UINT c = 0; c < sp->columnCount; ++c) {
        int lines = 1;
        for (const WCHAR *p = sp->headers + sp->columns[c].wHeaderOffset; *p; ++p)
            if (*p == L'\n') ++lines;
        if (lines > most) most = lines;
    }
    return most;
}

UINT TextFormat(WORD align)
{
    switch (align & KWSPCOL_ALIGNMASK) {
    case 1: return DT_LEFT;
    case 3: return DT_CENTER;
    default: return DT_RIGHT;
    }
}

void DrawCellText(HDC hdc, const KwSpreadCell *cell, RECT rc, UINT format)
{
    if (!cell || !cell->pszText || !cell->pszText[0] || cell->cchText <= 0) return;
    InflateRect(&rc, -2, 0);
    DrawTextW(hdc, cell->pszText, cell->cchText, &rc, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

}  // namespace

BOOL KwSpread_ComputeMetrics(KwSpreadInstance *sp)
{
    int lines = HeaderLines(sp);
    sp->textColour = GetSysColor(COLOR_WINDOWTEXT);
    sp->background = GetSysColor(COLOR_WINDOW);
    if (!sp->font) sp->font = KwGetUIFont(100);
    HDC hdc = GetDC(sp->hwnd);
    if (!hdc) return FALSE;
    HGDIOBJ oldFont = SelectObject(hdc, sp->font);
    int digits = sp->rowHeaderDigits;
    if (digits < 0)
        digits = KwSpread_DigitCount((sp->optA & KWSPA_ROWDIGITS) ? sp->rowCount
                                                                   : static_cast<UINT>(sp->rowHeaderLimit));
    int images = 0;
    KwSpreadCell *cell = sp->table.pfnGetHeaderText(&sp->table, 0, KWSP_HEADER, KWSPQ_HEADERIMAGES);
    BITMAP bm;
    if (cell && cell->hImages && GetObjectW(cell->hImages, sizeof bm, &bm) == sizeof bm) {
        images = bm.bmWidth + 4;
        if (cell->cxImage > 0) images += 2 * (bm.bmWidth / cell->cxImage);
    }
    SIZE zero = {0, 0};
    GetTextExtentPoint32W(hdc, L"0", 1, &zero);
    SelectObject(hdc, oldFont);
    ReleaseDC(sp->hwnd, hdc);
    sp->sizeZero = zero;
    if (digits <= 0) {
        sp->rowHeaderWidth = 0;
    } else {
        sp->rowHeaderWidth = images + sp->rowHeaderExtra + digits * zero.cx + 8;
        if (sp->rowHeaderWidth < zero.cx) sp->rowHeaderWidth = zero.cx;
    }
    sp->columnHeaderHeight = (sp->optA & KWSPA_NOCOLHEADER) ? 0 : zero.cy * lines + 4;
    sp->rowHeight = sp->rowExtra + zero.cy + 3;
    sp->rcRowHeaderCell = {0, 0, sp->rowHeaderWidth + 1, sp->rowHeight + 1};
    sp->metricsDirty = 0;
    RECT client;
    GetClientRect(sp->hwnd, &client);
    KwSpread_UpdateCellArea(sp);
    KwSpread_CalcColumnWidths(sp, sp->columns, sp->columnCount, client.right);
    KwSpread_UpdateCellArea(sp);
    KwSpread_UpdateScrollBars(sp);
    return TRUE;
}

// Plain painting: background, headers and cell texts.
void KwSpread_OnPaint(KwSpreadInstance *sp)
{
    KwSpread_UpdateTooltip(sp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(sp->hwnd, &ps);
    if (!hdc) return;
    if (sp->mode <= KWSP_MODE_MULTICELL) {
        if (sp->metricsDirty) KwSpread_ComputeMetrics(sp);
        HGDIOBJ oldFont = SelectObject(hdc, sp->font);
        SetTextColor(hdc, sp->textColour);
        SetBkColor(hdc, sp->background);
        if (GetParent(sp->hwnd))
            SendMessageW(GetParent(sp->hwnd), 0x13F, reinterpret_cast<WPARAM>(hdc),
                         reinterpret_cast<LPARAM>(sp->hwnd));
        sp->textColour = GetTextColor(hdc);
        sp->background = GetBkColor(hdc);
        SetBkMode(hdc, TRANSPARENT);
        RECT client;
        GetClientRect(sp->hwnd, &client);
        HBRUSH back = CreateSolidBrush(sp->background);
        FillRect(hdc, &ps.rcPaint, back);
        DeleteObject(back);

        if (sp->columnHeaderHeight > 0) {
            RECT strip = {0, 0, client.right, sp->columnHeaderHeight};
            FillRect(hdc, &strip, GetSysColorBrush(COLOR_BTNFACE));
            RECT corner = {0, 0, sp->rowHeaderWidth, sp->columnHeaderHeight};
            DrawEdge(hdc, &corner, EDGE_RAISED, BF_RECT);
            SetTextColor(hdc, GetSysColor(IsWindowEnabled(sp->hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            for (UINT c = 0; c < sp->columnCount; ++c) {
                RECT rc;
                if (!sp->columns[c].sPixelWidth || !KwSpread_GetColumnRect(sp, c, &rc)) continue;
                rc.top = 0;
                rc.bottom = sp->columnHeaderHeight;
                --rc.left;
                ++rc.right;
                if (rc.left > client.right) break;
                DrawEdge(hdc, &rc, EDGE_RAISED, BF_RECT);
                if (sp->headers) {
                    const WCHAR *text = sp->headers + sp->columns[c].wHeaderOffset;
                    InflateRect(&rc, -2, -2);
                    DrawTextW(hdc, text, -1, &rc, DT_CENTER | DT_BOTTOM | DT_NOPREFIX);
                }
            }
        }
        UINT first = static_cast<UINT>(sp->vscroll.position);
        for (UINT row = first; row < sp->rowCount; ++row) {
            RECT rowRc;
            if (!KwSpread_GetRowRect(sp, row, &rowRc) || rowRc.top >= client.bottom) break;
            if (rowRc.bottom < ps.rcPaint.top) continue;
            if (sp->rowHeaderWidth > 0) {
                RECT rh = {0, rowRc.top, sp->rowHeaderWidth, rowRc.bottom + 1};
                FillRect(hdc, &rh, GetSysColorBrush(COLOR_BTNFACE));
                DrawEdge(hdc, &rh, EDGE_RAISED, BF_RECT);
                SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
                DrawCellText(hdc, sp->table.pfnGetHeaderText(&sp->table, row, KWSP_HEADER, KWSPQ_DISPLAY), rh,
                             DT_RIGHT);
            }
            KwSpreadRowInfo *info = sp->table.pfnGetRowInfo(&sp->table, row);
            if (!info || !info->pszText) continue;
            for (UINT c = 0; c < sp->columnCount; ++c) {
                RECT rc = rowRc;
                if (!sp->columns[c].sPixelWidth || !KwSpread_GetColumnRect(sp, c, &rc)) continue;
                if (rc.left > client.right) break;
                ++rc.right;
                ++rc.bottom;
                BOOL selected = KwSpread_FindRange(sp, row, c) != nullptr;
                if (selected) {
                    BOOL focus = (sp->optA & KWSPA_FOCUS) != 0;
                    FillRect(hdc, &rc, GetSysColorBrush(focus ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
                    SetTextColor(hdc, GetSysColor(focus ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
                } else {
                    SetTextColor(hdc, sp->textColour);
                }
                KwSpreadCell *cell = sp->table.pfnGetCellText(&sp->table, row, c, KWSPQ_DISPLAY);
                WORD align = sp->columns[c].wFlags;
                if (cell && (cell->wFlags & KWSPC_ALIGN)) align = cell->bAlign;
                if (cell && (cell->wFlags & KWSPC_TEXTCOLOR) && !selected) SetTextColor(hdc, cell->crText);
                DrawCellText(hdc, cell, rc, TextFormat(align));
            }
        }
        SelectObject(hdc, oldFont);
    }
    EndPaint(sp->hwnd, &ps);
}

LRESULT KwSpread_OnEraseBkgnd(KwSpreadInstance *sp, HDC hdc)
{
    if (sp->metricsDirty || sp->mode >= KWSP_MODE_SUSPENDED) {
        if (GetParent(sp->hwnd))
            SendMessageW(GetParent(sp->hwnd), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                         reinterpret_cast<LPARAM>(sp->hwnd));
        RECT client;
        GetClientRect(sp->hwnd, &client);
        HBRUSH brush = CreateSolidBrush(GetBkColor(hdc));
        FillRect(hdc, &client, brush);
        DeleteObject(brush);
    }
    return 1;
}

void KwSpread_UpdateTooltip(KwSpreadInstance *) {}

void KwSpread_DestroyTooltip(KwSpreadInstance *sp)
{
    if (sp->hwndTooltip) {
        KillTimer(sp->hwnd, 3);
        sp->tooltipTimer = 0;
        DestroyWindow(sp->hwndTooltip);
        sp->hwndTooltip = nullptr;
    }
}

void KwSpread_FreePaintObjects(KwSpreadInstance *sp)
{
    if (sp->hdcOff) {
        HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(sp->hdcOff, OBJ_BITMAP));
        DeleteDC(sp->hdcOff);
        if (bitmap) DeleteObject(bitmap);
        sp->hdcOff = nullptr;
    }
    if (sp->gridBrush) DeleteObject(sp->gridBrush);
    if (sp->clipRegion) DeleteObject(sp->clipRegion);
    sp->gridBrush = nullptr;
    sp->clipRegion = nullptr;
}
