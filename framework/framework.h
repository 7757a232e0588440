// framework: the plug-in framework's interface (plug-in base, page base, event lists,
// MIDI text, quantize). Nothing of it is exported from the DLL; the editor links it.
#pragma once

#include "kernel/kernel.h"
#include "framework/midihost.h"

// ---- host records
// Results beyond the usual ones.
#define KW_S_NOFIELD ((HRESULT)0x0004E001L)   // the event has no such field

// Zero the record.
HRESULT MidiEventRecord_Init(MidiEventRecord *record);
// Frees the buffer of a buffer kind (not wave data), zeroes the record, kind 0x1.
HRESULT MidiEventRecord_Clear(MidiEventRecord *record);
HRESULT MidiTrackRecord_Init(MidiTrackRecord *record);
HRESULT MidiTrackRecord_FreeName(MidiTrackRecord *record);
HRESULT MidiBlockRecord_Init(MidiBlockRecord *record);
HRESULT MidiBlockRecord_FreeName(MidiBlockRecord *record);
// high x 128 + low - 8192
int     MidiEventRecord_GetPitchBend(const MidiEventRecord *record);

// ---- MIDI event text
// Formatters turn an event record into the editor's texts; readers turn typed text back into
// record bytes. Strings come from the MIDI vocabulary through the kernel language object.

// Flags of the formatters and readers (one value per call).
#define MIDITEXT_MESSAGE    0x0u          // the kind's one-line summary
#define MIDITEXT_FIELD1     0x1u          // data fields 1 to 4
#define MIDITEXT_FIELD2     0x2u
#define MIDITEXT_FIELD3     0x4u
#define MIDITEXT_FIELD4     0x8u
#define MIDITEXT_FIELDS     0xFu
#define MIDITEXT_CAPTION1   0x10u         // dialog labels of fields 1 to 4
#define MIDITEXT_CAPTION2   0x20u
#define MIDITEXT_CAPTION3   0x40u
#define MIDITEXT_CAPTION4   0x80u
#define MIDITEXT_KINDNAME   0x400u        // FormatEventName only
#define MIDITEXT_EDIT       0x10000000u   // added to a field: the plain form the readers take back

// Voice sets of MidiText_FormatProgram and MidiText_GetVoiceSetName.
#define MIDI_VOICESET_GM  0x80000001u
#define MIDI_VOICESET_XG  0x80000002u
#define MIDI_VOICESET_GS  0x80000003u

// Event time formats of CMidiPlugInBase::FormatEventTime.
#define MIDI_TIMEFORMAT_SMPTE  1   // hours:minutes:seconds:frames at 30 frames per second
#define MIDI_TIMEFORMAT_MBT    2   // measure.beat.tick

// Per-kind formatters: (record, text, size in characters, flags); 0, or 1 when the kind has no
// text for the flags (the text is then empty).
HRESULT MidiEventRecord_FormatNrpnField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatRpnField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatPatchField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatNoteField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatPolyPressureField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatControlField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatChannelPressureField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatPitchBendField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatSysexField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
HRESULT MidiEventRecord_FormatMetaField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
// The sequencer-specific meta type (0x7F).
HRESULT MidiEventRecord_FormatDataField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
// The kind's text colour (0x00BBGGRR); other kinds leave *color as it was. Always 0.
HRESULT MidiEventRecord_GetKindColor(const MidiEventRecord *record, COLORREF *color);
// The longest message text, for sizing the message column.
HRESULT MidiEventRecord_GetLongestNameText(LPWSTR text, int size);

// Text helpers.
#define MIDITEXT_NOTENAME_SIZE 8
// Key 0-127 as "C#5" (octave = key / 12); text holds MIDITEXT_NOTENAME_SIZE. 1 above 127.
HRESULT MidiText_NoteName(int key, BOOL withOctave, BOOL flats, LPWSTR text);
// "0x01,0x02,..." cut with "..." to the buffer; the length written.
int     MidiText_FormatHexBytes(LPWSTR text, int size, const BYTE *bytes, int count);
// ANSI code page bytes (at most 259) to UTF-16, cut to the buffer; the length written.
int     MidiText_AnsiToWide(LPWSTR text, int size, const BYTE *bytes, int count);
HRESULT MidiText_FormatProgram(DWORD voiceSet, DWORD value, LPWSTR text, int size);
HRESULT MidiText_GetVoiceSetName(DWORD code, LPWSTR text, int size);   // 1 for an unknown set
// Microseconds per quarter note to beats per minute, three decimals; 0 for a tempo of 0.
double  MidiText_TempoToBpm(DWORD microseconds);
// Beats per minute to microseconds per quarter note, rounded; 0 for a rate that is not positive.
DWORD   MidiText_BpmToTempo(double bpm);
int     MidiText_NoteOctave(int key);

// Position formats of the event-time texts.
void MidiPosFmt_Init(KWPOSFMT *format, DWORD type);
// SMPTE rate index 1-6 (30, 29.97, 29.97 drop, 25, 24, 23.976); others: type 6 at 30.
void MidiPosFmt_FromSmpteRate(KWPOSFMT *format, int index);

// Field readers: (record, flags, text); 0 when the record changed, 1 when the text was
// unreadable or gave the value the record had.
HRESULT MidiEventRecord_ParsePatchField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParseNoteField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParsePolyPressureField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParseControlField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParseChannelPressureField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParsePitchBendField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParseNrpnField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
HRESULT MidiEventRecord_ParseRpnField(MidiEventRecord *record, DWORD flags, LPCWSTR text);
// Meta data of types 0x00, 0x20, 0x51, 0x58 and text of types 0x01-0x07: a new buffer (task
// memory) replaces the old one; E_OUTOFMEMORY keeps the old one. Text that gives what the
// record already holds (the text its own cell shows) leaves it unchanged: 1.
HRESULT MidiEventRecord_ParseMetaData(MidiEventRecord *record, BYTE type, LPCWSTR text);
HRESULT MidiEventRecord_SetMetaText(MidiEventRecord *record, BYTE type, LPCWSTR text);
// measure.beat.tick (measure and beat from 1 unless zero is allowed); 0 read, 1 unreadable.
HRESULT MidiText_ParseMBT(LONG *measure, LONG *beat, LONG *tick, LPCWSTR text, BOOL allowZero);
// A note name ("C#5", "Db5") or a key number; 0 read, 1 unreadable.
HRESULT MidiText_ParseNoteName(int *key, LPCWSTR text);
int     MidiText_ParseByteAfterJunk(LPCWSTR text);
double  MidiText_ParseDoubleAfterJunk(LPCWSTR text, double minimum, double maximum);
LPCWSTR MidiText_SkipBlanks(LPCWSTR text);
LPCWSTR MidiText_SkipChar(LPCWSTR text);
LPWSTR  MidiText_ToUpper(LPWSTR text);
double  MidiText_ParseDouble(LPCWSTR text, double defaultValue, double minimum, double maximum);
