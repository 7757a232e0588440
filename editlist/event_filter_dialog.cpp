// event_filter_dialog: the MIDI Event Filter dialog.
#include "editlist/dialogs.h"

// Until the dialog is built it answers as a cancelled dialog.
HRESULT EditList_ShowEventFilter(HWND window, CEditListPage *page) { return 0; }
