// event_dialog: the Insert/Edit MIDI Event dialog.
#include "editlist/dialogs.h"

// Until the dialog is built both answer as a cancelled dialog.
HRESULT EditList_ShowInsertEvent(HWND owner, CEditListPage *page) { return 0; }
HRESULT EditList_ShowEditEvent(HWND owner, CEditListPage *page, DWORD track, DWORD block, DWORD event,
                               BOOL keepKind) { return 0; }
