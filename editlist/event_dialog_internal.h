// event_dialog_internal: the state of the Insert/Edit MIDI Event dialog, shared by its entry
// points (event_dialog.cpp) and its lists and fields (event_dialog_fields.cpp).
#pragma once

#include "editlist/dialogs.h"

struct EventDialogState {
    CEditListPage *page;
    CEditListPlugIn *plugIn;
    MidiEventRecord record;          // the working event; a meta event owns its buffer
    MidiTrackRecord track;           // the chosen track (without its name)
    MidiEventLocator trackLocator;
    int trackIndex;                  // -1 when there is no track
    MidiEventLocator eventLocator;   // edit mode: the event written back
    MidiEventRecord original;        // edit mode: the event as read; a buffer kind's bytes are our own copy
    bool edit;
    bool keepKind;                   // edit mode: the kind list holds only the event's kind
    DWORD writeMask;
    bool inStartTime;                // re-entrancy guards of the two rewritten fields
    bool inChannel;
    // Each edit's text as the dialog last wrote it: a field left as shown is not read back, so
    // what the user did not touch is written as it was.
    WCHAR shown[7][261];
};

// Meta events work on a buffer of this size from the task allocator.
#define EVENTDLG_META_BUFFER 256u

// Frees the buffer of a buffer kind (length and pointer cleared).
void EventDialog_FreeBuffer(MidiEventRecord *record);
// The record takes a copy of count bytes as its buffer; false when memory is short.
bool EventDialog_SetBuffer(MidiEventRecord *record, DWORD kind, const BYTE *bytes, DWORD count);
// A new meta buffer holding the type and its defaults; false when memory is short.
bool EventDialog_SetMetaDefaults(MidiEventRecord *record, BYTE type);
// The record becomes the kind with its defaults (a kind change in the dialog).
void EventDialog_SetKindDefaults(EventDialogState *d, DWORD kind);
// The duration of one beat in ticks; 0 without a time converter.
DWORD EventDialog_OneBeat(CEditListPlugIn *plugIn);

// Lists and fields.
void EventDialog_FillTracks(HWND dialog, EventDialogState *d);
void EventDialog_FillKinds(HWND dialog, EventDialogState *d);
void EventDialog_FillSubTypes(HWND dialog, EventDialogState *d);
void EventDialog_ShowFields(HWND dialog, EventDialogState *d);
void EventDialog_ShowChannel(HWND dialog, EventDialogState *d);
// One edit read back into the record (as the user leaves it), then rewritten from the record.
void EventDialog_ReadField(HWND dialog, EventDialogState *d, int id);
void EventDialog_ReadAllFields(HWND dialog, EventDialogState *d);
