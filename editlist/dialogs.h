// dialogs: the editor's modal dialogs, opened from the event list window's commands.
#pragma once

#include "editlist/page.h"

// About box (dialog 9964) over owner; the dialog's result.
INT_PTR EditList_ShowAbout(HWND owner);

// MIDI Event Filter (dialog 966): hides kinds and channels; 0.
HRESULT EditList_ShowEventFilter(HWND window, CEditListPage *page);
INT_PTR CALLBACK EventFilterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Insert MIDI Event (dialog 7): inserts events one after another while open; 0.
HRESULT EditList_ShowInsertEvent(HWND owner, CEditListPage *page);
// Edit MIDI Event (dialog 7) for the event at the locator; 0 when the dialog ran, else the
// failing step's result.
HRESULT EditList_ShowEditEvent(HWND owner, CEditListPage *page, DWORD track, DWORD block, DWORD event,
                               BOOL keepKind);
INT_PTR CALLBACK InsertEventDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Preferences (dialog 8): the MIDI output and input ports; 0.
HRESULT EditList_ShowPreferences(HWND window, CEditListPage *page);

// MIDI Quantize (dialog 15): the selected rows or the whole current track; 0.
HRESULT EditList_ShowQuantize(HWND window, CEditListPage *page);

// MIDI Step Recording (dialog 1390): 1 when the dialog ran, 0 when the preparation failed.
int EditList_ShowStepRecord(HWND window, CEditListPage *page);
// A note from the input source, handed on to the open step-recording window.
void StepRecord_OnMidiNote(HWND window, CEditListPage *page, const MidiEventRecord *record);
// Order of the pending steps: time, then channel, key and duration; -1, 0 or 1.
int WINAPI StepRecord_CompareSteps(LPARAM criteria, const void *a, const void *b);
