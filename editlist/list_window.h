// list_window: the event list window, a child dialog of the page.
#pragma once

#include "editlist/page.h"

// Dialog procedure of the event list window; the creation parameter is the page (or null when
// the window is made only to be measured).
INT_PTR CALLBACK EditListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the event list dialog as a child of parent with the page as its creation parameter.
HWND EditList_CreateWindow(HWND parent, CEditListPage *page);

// The page the window belongs to (its user data), or null.
CEditListPage *EditList_GetPage(HWND window);

void EditList_OnInitDialog(HWND window, CEditListPage *page);
LRESULT EditList_OnTracksChanged(HWND window, CEditListPage *page);
LRESULT EditList_OnPositionChanged(HWND window, CEditListPage *page);
