// Dialog templates: reading dialog resources, unpacking DLGTEMPLATE and DLGTEMPLATEEX into
// editable records, and packing records back into templates.
#include "kernel/kernel.h"

#include <string.h>

#include <new>
#include <vector>

namespace {

// Converts between the packed dialog templates of Windows and records with ordinary pointers.
// KwMapDialogTemplate works in two passes: a bounded Reader notes where texts and data lie and
// adds up their size, then a Copier places them behind the records in a single block, so the
// result does not depend on the source. The two create functions go the other way, appending
// fields to a Writer's byte vector and copying the finished bytes to global memory. Field order,
// DWORD alignment and the way ordinals are marked must agree between reading and writing.
const WORD kMaxItems = 256;
// Stands for a NULL face in both directions: the writers put it in, and KwMapDialogTemplate turns
// it back into NULL when size and attributes match too.
const WCHAR kDefaultFace[] = L"MS Sans Serif";

// Statics that show an icon or a bitmap name their picture by its resource ordinal.
bool IsPictureStatic(const KWDLGITEMTEMPLATE &it)
{
    // 0x82 is the predefined ordinal of the Static class; the class may equally be given by name,
    // in any case.
    const bool isStatic = IS_INTRESOURCE(it.pszClass) ? (UINT_PTR)it.pszClass == 0x82
                                                      : (it.pszClass && lstrcmpiW(it.pszClass, L"Static") == 0);
    const DWORD type = it.style & SS_TYPEMASK;
    return isStatic && (type == SS_ICON || type == SS_BITMAP);
}

// A menu, class, title or face field as found in a template.
struct Field {
    // None and a Text of length 0 are different: an empty font face is kept as a text, while None
    // leaves the pointer NULL.
    enum Kind { None, Ordinal, Text } kind = None;
    WORD  ordinal = 0;
    DWORD offset = 0;  // of the text, in bytes from the template's start
    DWORD cch = 0;     // without the terminator
};

// Holds an item between the two passes, since its pointers cannot be set before the block has been
// allocated.
struct ParsedItem {
    KWDLGITEMTEMPLATE rec = {};
    Field cls, title;
    DWORD dataOffset = 0;
};

// Bounded reads: once anything lies outside the block, every later read fails too.
class Reader {
public:
    Reader(const BYTE *base, DWORD cb) : m_base(base), m_cb(cb) {}
    bool ok() const { return m_ok; }
    DWORD pos() const { return m_pos; }
    bool Need(DWORD n)
    {
        // m_pos never passes m_cb, so the subtraction cannot wrap; comparing m_pos + n with m_cb
        // could overflow for a large n.
        if (m_ok && n > m_cb - m_pos)
            m_ok = false;
        return m_ok;
    }
    bool Skip(DWORD n)
    {
        if (Need(n))
            m_pos += n;
        return m_ok;
    }
    WORD Word()
    {
        // A failed read gives 0 and leaves the position alone, so callers may read a run of fields
        // and test ok() once at the end.
        WORD w = 0;
        if (Need(2)) {
            memcpy(&w, m_base + m_pos, 2);
            m_pos += 2;
        }
        return w;
    }
    DWORD Dword()
    {
        DWORD d = 0;
        if (Need(4)) {
            memcpy(&d, m_base + m_pos, 4);
            m_pos += 4;
        }
        return d;
    }
    BYTE Byte()
    {
        BYTE b = 0;
        if (Need(1))
            b = m_base[m_pos++];
        return b;
    }
    void Align(DWORD a)
    {
        // Alignment counts from the start of the template, not from the memory address. At
        // position 22 the pad is 2; at 24 the outer remainder turns 4 into 0.
        DWORD pad = (a - (m_pos % a)) % a;
        Skip(pad);
    }
    // A terminated text; its terminator must lie inside the block.
    Field TextField()
    {
        Field f;
        f.kind = Field::Text;
        // An offset is kept instead of a pointer, and the characters stay in the source until
        // Copier::Put fetches them.
        f.offset = m_pos;
        for (;;) {
            WORD w = Word();
            // Running off the end also yields 0, so the loop ends in either case and m_ok tells
            // the two apart.
            if (!m_ok || w == 0)
                break;
            ++f.cch;
        }
        return f;
    }
    // 0 nothing, 0xFFFF and an ordinal, or a text.
    Field SzOrOrdinal()
    {
        Field f;
        if (!Need(2))
            return f;
        WORD w;
        // Looks at the word without consuming it, because for a text it is already the first
        // character and TextField has to read it again.
        memcpy(&w, m_base + m_pos, 2);
        if (w == 0) {
            m_pos += 2;
            return f;
        }
        if (w == 0xFFFF) {
            m_pos += 2;
            f.kind = Field::Ordinal;
            f.ordinal = Word();
            return f;
        }
        return TextField();
    }

private:
    const BYTE *m_base;
    DWORD m_cb;
    DWORD m_pos = 0;
    bool m_ok = true;
};

DWORD TextBytes(const Field &f)
{
    // An empty text needs no room and becomes a NULL pointer. The size pass uses this same rule,
    // so a change here affects both the budget and the copying.
    return f.kind == Field::Text && f.cch ? (f.cch + 1) * sizeof(WCHAR) : 0;
}

DWORD Align4(DWORD n)
{
    return (n + 3) & ~3u;
}

// Copies texts and creation data into the block after the records.
class Copier {
public:
    // Does no bounds checks of its own: the block must have been sized from the same fields, and
    // at is the first free byte after the records.
    Copier(const BYTE *src, BYTE *block, DWORD at) : m_src(src), m_block(block), m_at(at) {}
    LPCWSTR Put(const Field &f, bool keepEmpty = false)
    {
        // An ordinal travels inside the pointer value itself and takes no room in the block.
        if (f.kind == Field::Ordinal)
            return MAKEINTRESOURCEW(f.ordinal);
        DWORD cb = keepEmpty && f.kind == Field::Text ? (f.cch + 1) * sizeof(WCHAR) : TextBytes(f);
        if (!cb)
            return NULL;
        LPCWSTR p = reinterpret_cast<LPCWSTR>(m_block + m_at);
        // The terminator is counted but not copied: a text of 2 characters takes 6 bytes, of which
        // 4 are written and the last 2 are zero already.
        memcpy(m_block + m_at, m_src + f.offset, cb - sizeof(WCHAR));  // the block is zero-filled
        m_at += cb;
        return p;
    }
    const void *PutData(DWORD offset, WORD cb)
    {
        if (!cb)
            return NULL;
        // Creation data starts on a DWORD boundary, which can skip up to 3 bytes; the size pass
        // adds 3 for this.
        m_at = Align4(m_at);
        void *p = m_block + m_at;
        memcpy(p, m_src + offset, cb);
        m_at += cb;
        return p;
    }

private:
    const BYTE *m_src;
    BYTE *m_block;
    DWORD m_at;
};

bool IsDefaultFace(const BYTE *src, const Field &face)
{
    // The length without the terminator, 13 here. A face of another length is rejected before
    // anything is copied into the fixed buffer.
    const DWORD n = (DWORD)(sizeof(kDefaultFace) / sizeof(WCHAR)) - 1;
    if (face.kind != Field::Text || face.cch != n)
        return false;
    WCHAR buf[sizeof(kDefaultFace) / sizeof(WCHAR)] = {};
    memcpy(buf, src + face.offset, n * sizeof(WCHAR));
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, buf, (int)n, kDefaultFace, (int)n) == CSTR_EQUAL;
}

// Serialises a template; texts given as string ids come from the language object.
class Writer {
public:
    explicit Writer(HKWLANG hLang) : m_lang(hLang) {}
    // The vector may throw std::bad_alloc while growing; both create functions catch it and return
    // NULL, so the exception does not leave the API.
    std::vector<BYTE> bytes;
    void Word(WORD w) { Raw(&w, 2); }
    void Dword(DWORD d) { Raw(&d, 4); }
    void Byte(BYTE b) { bytes.push_back(b); }
    void Raw(const void *p, size_t cb)
    {
        const BYTE *b = static_cast<const BYTE *>(p);
        bytes.insert(bytes.end(), b, b + cb);
    }
    void Align4()
    {
        // The template starts at index 0 of the vector, so its size is the offset that item
        // alignment is measured from.
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void Text(LPCWSTR psz)
    {
        // NULL is written as an empty text, so a string lookup that yields NULL still leaves a
        // well-formed field.
        if (psz)
            Raw(psz, wcslen(psz) * sizeof(WCHAR));
        Word(0);
    }
    // A pointer is a text; below 0x10000 a string id (0: empty).
    LPCWSTR Resolve(LPCWSTR p) const
    {
        if (!IS_INTRESOURCE(p))
            return p;
        UINT id = (UINT)(UINT_PTR)p;
        return id ? KwGetString(m_lang, id) : L"";
    }
    // Menu and class: 0 nothing, below 0x10000 an ordinal, otherwise a text.
    void SzOrOrdinal(LPCWSTR p)
    {
        if (!p) {
            Word(0);
        } else if (IS_INTRESOURCE(p)) {
            // The 0xFFFF mark tells the reader that the next word is an ordinal and not the first
            // character of a text.
            Word(0xFFFF);
            Word((WORD)(UINT_PTR)p);
        } else {
            Text(p);
        }
    }
    HKWLANG lang() const { return m_lang; }

private:
    HKWLANG m_lang;
};

LPDLGTEMPLATEW ToGlobal(const std::vector<BYTE> &bytes)
{
    void *p = KwGlobalAllocZero(bytes.size());
    if (p)
        memcpy(p, bytes.data(), bytes.size());
    return static_cast<LPDLGTEMPLATEW>(p);
}

} // namespace

KWAPI DWORD WINAPI KwDialogTemplateFromRCID(HKWLANG hLang, UINT uId, LPCDLGTEMPLATEW *ppTemplate)
{
    // Cleared first, so the caller does not see an old pointer when the resource is not found. The
    // result is the resource's size in bytes, and asking for the size alone is allowed.
    if (ppTemplate)
        *ppTemplate = NULL;
    DWORD cb = 0;
    void *p = KwLoadResourceCustom(hLang, MAKEINTRESOURCEW(uId), MAKEINTRESOURCEW(5) /* RT_DIALOG */, &cb);
    if (!p)
        return 0;
    if (ppTemplate)
        *ppTemplate = static_cast<LPCDLGTEMPLATEW>(p);
    return cb;
}

KWAPI DWORD WINAPI KwMapDialogTemplate(LPCDLGTEMPLATEW pTemplate, DWORD cbTemplate, KWDLGTEMPLATE **ppDialog)
{
    if (!ppDialog)
        return 0;
    *ppDialog = NULL;
    if (!pTemplate || !cbTemplate)
        return 0;

    const BYTE *src = reinterpret_cast<const BYTE *>(pTemplate);
    Reader r(src, cbTemplate);
    KWDLGTEMPLATE dlg = {};
    bool ex = false;
    // An extended template has 0xFFFF in its second word, where a classic one has the high half of
    // its style. Fewer than 4 bytes cannot hold that word; they count as classic and fail in the
    // reads.
    if (cbTemplate >= 4) {
        WORD sig;
        memcpy(&sig, src + 2, 2);
        ex = sig == 0xFFFF;
    }
    if (ex) {
        if (r.Word() != 1)  // version
            return 0;
        r.Word();
        // The extended header has exStyle before style, the classic one style before exStyle.
        // Items differ in the same way.
        dlg.helpID = r.Dword();
        dlg.exStyle = r.Dword();
        dlg.style = r.Dword();
    } else {
        dlg.style = r.Dword();
        dlg.exStyle = r.Dword();
    }
    dlg.cItems = r.Word();
    // Coordinates are signed 16-bit values; without the cast a -1 would be widened to 65535.
    dlg.x = (short)r.Word();
    dlg.y = (short)r.Word();
    dlg.cx = (short)r.Word();
    dlg.cy = (short)r.Word();
    Field menu = r.SzOrOrdinal();
    Field cls = r.SzOrOrdinal();
    Field title = r.TextField();
    Field face;
    // A classic template stores only size and face, so weight and character set keep these values
    // unless an extended font block replaces them.
    dlg.wWeight = FW_NORMAL;
    dlg.bCharSet = DEFAULT_CHARSET;
    if (dlg.style & DS_SETFONT) {
        dlg.wPointSize = r.Word();
        if (ex) {
            dlg.wWeight = r.Word();
            dlg.bItalic = r.Byte();
            dlg.bCharSet = r.Byte();
        }
        face = r.TextField();
    }
    // A single check covers the whole header and has to come before the item count is used.
    if (!r.ok())
        return 0;

    std::vector<ParsedItem> items;
    try {
        items.resize(dlg.cItems);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Adds up exactly what the Copier will take later. A field copied below but not counted here
    // would run past the end of the block.
    DWORD cbCopies = TextBytes(menu) + TextBytes(cls) + TextBytes(title);
    for (ParsedItem &it : items) {
        // Items start on a DWORD boundary, whatever length the preceding texts or data had.
        r.Align(4);
        KWDLGITEMTEMPLATE &rec = it.rec;
        if (ex) {
            rec.helpID = r.Dword();
            rec.exStyle = r.Dword();
            rec.style = r.Dword();
        } else {
            rec.style = r.Dword();
            rec.exStyle = r.Dword();
        }
        rec.x = (short)r.Word();
        rec.y = (short)r.Word();
        rec.cx = (short)r.Word();
        rec.cy = (short)r.Word();
        // Extended ids have 32 bits and are cut to 16: 0xFFFFFFFF becomes 0xFFFF, which
        // KwCreateDialogTemplateEx widens back.
        rec.id = ex ? (WORD)r.Dword() : r.Word();
        it.cls = r.SzOrOrdinal();
        it.title = r.SzOrOrdinal();
        WORD cbData = r.Word();
        if (!ex && cbData) {
            // A classic item's size word counts itself.
            if (cbData < 2)
                return 0;
            // A classic size word of 6 therefore means 4 bytes of data; a value of 1 could not
            // even cover the word and fails the call.
            cbData -= 2;
        }
        // Noted before skipping. The check after the skip makes sure the data lies inside the
        // template before anything is copied from this offset.
        it.dataOffset = r.pos();
        r.Skip(cbData);
        if (!r.ok())
            return 0;
        rec.cbData = cbData;
        cbCopies += TextBytes(it.cls) + TextBytes(it.title) + (cbData ? Align4(cbData) + 3 : 0);
    }

    // Every font property has to match, since a NULL face makes the writer ignore the other font
    // fields and use its defaults.
    bool defaultFace = IsDefaultFace(src, face) && dlg.wPointSize == 8 && dlg.wWeight == FW_NORMAL &&
                       !dlg.bItalic && dlg.bCharSet == DEFAULT_CHARSET;
    if (!defaultFace)
        cbCopies += face.kind == Field::Text ? (face.cch + 1) * sizeof(WCHAR) : 0;

    const DWORD cbRecords = (DWORD)sizeof(KWDLGTEMPLATE) + (DWORD)items.size() * (DWORD)sizeof(KWDLGITEMTEMPLATE);
    // Twice the template holds everything for any real template; the exact need decides otherwise.
    DWORD cbBlock = cbRecords + cbCopies;
    // The limit keeps the doubling within a DWORD: 0x7FFFFFFF gives 0xFFFFFFFE. The block is only
    // ever enlarged here, not cut below the exact need.
    if (cbTemplate <= 0x7FFFFFFF && cbBlock < cbTemplate * 2)
        cbBlock = cbTemplate * 2;
    // The block is handed out still locked and without its handle, so the caller has to get that
    // from the pointer, as GlobalHandle does. Zero filling supplies the terminators that Copier
    // leaves out.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbBlock);
    if (!h)
        return 0;
    BYTE *block = static_cast<BYTE *>(GlobalLock(h));
    if (!block) {
        GlobalFree(h);
        return 0;
    }

    Copier copy(src, block, cbRecords);
    dlg.pszMenu = copy.Put(menu);
    dlg.pszClass = copy.Put(cls);
    dlg.pszTitle = copy.Put(title);
    if (defaultFace)
        dlg.pszFace = NULL;
    else if (face.kind == Field::Text)
        dlg.pszFace = copy.Put(face, true);  // an empty face stays a text: NULL means the default font
    // The item records follow the dialog record directly, so a caller can reach them as an array
    // just after it.
    KWDLGITEMTEMPLATE *recs = reinterpret_cast<KWDLGITEMTEMPLATE *>(block + sizeof(KWDLGTEMPLATE));
    for (size_t i = 0; i < items.size(); ++i) {
        ParsedItem &it = items[i];
        it.rec.pszClass = copy.Put(it.cls);
        it.rec.pszTitle = copy.Put(it.title);
        it.rec.pData = copy.PutData(it.dataOffset, it.rec.cbData);
        recs[i] = it.rec;
    }
    // Written last, when the text pointers in the local copy have been set.
    memcpy(block, &dlg, sizeof(dlg));
    *ppDialog = reinterpret_cast<KWDLGTEMPLATE *>(block);
    // Counts the dialog record and the item records, not the texts and data behind them or the
    // full block size.
    return cbRecords;
}

KWAPI LPDLGTEMPLATEW WINAPI KwCreateDialogTemplate(HKWLANG hLang, const KWSIMPLEDLG *pDialog,
                                                   const KWSIMPLEDLGITEM *pItems)
{
    if (!pDialog)
        return NULL;
    // Surplus items are dropped without an error: 300 are written as 256, and the count in the
    // header is the reduced one.
    WORD cItems = pDialog->cItems > kMaxItems ? kMaxItems : pDialog->cItems;
    if (cItems && !pItems)
        return NULL;
    try {
        Writer w(hLang);
        w.Dword(pDialog->style);
        w.Dword(pDialog->exStyle);
        w.Word(cItems);
        w.Word((WORD)pDialog->x);
        w.Word((WORD)pDialog->y);
        w.Word((WORD)pDialog->cx);
        w.Word((WORD)pDialog->cy);
        // A value of 0 becomes a NULL pointer and so a single zero word, meaning no menu; the
        // class works alike.
        w.SzOrOrdinal(MAKEINTRESOURCEW(pDialog->wMenu));
        w.SzOrOrdinal(MAKEINTRESOURCEW(pDialog->wClass));
        w.Text(w.Resolve(pDialog->pszCaption));
        if (pDialog->style & DS_SETFONT) {
            LPCWSTR face = pDialog->pszFace ? w.Resolve(pDialog->pszFace) : kDefaultFace;
            // Without a face the size is 8 and dwPointSize is ignored.
            w.Word(pDialog->pszFace ? (WORD)pDialog->dwPointSize : 8);
            w.Text(face);
        }
        // Items must follow the classic field order, style before exStyle and a 16-bit id, because
        // the header has no extended signature.
        for (WORD i = 0; i < cItems; ++i) {
            const KWSIMPLEDLGITEM &it = pItems[i];
            w.Align4();
            w.Dword(it.style);
            w.Dword(it.exStyle);
            w.Word((WORD)it.x);
            w.Word((WORD)it.y);
            w.Word((WORD)it.cx);
            w.Word((WORD)it.cy);
            w.Word(it.id);
            if (it.pszClass)
                w.SzOrOrdinal(it.pszClass);
            else
                w.Text(L"");
            w.Text(w.Resolve(it.pszText));
            w.Word(0);  // no creation data
        }
        return ToGlobal(w.bytes);
    } catch (const std::bad_alloc &) {
        return NULL;
    }
}

KWAPI LPDLGTEMPLATEW WINAPI KwCreateDialogTemplateEx(HKWLANG hLang, const KWDLGTEMPLATE *pDialog,
                                                     const KWDLGITEMTEMPLATE *pItems, WORD *pcbSize)
{
    if (pcbSize)
        *pcbSize = 0;
    if (!pDialog)
        return NULL;
    WORD cItems = pDialog->cItems > kMaxItems ? kMaxItems : pDialog->cItems;
    if (cItems && !pItems)
        return NULL;
    try {
        Writer w(hLang);
        // Version 1 and then the signature 0xFFFF, the pair by which KwMapDialogTemplate
        // recognises the extended layout.
        w.Word(1);
        w.Word(0xFFFF);
        w.Dword(pDialog->helpID);
        w.Dword(pDialog->exStyle);
        w.Dword(pDialog->style);
        w.Word(cItems);
        w.Word((WORD)pDialog->x);
        w.Word((WORD)pDialog->y);
        w.Word((WORD)pDialog->cx);
        w.Word((WORD)pDialog->cy);
        w.SzOrOrdinal(pDialog->pszMenu);
        w.SzOrOrdinal(pDialog->pszClass);
        w.Text(w.Resolve(pDialog->pszTitle));
        if (pDialog->style & DS_SETFONT) {
            // A NULL face replaces the whole font block, which restores what KwMapDialogTemplate
            // reduced to NULL.
            if (pDialog->pszFace) {
                w.Word(pDialog->wPointSize);
                w.Word(pDialog->wWeight);
                w.Byte(pDialog->bItalic);
                w.Byte(pDialog->bCharSet);
                w.Text(w.Resolve(pDialog->pszFace));
            } else {
                w.Word(8);
                w.Word(FW_NORMAL);
                w.Byte(0);
                w.Byte(DEFAULT_CHARSET);
                w.Text(kDefaultFace);
            }
        }
        for (WORD i = 0; i < cItems; ++i) {
            const KWDLGITEMTEMPLATE &it = pItems[i];
            w.Align4();
            w.Dword(it.helpID);
            w.Dword(it.exStyle);
            w.Dword(it.style);
            w.Word((WORD)it.x);
            w.Word((WORD)it.y);
            w.Word((WORD)it.cx);
            w.Word((WORD)it.cy);
            // 0xFFFF is the "no id" of static texts: keep it -1 in the 32-bit field.
            w.Dword(it.id == 0xFFFF ? 0xFFFFFFFFu : it.id);
            if (it.pszClass)
                w.SzOrOrdinal(it.pszClass);
            else
                w.Text(L"");
            if (IS_INTRESOURCE(it.pszTitle) && it.pszTitle) {
                // A string id when the language object has that string, else a resource ordinal;
                // icon and bitmap statics name their picture, so theirs stay ordinals.
                LPCWSTR s = IsPictureStatic(it) ? NULL : KwGetString(hLang, (UINT)(UINT_PTR)it.pszTitle);
                // An empty string counts as not found, so the number is then written as an
                // ordinal.
                if (s && *s)
                    w.Text(s);
                else
                    w.SzOrOrdinal(it.pszTitle);
            } else {
                w.Text(it.pszTitle);
            }
            // A size without a data pointer is treated as no data. The word written does not count
            // itself, unlike in the classic layout.
            WORD cbData = it.pData ? it.cbData : 0;
            w.Word(cbData);
            if (cbData)
                w.Raw(it.pData, cbData);
        }
        // The size is reported in a WORD, so a template above 65535 bytes fails when the caller
        // wants the size; without pcbSize it is still returned.
        if (w.bytes.size() > 0xFFFF && pcbSize)
            return NULL;
        LPDLGTEMPLATEW p = ToGlobal(w.bytes);
        // Set only on success, so a failed allocation leaves the reported size at 0.
        if (p && pcbSize)
            *pcbSize = (WORD)w.bytes.size();
        return p;
    } catch (const std::bad_alloc &) {
        return NULL;
    }
}
