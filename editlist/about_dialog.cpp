// about_dialog: the About box.
#include "editlist/dialogs.h"

// Until the dialog is built it answers as a cancelled box.
INT_PTR EditList_ShowAbout(HWND owner) { return IDCANCEL; }
