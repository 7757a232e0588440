// quantize_dialog: the MIDI Quantize dialog.
#include "editlist/dialogs.h"

// Until the dialog is built it answers as a cancelled dialog.
HRESULT EditList_ShowQuantize(HWND window, CEditListPage *page) { return 0; }
