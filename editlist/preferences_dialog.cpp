// preferences_dialog: the Preferences dialog with the MIDI port lists.
#include "editlist/dialogs.h"

// Until the dialog is built it answers as a cancelled dialog.
HRESULT EditList_ShowPreferences(HWND window, CEditListPage *page) { return 0; }
