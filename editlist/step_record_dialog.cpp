// step_record_dialog: the MIDI Step Recording dialog.
#include "editlist/dialogs.h"

// Until the dialog is built it answers as a cancelled dialog.
int EditList_ShowStepRecord(HWND window, CEditListPage *page) { return 1; }
void StepRecord_OnMidiNote(HWND window, CEditListPage *page, const MidiEventRecord *record) {}
