// MIDI event records as the editor's texts: kind names, message and field texts, captions,
// edit forms, note, controller and program names, byte lists and kind colours.
#include "framework/midi_text_internal.h"
#include "framework/plugin_base.h"

#include <string.h>

// Turns a MIDI event record into short display texts. FormatEventName and FormatEventData switch
// on the record's kind and hand over to a per-kind formatter, which reads the flags: 0 asks for
// the message text, a caption flag for a label, a field flag for one value, and the edit bit for
// that value's plain form. Formatters clear the caller's buffer first and return S_FALSE when they
// have nothing to show; those two entry points drop that result and return S_OK. Wording comes
// from string resources through MidiText_String, and output is cut to size by MidiText_Copy. Only
// FormatEventTime needs the plug-in's time converter and time base.
const BYTE g_MidiMakerId[3] = {0x00, 0x3D, 0x5A};

// ---------------------------------------------------------------------------
// String and print helpers

LPCWSTR MidiText_String(UINT id)
{
    // Without the language module, or when an id has no text, the result is an empty string and
    // not null, so callers can pass it straight on as a format or a copy source.
    if (!g_hKwKernelLang)
        return L"";
    LPCWSTR s = KwGetString(g_hKwKernelLang, id);
    return s ? s : L"";
}

// Copies at most size - 1 characters and always terminates a usable buffer, so a long source is
// cut silently. The result is the number of characters written without the terminator; a null
// source gives an empty text.
int MidiText_Copy(LPWSTR text, int size, LPCWSTR src)
{
    if (!text || size < 1)
        return 0;
    int n = 0;
    if (src)
        while (n < size - 1 && src[n]) {
            text[n] = src[n];
            n++;
        }
    text[n] = 0;
    return n;
}

// The length returned is that of the whole text, not just of the added part.
int MidiText_Append(LPWSTR text, int size, LPCWSTR src)
{
    if (!text || size < 1)
        return 0;
    // The search stops at size - 1, so even a full buffer leaves size - n at 1 or more, and the
    // copy then writes just the terminator.
    int n = (int)wcsnlen(text, (size_t)size - 1);
    return n + MidiText_Copy(text + n, size - n, src);
}

// KwPrintF has no size argument: every text is built in a work buffer large enough for the
// vocabulary's formats and their arguments, then cut to the caller's buffer.
static int MidiText_VPrint(LPWSTR text, int size, LPCWSTR format, va_list args)
{
    if (!text || size < 1)
        return 0;
    WCHAR work[2048];
    work[0] = 0;
    // A missing resource string arrives here as an empty format; work is already terminated, so
    // the caller gets an empty text.
    if (format && *format)
        KwVPrintF(work, format, args);
    return MidiText_Copy(text, size, work);
}

// The result counts what is left after the cut to size, so it can be used directly as an offset
// into text.
int MidiText_Print(LPWSTR text, int size, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = MidiText_VPrint(text, size, format, args);
    va_end(args);
    return n;
}

// The format text comes from the resources, so its placeholders must agree in number, order and
// type with the arguments at each call; the compiler cannot check this. The tempo call, for
// instance, passes a double.
int MidiText_PrintId(LPWSTR text, int size, UINT formatId, ...)
{
    va_list args;
    va_start(args, formatId);
    int n = MidiText_VPrint(text, size, MidiText_String(formatId), args);
    va_end(args);
    return n;
}

static void ClearText(LPWSTR text, int size)
{
    if (text && size > 0)
        text[0] = 0;
}

// Always returns S_OK, even for an id without a text, which lets the formatters end a case in a
// single return. PrintNumber follows the same pattern.
static HRESULT CopyId(LPWSTR text, int size, UINT id)
{
    MidiText_Copy(text, size, MidiText_String(id));
    return S_OK;
}

static HRESULT PrintNumber(LPWSTR text, int size, int value)
{
    MidiText_Print(text, size, L"%d", value);
    return S_OK;
}

// "MSB" followed by ": 5", "On Velocity" followed by " (100)".
static HRESULT LabelAndNumber(LPWSTR text, int size, UINT labelId, UINT formatId, int value)
{
    // The number is built in its own buffer because printing starts at the beginning of its target
    // and would overwrite the label.
    WCHAR number[64];
    MidiText_PrintId(number, 64, formatId, value);
    MidiText_Copy(text, size, MidiText_String(labelId));
    MidiText_Append(text, size, number);
    return S_OK;
}

// Joins two 7-bit halves into 0-16383, dropping the top bit of each byte: msb 3 and lsb 5 give 3 *
// 128 + 5 = 389.
static int Fourteen(BYTE msb, BYTE lsb)
{
    return (msb & 127) * 128 + (lsb & 127);
}

// ---------------------------------------------------------------------------
// Names

static const WCHAR *const kSharpNames[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};
// Same index as the sharp table, the key modulo 12, so entry 1 is C# there and Db here.
static const WCHAR *const kFlatNames[12] = {L"C", L"Db", L"D", L"Eb", L"E", L"F", L"Gb", L"G", L"Ab", L"A", L"Bb", L"B"};

// Key signatures by number of sharps or flats (0-7).
static const WCHAR *const kMajorSharps[8] = {L"C", L"G", L"D", L"A", L"E", L"B", L"F#", L"C#"};
// Each entry is the minor key with the same signature as the major key at that index: two sharps
// are D major or B minor.
static const WCHAR *const kMinorSharps[8] = {L"A", L"E", L"B", L"F#", L"C#", L"G#", L"D#", L"A#"};
// The flat tables are indexed by the count of flats as a positive number, so KeySignatureName
// negates its value first: three flats are Eb major or C minor.
static const WCHAR *const kMajorFlats[8] = {L"C", L"F", L"Bb", L"Eb", L"Ab", L"Db", L"Gb", L"Cb"};
static const WCHAR *const kMinorFlats[8] = {L"A", L"D", L"G", L"C", L"F", L"Bb", L"Eb", L"Ab"};

// There is no size argument: text must hold MIDITEXT_NOTENAME_SIZE characters. Key 61 with octave
// gives "C#5", or "Db5" with flats. A key outside 0-127 leaves an empty text and returns S_FALSE.
HRESULT MidiText_NoteName(int key, BOOL withOctave, BOOL flats, LPWSTR text)
{
    if (!text)
        return S_FALSE;
    text[0] = 0;
    if (key < 0 || key > 127)
        return S_FALSE;
    const WCHAR *name = flats ? kFlatNames[key % 12] : kSharpNames[key % 12];
    if (withOctave)
        MidiText_Print(text, MIDITEXT_NOTENAME_SIZE, L"%s%d", name, MidiText_NoteOctave(key));
    else
        MidiText_Copy(text, MIDITEXT_NOTENAME_SIZE, name);
    return S_OK;
}

// Octaves count from 0 at key 0, so key 60 is C5 and the highest key, 127, is G10. Expects a key
// that is not negative, as NoteName has already checked.
int MidiText_NoteOctave(int key)
{
    return key / 12;
}

double MidiText_TempoToBpm(DWORD microseconds)
{
    if (microseconds == 0)
        return 0.0;   // no tempo: nothing sensible to divide by
    // A tempo is microseconds per quarter note, and a minute has 60,000,000 of them: 500000 gives
    // 120.
    double bpm = 60000000.0 / (double)microseconds;
    // Adding 0.5 before the cast to an integer rounds to three decimals: 461538 works out at about
    // 130.0001 and comes back as 130.
    return (double)(LONGLONG)(bpm * 1000.0 + 0.5) * 0.001;
}

// value packs the program in its low 7 bits, the bank's low byte in bits 8-15 and its high byte in
// bits 16-23. The GM set ignores the bank and shows a name; other sets print bank:program, so
// 0x00010203 becomes 1 * 128 + 2 = 130 and reads "130:3".
HRESULT MidiText_FormatProgram(DWORD voiceSet, DWORD value, LPWSTR text, int size)
{
    // Relies on 128 consecutive string ids in program order from IDS_MIDI_GM_PROGRAM0; the mask
    // keeps the sum inside that run.
    if (voiceSet == MIDI_VOICESET_GM)
        return CopyId(text, size, IDS_MIDI_GM_PROGRAM0 + (value & 127));
    int bank = (int)(((value >> 16) & 0xFF) * 128 + ((value >> 8) & 0xFF));
    MidiText_Print(text, size, L"%d:%d", bank, (int)(value & 127));
    return S_OK;
}

// An unknown code still gets a text, the fourth string of the run, and S_FALSE tells the caller
// that the code was not recognised.
HRESULT MidiText_GetVoiceSetName(DWORD code, LPWSTR text, int size)
{
    switch (code) {
    case MIDI_VOICESET_GM: return CopyId(text, size, IDS_MIDI_VOICESET_GM);
    case MIDI_VOICESET_XG: return CopyId(text, size, IDS_MIDI_VOICESET_GM + 1);
    case MIDI_VOICESET_GS: return CopyId(text, size, IDS_MIDI_VOICESET_GM + 2);
    default:
        CopyId(text, size, IDS_MIDI_VOICESET_GM + 3);
        return S_FALSE;
    }
}

static HRESULT ControllerName(int controller, LPWSTR text, int size)
{
    if (controller < 0 || controller > 127)
        return CopyId(text, size, IDS_MIDI_CC_UNDEFINED);
    // The controller number is an offset from IDS_MIDI_CC0, so the 128 name ids must stay
    // consecutive and in controller order.
    return CopyId(text, size, IDS_MIDI_CC0 + controller);
}

static HRESULT KeyName(int key, BOOL flats, LPWSTR text, int size)
{
    // NoteName takes no size, so the name goes through a buffer of the required length before it
    // is cut to the caller's. For a bad key the empty name is copied and S_FALSE passed on.
    WCHAR name[MIDITEXT_NOTENAME_SIZE];
    HRESULT hr = MidiText_NoteName(key, TRUE, flats, name);
    MidiText_Copy(text, size, name);
    return hr;
}

// ---------------------------------------------------------------------------
// Byte lists and ANSI text

int MidiText_FormatHexBytes(LPWSTR text, int size, const BYTE *bytes, int count)
{
    if (!text || size < 1)
        return 0;
    text[0] = 0;
    if (!bytes || count <= 0)
        return 0;
    // The format is fetched once for the whole list.
    LPCWSTR format = MidiText_String(IDS_MIDI_FMT_HEXBYTE);
    int pos = 0;
    for (int i = 0; i < count; i++) {
        WCHAR entry[32];
        int len = MidiText_Print(entry, 32, format, bytes[i]);
        int need = (i ? 1 : 0) + len;
        // Room for the separator, the entry and the terminator, and while more bytes follow
        // also for the "..." that may have to end the list after this entry.
        int reserve = (i == count - 1) ? 1 : 4;
        // Example with entries of two characters and size 9: three bytes fit exactly as "xx,xx,xx"
        // with the terminator. With four bytes, the third entry would need 5 + 3 + 4 = 12, so the
        // list ends as "xx,xx...".
        if (pos + need + reserve > size) {
            // No comma goes before the dots: the previous entry reserved room for three characters
            // and the terminator only. If the very first entry does not fit, the dots themselves
            // are cut to the buffer.
            pos += MidiText_Copy(text + pos, size - pos, L"...");
            return pos;
        }
        if (i)
            text[pos++] = L',';
        // Copies without a terminator, which is why text[pos] is set right after; the check above
        // has already made room for both.
        memcpy(text + pos, entry, (size_t)len * sizeof(WCHAR));
        pos += len;
        text[pos] = 0;
    }
    return pos;
}

// bytes need not be terminated, since count sets the length. Input past 259 bytes is dropped, and
// a zero byte inside the data ends the text early because MidiText_Copy stops there.
int MidiText_AnsiToWide(LPWSTR text, int size, const BYTE *bytes, int count)
{
    if (!text || size < 1)
        return 0;
    text[0] = 0;
    if (!bytes || count <= 0)
        return 0;
    if (count > 259)
        count = 259;
    WCHAR work[260];
    // With an explicit byte count the conversion adds no terminator, so one is written below. A
    // failed conversion returns 0 and ends as an empty text.
    int n = MultiByteToWideChar(CP_ACP, 0, (LPCSTR)bytes, count, work, 259);
    if (n < 0)
        n = 0;
    work[n] = 0;
    return MidiText_Copy(text, size, work);
}

// ---------------------------------------------------------------------------
// Position formats

void MidiPosFmt_Init(KWPOSFMT *format, DWORD type)
{
    // Everything but the type is zeroed, including the frame rate, so a caller that needs a rate
    // must set it after this call and not before.
    if (!format)
        return;
    memset(format, 0, sizeof(*format));
    format->dwType = type;
}

void MidiPosFmt_FromSmpteRate(KWPOSFMT *format, int index)
{
    if (!format)
        return;
    // 29.97002997 is 30000/1001 and 23.976023976 is 24000/1001. The drop and non-drop forms of
    // 29.97 share the rate and differ in the type alone.
    switch (index) {
    case 1: MidiPosFmt_Init(format, KWPOSFMT_SMPTE30); format->dFrameRate = 30.0; break;
    case 2: MidiPosFmt_Init(format, KWPOSFMT_SMPTE2997ND); format->dFrameRate = 29.97002997; break;
    case 3: MidiPosFmt_Init(format, KWPOSFMT_SMPTE30DROP); format->dFrameRate = 29.97002997; break;
    case 4: MidiPosFmt_Init(format, KWPOSFMT_SMPTE25); format->dFrameRate = 25.0; break;
    case 5: MidiPosFmt_Init(format, KWPOSFMT_SMPTE24); format->dFrameRate = 24.0; break;
    case 6: MidiPosFmt_Init(format, KWPOSFMT_SMPTE23976); format->dFrameRate = 23.976023976; break;
    default: MidiPosFmt_Init(format, KWPOSFMT_SMPTE2997ND); format->dFrameRate = 30.0; break;
    }
}

// ---------------------------------------------------------------------------
// Per-kind formatters

static inline DWORD FieldOf(DWORD flags)
{
    // Removes the edit bit so that one comparison covers a field in both its display and edit
    // forms. Captions are compared with the full flags instead, so a caption flag combined with
    // the edit bit does not match.
    return flags & ~MIDITEXT_EDIT;
}

// data[0] and data[1] are the high and low halves of the parameter number, data[2] and data[3]
// those of its value.
HRESULT MidiEventRecord_FormatNrpnField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    // The edit form is the same 14-bit number: the grid's editor reads it back as field 1 or 2.
    DWORD field = FieldOf(flags);
    // The message text, flags 0, is the parameter number itself, as there is no name table for
    // these parameters.
    if (flags == 0 || field == MIDITEXT_FIELD1)
        return PrintNumber(text, size, Fourteen(b[0], b[1]));
    if (field == MIDITEXT_FIELD2)
        return PrintNumber(text, size, Fourteen(b[2], b[3]));
    switch (flags) {
    case MIDITEXT_CAPTION1: return CopyId(text, size, IDS_MIDI_CAP_NRPMSB);
    case MIDITEXT_CAPTION2: return CopyId(text, size, IDS_MIDI_CAP_NRPLSB);
    case MIDITEXT_CAPTION3: return CopyId(text, size, IDS_MIDI_CAP_DATAMSB);
    case MIDITEXT_CAPTION4: return CopyId(text, size, IDS_MIDI_CAP_DATALSB);
    default: return S_FALSE;
    }
}

HRESULT MidiEventRecord_FormatRpnField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    // Only numbers 0-4 with a zero high byte have names, stored as five consecutive ids. Bytes 0
    // and 1 give IDS_MIDI_RPN0 + 1, while 0 and 5, or 1 and 0, give the unknown text.
    if (flags == 0)
        return CopyId(text, size, (b[0] == 0 && b[1] <= 4) ? IDS_MIDI_RPN0 + b[1] : IDS_MIDI_RPN_UNKNOWN);
    switch (FieldOf(flags)) {
    case MIDITEXT_FIELD1: return PrintNumber(text, size, Fourteen(b[0], b[1]));
    case MIDITEXT_FIELD2: return PrintNumber(text, size, Fourteen(b[2], b[3]));
    default: return S_FALSE;
    }
}

// data[0] and data[1] are the bank's high and low bytes and data[2] is the program. Flags 0 has no
// text here and returns S_FALSE.
HRESULT MidiEventRecord_FormatPatchField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    BOOL edit = (flags & MIDITEXT_EDIT) != 0;
    // The meaning of caption 1 depends on the kind: a bank byte for a patch record, the patch
    // itself for other kinds.
    if (record->kind == MIDI_KIND_PATCH) {
        switch (flags) {
        case MIDITEXT_CAPTION1: return CopyId(text, size, IDS_MIDI_CAP_BANKMSB);
        case MIDITEXT_CAPTION2: return CopyId(text, size, IDS_MIDI_CAP_BANKLSB);
        case MIDITEXT_CAPTION3: return CopyId(text, size, IDS_MIDI_CAP_PATCH);
        default: break;
        }
    } else if (flags == MIDITEXT_CAPTION1) {
        return CopyId(text, size, IDS_MIDI_CAP_PATCH);
    }
    switch (FieldOf(flags)) {
    case MIDITEXT_FIELD1:
        return edit ? PrintNumber(text, size, b[0]) : LabelAndNumber(text, size, IDS_MIDI_MSB, IDS_MIDI_FMT_COLON, b[0]);
    case MIDITEXT_FIELD2:
        return edit ? PrintNumber(text, size, b[1]) : LabelAndNumber(text, size, IDS_MIDI_LSB, IDS_MIDI_FMT_COLON, b[1]);
    case MIDITEXT_FIELD3:
        return PrintNumber(text, size, b[2]);
    case MIDITEXT_FIELD4:
        if (edit) {
            // The edit form has the bank:program layout of MidiText_FormatProgram with the bank
            // fixed at 0, so program 5 reads "0:5".
            MidiText_Print(text, size, L"%d:%d", 0, b[2] & 127);
            return S_OK;
        }
        return MidiText_FormatProgram(MIDI_VOICESET_GM, b[2], text, size);
    default:
        return S_FALSE;
    }
}

// data[0] is the key, data[1] the on velocity and data[2] the off velocity. Field 4, the duration,
// has a caption here but no value: FormatEventData prints it because that takes the plug-in's time
// converter.
HRESULT MidiEventRecord_FormatNoteField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    BOOL edit = (flags & MIDITEXT_EDIT) != 0;
    switch (flags) {
    case 0: {
        WCHAR name[MIDITEXT_NOTENAME_SIZE];
        // For a byte above 127 the name comes back empty but terminated, so the print below still
        // works and shows empty brackets.
        MidiText_NoteName(b[0], TRUE, FALSE, name);
        MidiText_Print(text, size, L"%d (%s)", b[0], name);
        return S_OK;
    }
    case MIDITEXT_CAPTION1: return CopyId(text, size, IDS_MIDI_CAP_NOTE);
    case MIDITEXT_CAPTION2: return CopyId(text, size, IDS_MIDI_CAP_ON_VELOCITY);
    case MIDITEXT_CAPTION3: return CopyId(text, size, IDS_MIDI_CAP_OFF_VELOCITY);
    case MIDITEXT_CAPTION4: return CopyId(text, size, IDS_MIDI_CAP_DURATION);
    default: break;
    }
    switch (FieldOf(flags)) {
    case MIDITEXT_FIELD1:
        return edit ? PrintNumber(text, size, b[0]) : KeyName(b[0], FALSE, text, size);
    case MIDITEXT_FIELD2:
        return edit ? PrintNumber(text, size, b[1])
                    : LabelAndNumber(text, size, IDS_MIDI_ON_VELOCITY, IDS_MIDI_FMT_PAREN, b[1]);
    case MIDITEXT_FIELD3:
        return edit ? PrintNumber(text, size, b[2])
                    : LabelAndNumber(text, size, IDS_MIDI_OFF_VELOCITY, IDS_MIDI_FMT_PAREN, b[2]);
    default:
        return S_FALSE;
    }
}

HRESULT MidiEventRecord_FormatPolyPressureField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    switch (flags) {
    case MIDITEXT_CAPTION1: return CopyId(text, size, IDS_MIDI_CAP_NOTE);
    case MIDITEXT_CAPTION2: return CopyId(text, size, IDS_MIDI_CAP_PRESSURE);
    case 0: return KeyName(b[0], TRUE, text, size);
    default: break;
    }
    switch (FieldOf(flags)) {
    case MIDITEXT_FIELD1: return KeyName(b[0], TRUE, text, size);
    case MIDITEXT_FIELD2: return PrintNumber(text, size, b[1]);
    default: return S_FALSE;
    }
}

// data[0] is the controller and data[1] its value. Flags 0 shows the controller's name, while
// field 1 shows its number, with or without the edit bit.
HRESULT MidiEventRecord_FormatControlField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    switch (flags) {
    case 0: return ControllerName(b[0], text, size);
    case MIDITEXT_CAPTION1: return CopyId(text, size, IDS_MIDI_CAP_CONTROLLER);
    case MIDITEXT_CAPTION2: return CopyId(text, size, IDS_MIDI_CAP_VALUE);
    default: break;
    }
    switch (FieldOf(flags)) {
    case MIDITEXT_FIELD1: return PrintNumber(text, size, b[0]);
    case MIDITEXT_FIELD2: return PrintNumber(text, size, b[1]);
    default: return S_FALSE;
    }
}

// This message carries one value, so only field 1 and caption 1 have a text besides the kind name.
HRESULT MidiEventRecord_FormatChannelPressureField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    if (flags == 0)
        return CopyId(text, size, IDS_MIDI_KIND_CHANPRESSURE);
    if (flags == MIDITEXT_CAPTION1)
        return CopyId(text, size, IDS_MIDI_CAP_PRESSURE);
    if (FieldOf(flags) == MIDITEXT_FIELD1)
        return PrintNumber(text, size, record->data[0]);
    return S_FALSE;
}

HRESULT MidiEventRecord_FormatPitchBendField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_FALSE;
    const BYTE *b = record->data;
    if (flags == 0)
        return CopyId(text, size, IDS_MIDI_KIND_PITCHBEND);
    if (flags == MIDITEXT_CAPTION1)
        return CopyId(text, size, IDS_MIDI_CAP_PITCHBEND);
    // data[0] is the low half and data[1] the high half. Subtracting 64 from the high half puts
    // the centre at 0: 0 and 64 give 0, 0 and 0 give -8192, 127 and 127 give 8191.
    if (FieldOf(flags) == MIDITEXT_FIELD1)
        return PrintNumber(text, size, ((b[1] & 127) - 64) * 128 + (b[0] & 127));
    return S_FALSE;
}

// MIDI machine-control command bytes and their names (ids 395-414 in this order).
static const BYTE kMmcCommands[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                      0x0B, 0x0C, 0x0D, 0x44, 0x45, 0x46, 0x47, 0x48, 0x54, 0x55};

// The flags are ignored, so name and data requests get the same text. Other kinds are refused
// because length and buffer can mean something else there: in a note record, length is the
// duration.
HRESULT MidiEventRecord_FormatSysexField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    (void)flags;
    ClearText(text, size);
    if (!record || (record->kind != MIDI_KIND_SYSEX && record->kind != MIDI_KIND_SYSEXCONT))
        return S_FALSE;
    const BYTE *buf = record->buffer;
    // A machine-control message without its leading 0xF0: 0x7F, device, sub-ID, command, 0xF7.
    if (buf && record->length >= 5 && buf[0] == 0x7F && buf[4] == 0xF7) {
        // The position in kMmcCommands is also the offset of the name's id, so the table and the
        // string ids must keep the same order. Command 0x44 is entry 13 and uses IDS_MIDI_MMC_STOP
        // + 13; a command not in the table is shown by its number.
        if (buf[2] == 6) {
            for (int i = 0; i < 20; i++)
                if (kMmcCommands[i] == buf[3]) {
                    MidiText_PrintId(text, size, IDS_MIDI_FMT_MMC, MidiText_String(IDS_MIDI_MMC_STOP + i));
                    return S_OK;
                }
            MidiText_PrintId(text, size, IDS_MIDI_FMT_MMCHEX, buf[3]);
            return S_OK;
        }
        // Sub-ID 7 has no name lookup, so its command byte is always shown as a number.
        if (buf[2] == 7) {
            MidiText_PrintId(text, size, IDS_MIDI_FMT_MMCHEX, buf[3]);
            return S_OK;
        }
    }
    return CopyId(text, size, record->kind == MIDI_KIND_SYSEX ? IDS_MIDI_KIND_SYSEX : IDS_MIDI_KIND_SYSEXCONT);
}

// ---------------------------------------------------------------------------
// Meta events

static BOOL HasMetaBuffer(const MidiEventRecord *record)
{
    // Both meta formatters pass this test before reading buffer[0], the type byte, so length must
    // be at least 1 and the buffer present.
    return record && record->kind == MIDI_KIND_META && record->length != 0 && record->buffer;
}

// Describes sequencer-specific events, meta type 0x7F, and is reached through FormatMetaField.
// Only field 4 and caption 4 have a text besides the name for flags 0.
HRESULT MidiEventRecord_FormatDataField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!HasMetaBuffer(record))
        return S_FALSE;
    if (flags == 0)
        return CopyId(text, size, IDS_MIDI_META_SEQSPECIFIC);
    DWORD field = FieldOf(flags);
    if (field != MIDITEXT_FIELD4 && flags != MIDITEXT_CAPTION4)
        return S_FALSE;
    // Skips the type byte, so count covers only the data and is 0 for an event without any.
    const BYTE *data = record->buffer + 1;
    int count = (int)record->length - 1;
    // Data that opens with our maker id is named by the byte after it, for the field and the
    // caption alike, instead of being listed. At least 4 bytes are needed for data[3] to exist. A
    // byte without a name, such as 2, is printed as a number in the undefined text.
    if (count >= 4 && memcmp(data, g_MidiMakerId, 3) == 0) {
        switch (data[3]) {
        case 1: return CopyId(text, size, IDS_MIDI_SEQ_DLSFILE);
        case 3: return CopyId(text, size, IDS_MIDI_SEQ_KEYNOTE);
        case 4: return CopyId(text, size, IDS_MIDI_SEQ_TRACKATTR);
        case 5: return CopyId(text, size, IDS_MIDI_SEQ_SUMMARY);
        default:
            MidiText_PrintId(text, size, IDS_MIDI_SEQ_UNDEFINED, data[3]);
            return S_OK;
        }
    }
    if (field == MIDITEXT_FIELD4) {
        MidiText_FormatHexBytes(text, size, data, count);
        return S_OK;
    }
    return CopyId(text, size, IDS_MIDI_META_SEQSPECIFIC);
}

static HRESULT KeySignatureName(const BYTE *m, LPWSTR text, int size)
{
    // The count is signed: positive for sharps, negative for flats. Byte 0xFD is -3, giving Eb
    // major or C minor; without the cast it would be 253 and be refused below. The caller must
    // have checked that m[1] and m[2] exist.
    int n = (signed char)m[1];
    BOOL major = m[2] == 0;
    if (n < -7 || n > 7)
        return S_FALSE;   // not a key signature: no name to show
    const WCHAR *name = n < 0 ? (major ? kMajorFlats : kMinorFlats)[-n] : (major ? kMajorSharps : kMinorSharps)[n];
    MidiText_Copy(text, size, name);
    return S_OK;
}

// For flags 0 the type alone is enough, so a truncated event still gets its name. Fields read data
// bytes and first compare n with the highest index they use; too short an event gives S_FALSE and
// an empty text.
HRESULT MidiEventRecord_FormatMetaField(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!HasMetaBuffer(record))
        return S_FALSE;
    const BYTE *m = record->buffer;     // m[0] type, m[1]... data
    DWORD n = record->length;           // bytes in the buffer, type included
    DWORD field = FieldOf(flags);
    BYTE type = m[0];

    // These seven types hold plain text and share one path: type - 1 indexes both tables, so their
    // entries must stay in type order.
    if (type >= 0x01 && type <= 0x07) {
        static const UINT names[7] = {IDS_MIDI_META_TEXT, IDS_MIDI_META_COPYRIGHT, IDS_MIDI_META_SEQNAME,
                                      IDS_MIDI_META_INSTRUMENT, IDS_MIDI_META_LYRIC, IDS_MIDI_META_MARKER,
                                      IDS_MIDI_META_CUEPOINT};
        static const UINT captions[7] = {IDS_MIDI_CAP_SEQNUM, IDS_MIDI_CAP_COPYRIGHT, IDS_MIDI_CAP_TRACKNAME,
                                         IDS_MIDI_META_INSTRUMENT, IDS_MIDI_META_LYRIC, IDS_MIDI_META_MARKER,
                                         IDS_MIDI_META_CUEPOINT};
        if (flags == 0)
            return CopyId(text, size, names[type - 1]);
        if (flags == MIDITEXT_CAPTION4)
            return CopyId(text, size, captions[type - 1]);
        if (field == MIDITEXT_FIELD4) {
            // For an event with no text n - 1 is 0, which leaves the buffer empty and still counts
            // as success.
            MidiText_AnsiToWide(text, size, m + 1, (int)n - 1);
            return S_OK;
        }
        return S_FALSE;
    }

    switch (type) {
    case 0x00:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_SEQNUM);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_TEXT);
        // Meta numbers are stored high byte first: bytes 1 and 2 give 1 * 256 + 2 = 258.
        if (field == MIDITEXT_FIELD1 && n >= 3) return PrintNumber(text, size, m[1] * 256 + m[2]);
        return S_FALSE;
    case 0x20:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_CHANPREFIX);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_CHANPREFIX);
        if (field == MIDITEXT_FIELD1 && n >= 2) return PrintNumber(text, size, m[1]);
        return S_FALSE;
    case 0x51:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_TEMPO);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_TEMPO);
        if (field == MIDITEXT_FIELD1 && n >= 4) {
            // Three bytes, high byte first: 07 A1 20 is 500000 microseconds, shown as 120 beats
            // per minute.
            DWORD us = ((DWORD)m[1] << 16) | ((DWORD)m[2] << 8) | m[3];
            MidiText_PrintId(text, size, IDS_MIDI_FMT_BPM, MidiText_TempoToBpm(us));
            return S_OK;
        }
        return S_FALSE;
    case 0x54:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_SMPTE);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_SMPTE);
        // n includes the type byte, so the five values m[1] to m[5] need at least 6 bytes.
        if (field == MIDITEXT_FIELD1 && n >= 6) {
            MidiText_PrintId(text, size, IDS_MIDI_FMT_SMPTEOFFSET, m[1], m[2], m[3], m[4], m[5]);
            return S_OK;
        }
        return S_FALSE;
    case 0x58:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_TIMESIG);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_TIMESIG);
        if (field == MIDITEXT_FIELD1 && n >= 3) {
            // Numerators above 16 are shown as 4. The denominator is stored as a power of two, so
            // bytes 6 and 3 give 6/8.
            int numerator = m[1] <= 16 ? m[1] : 4;
            // A power of 0 shows as 4/4; powers past 30 would overflow and fall back the same way.
            int denominator = (m[2] == 0 || m[2] > 30) ? 4 : (1 << m[2]);
            MidiText_PrintId(text, size, IDS_MIDI_FMT_TIMESIG, numerator, denominator);
            return S_OK;
        }
        return S_FALSE;
    case 0x59:
        if (flags == 0) return CopyId(text, size, IDS_MIDI_META_KEYSIG);
        if (flags == MIDITEXT_CAPTION1) return CopyId(text, size, IDS_MIDI_CAP_KEYSIG);
        if (flags == MIDITEXT_CAPTION2) return CopyId(text, size, IDS_MIDI_CAP_MAJORMINOR);
        if (field == MIDITEXT_FIELD1 && n >= 3) return KeySignatureName(m, text, size);
        // The mode depends on m[2] alone, so it is shown even when field 1 finds no key name
        // because the count is out of range.
        if (field == MIDITEXT_FIELD2 && n >= 3) return CopyId(text, size, m[2] == 0 ? IDS_MIDI_MAJOR : IDS_MIDI_MINOR);
        return S_FALSE;
    case 0x7F:
        return MidiEventRecord_FormatDataField(record, text, size, flags);
    default:
        break;
    }

    // Types without a text of their own: their first bytes as numbers, longer data as a byte list.
    if (flags == 0) {
        MidiText_PrintId(text, size, IDS_MIDI_META_UNKNOWN, type);
        return S_OK;
    }
    int index = field == MIDITEXT_FIELD1 ? 1 : field == MIDITEXT_FIELD2 ? 2 : field == MIDITEXT_FIELD3 ? 3 : 0;
    // Up to four data bytes are spread over fields 1-4, one number each. With n = 3, fields 1 and
    // 2 show m[1] and m[2], and the others stay empty.
    if (index && n > (DWORD)index && n <= 5)
        return PrintNumber(text, size, m[index]);
    if (field == MIDITEXT_FIELD4) {
        // Field 4 has two uses: with exactly four data bytes it is the last of them, and with more
        // it lists them all while fields 1-3 stay empty.
        if (n == 5)
            return PrintNumber(text, size, m[4]);
        if (n > 5) {
            MidiText_FormatHexBytes(text, size, m + 1, (int)n - 1);
            return S_OK;
        }
    }
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// Colours and the longest name

HRESULT MidiEventRecord_GetKindColor(const MidiEventRecord *record, COLORREF *color)
{
    // Null arguments and kinds without a colour also return S_OK and leave *color as it was, so
    // the caller must set a default beforehand.
    if (!record || !color)
        return S_OK;
    switch (record->kind) {
    case MIDI_KIND_NRPN:
    case MIDI_KIND_RPN: *color = RGB(86, 130, 184); break;
    case MIDI_KIND_PATCH:
    case MIDI_KIND_PROGRAM: *color = RGB(0, 150, 66); break;
    case MIDI_KIND_NOTEOFF:
    case MIDI_KIND_NOTE: *color = RGB(0, 0, 0); break;
    case MIDI_KIND_POLYPRESSURE:
    case MIDI_KIND_CHANPRESSURE: *color = RGB(0, 52, 180); break;
    case MIDI_KIND_CONTROL: *color = RGB(10, 88, 150); break;
    case MIDI_KIND_PITCHBEND: *color = RGB(99, 80, 150); break;
    case MIDI_KIND_SYSEX:
    case MIDI_KIND_SYSEXCONT: *color = RGB(0, 135, 91); break;
    case MIDI_KIND_META: *color = RGB(163, 81, 96); break;
    default: break;
    }
    return S_OK;
}

HRESULT MidiEventRecord_GetLongestNameText(LPWSTR text, int size)
{
    return CopyId(text, size, IDS_MIDI_LONGEST_NAME);
}

// ---------------------------------------------------------------------------
// The plug-in's entry points: the grid's message and data columns and the event time

HRESULT CMidiPlugInBase::FormatEventName(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_OK;
    // This flag asks for the general name of the kind, such as note or controller, whatever the
    // record's data holds.
    if (flags == MIDITEXT_KINDNAME) {
        UINT id = 0;
        switch (record->kind) {
        case MIDI_KIND_NONE: id = IDS_MIDI_KIND_NONE; break;
        case MIDI_KIND_NRPN: id = IDS_MIDI_KIND_NRPN; break;
        case MIDI_KIND_RPN: id = IDS_MIDI_KIND_RPN; break;
        case MIDI_KIND_PATCH: id = IDS_MIDI_KIND_PATCH; break;
        case MIDI_KIND_SHORTMSG: id = IDS_MIDI_KIND_SHORTMSG; break;
        case MIDI_KIND_NOTEOFF: id = IDS_MIDI_KIND_NOTEOFF; break;
        case MIDI_KIND_NOTE: id = IDS_MIDI_KIND_NOTE; break;
        case MIDI_KIND_POLYPRESSURE: id = IDS_MIDI_KIND_POLYPRESSURE; break;
        case MIDI_KIND_CONTROL: id = IDS_MIDI_KIND_CONTROL; break;
        case MIDI_KIND_PROGRAM: id = IDS_MIDI_KIND_PROGRAM; break;
        case MIDI_KIND_CHANPRESSURE: id = IDS_MIDI_KIND_CHANPRESSURE; break;
        case MIDI_KIND_PITCHBEND: id = IDS_MIDI_KIND_PITCHBEND; break;
        case MIDI_KIND_SYSEX:
        // System-exclusive records have no fixed name here: the formatter recognises
        // machine-control commands and otherwise falls back to the kind's name.
        case MIDI_KIND_SYSEXCONT: MidiEventRecord_FormatSysexField(record, text, size, flags); return S_OK;
        case MIDI_KIND_MCI: id = IDS_MIDI_KIND_MCI; break;
        case MIDI_KIND_LONGMSG: id = IDS_MIDI_KIND_LONGMSG; break;
        case MIDI_KIND_META: id = IDS_MIDI_KIND_META; break;
        case MIDI_KIND_WAVE: id = IDS_MIDI_KIND_WAVE; break;
        default: return S_OK;
        }
        CopyId(text, size, id);
        return S_OK;
    }
    // For all other flags, the formatter's S_FALSE is dropped; the cleared buffer is the only sign
    // that there was no text.
    switch (record->kind) {
    case MIDI_KIND_NONE: CopyId(text, size, IDS_MIDI_KIND_NONE); break;
    case MIDI_KIND_NRPN: MidiEventRecord_FormatNrpnField(record, text, size, flags); break;
    case MIDI_KIND_RPN: MidiEventRecord_FormatRpnField(record, text, size, flags); break;
    case MIDI_KIND_PATCH: MidiEventRecord_FormatPatchField(record, text, size, flags); break;
    case MIDI_KIND_SHORTMSG: CopyId(text, size, IDS_MIDI_KIND_SHORTMSG); break;
    case MIDI_KIND_NOTEOFF:
    case MIDI_KIND_NOTE: MidiEventRecord_FormatNoteField(record, text, size, flags); break;
    case MIDI_KIND_POLYPRESSURE: MidiEventRecord_FormatPolyPressureField(record, text, size, flags); break;
    case MIDI_KIND_CONTROL: MidiEventRecord_FormatControlField(record, text, size, flags); break;
    case MIDI_KIND_PROGRAM: PrintNumber(text, size, record->data[0]); break;
    case MIDI_KIND_CHANPRESSURE: MidiEventRecord_FormatChannelPressureField(record, text, size, flags); break;
    case MIDI_KIND_PITCHBEND: MidiEventRecord_FormatPitchBendField(record, text, size, flags); break;
    case MIDI_KIND_SYSEX:
    case MIDI_KIND_SYSEXCONT: MidiEventRecord_FormatSysexField(record, text, size, flags); break;
    case MIDI_KIND_MCI: CopyId(text, size, IDS_MIDI_KIND_MCI); break;
    case MIDI_KIND_LONGMSG: CopyId(text, size, IDS_MIDI_KIND_LONGMSG); break;
    // Passes 0 instead of the caller's flags, so this is always the name of the meta type, never a
    // field or caption.
    case MIDI_KIND_META: MidiEventRecord_FormatMetaField(record, text, size, 0); break;
    case MIDI_KIND_WAVE: CopyId(text, size, IDS_MIDI_KIND_WAVE); break;
    default: break;
    }
    return S_OK;
}

// Kinds not listed in the switch, system-exclusive among them, leave the text empty and still
// return S_OK.
HRESULT CMidiPlugInBase::FormatEventData(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags)
{
    ClearText(text, size);
    if (!record)
        return S_OK;
    DWORD field = FieldOf(flags);
    BOOL edit = (flags & MIDITEXT_EDIT) != 0;
    const BYTE *b = record->data;
    switch (record->kind) {
    case MIDI_KIND_NRPN: MidiEventRecord_FormatNrpnField(record, text, size, flags); break;
    case MIDI_KIND_RPN: MidiEventRecord_FormatRpnField(record, text, size, flags); break;
    case MIDI_KIND_PATCH:
        // Flags without a field bit get the text of the empty kind instead of an empty buffer;
        // notes do the same below.
        if (field & MIDITEXT_FIELDS)
            MidiEventRecord_FormatPatchField(record, text, size, flags);
        else
            CopyId(text, size, IDS_MIDI_KIND_NONE);
        break;
    // A note-off shows its key name for every flag, the edit form included.
    case MIDI_KIND_NOTEOFF: KeyName(b[0], FALSE, text, size); break;
    case MIDI_KIND_NOTE:
        // A note's length field holds its duration in record->unit, read as a signed 32-bit number
        // before widening. Zero-based output fits a duration: measure 1, beat 1 from the converter
        // prints as 0 and 0. If the conversion fails, the text stays empty.
        if (field == MIDITEXT_FIELD4)
            FormatEventTime((LONGLONG)(LONG)record->length, record->unit, MIDI_TIMEFORMAT_MBT, TRUE, text, size, FALSE);
        else if (field & MIDITEXT_FIELDS)
            MidiEventRecord_FormatNoteField(record, text, size, flags);
        else
            CopyId(text, size, IDS_MIDI_KIND_NONE);
        break;
    case MIDI_KIND_POLYPRESSURE: MidiEventRecord_FormatPolyPressureField(record, text, size, flags); break;
    case MIDI_KIND_CONTROL: MidiEventRecord_FormatControlField(record, text, size, flags); break;
    case MIDI_KIND_PROGRAM:
        // Only fields 1 and 4 exist for a program change: the plain number, and the GM name or its
        // "0:5" edit form.
        if (field == MIDITEXT_FIELD1)
            PrintNumber(text, size, b[0]);
        else if (field == MIDITEXT_FIELD4 && edit)
            MidiText_Print(text, size, L"%d:%d", 0, b[0] & 127);
        else if (field == MIDITEXT_FIELD4)
            MidiText_FormatProgram(MIDI_VOICESET_GM, b[0], text, size);
        break;
    case MIDI_KIND_CHANPRESSURE:
        if (field == MIDITEXT_FIELD1)
            PrintNumber(text, size, b[0]);
        break;
    case MIDI_KIND_PITCHBEND:
        if (field == MIDITEXT_FIELD1)
            MidiEventRecord_FormatPitchBendField(record, text, size, flags);
        break;
    case MIDI_KIND_META: MidiEventRecord_FormatMetaField(record, text, size, flags); break;
    default: break;
    }
    return S_OK;
}

// Supports the SMPTE and measure-beat-tick formats for times in absolute units or ticks. Other
// units or formats, or a missing converter where one is needed, return S_FALSE; a failing
// conversion returns its own error. The text is empty in all these cases.
HRESULT CMidiPlugInBase::FormatEventTime(LONGLONG time, DWORD unit, int format, BOOL zeroBased, LPWSTR text, int size,
                                         BOOL shortForm)
{
    ClearText(text, size);
    if (unit != MIDI_UNIT_TIME && unit != MIDI_UNIT_TICKS)
        return S_FALSE;
    if (format == MIDI_TIMEFORMAT_SMPTE) {
        LONGLONG absolute = time;
        // Only ticks have to be converted; an absolute time is printed as it is, so SMPTE output
        // for it works without a converter.
        if (unit == MIDI_UNIT_TICKS) {
            if (!m_timeConverter)
                return S_FALSE;
            HRESULT hr = m_timeConverter->ConvertTime(time, MIDI_UNIT_TICKS, m_timeBase, &absolute, MIDI_UNIT_TIME,
                                                      m_timeBase);
            if (FAILED(hr))
                return hr;
        }
        KWPOSFMT posFormat;
        MidiPosFmt_Init(&posFormat, KWPOSFMT_SMPTE30);
        posFormat.dFrameRate = 30.0;
        // The time text has no size argument: print into room for the longest time text.
        WCHAR work[256];
        work[0] = 0;
        KwNanoTimeToText(work, &posFormat, absolute, FALSE);
        MidiText_Copy(text, size, work);
        return S_OK;
    }
    if (format == MIDI_TIMEFORMAT_MBT) {
        // Measures need the converter for either unit, unlike the SMPTE branch.
        if (!m_timeConverter)
            return S_FALSE;
        LONG measure = 0, beat = 0, tick = 0;
        HRESULT hr = m_timeConverter->ToMeasures(time, unit, m_timeBase, &measure, &beat, &tick);
        if (FAILED(hr))
            return hr;
        // Shifts measure and beat down by one but keeps a 0 at 0, so neither turns to -1. The tick
        // is left alone.
        if (zeroBased) {
            if (measure != 0)
                measure--;
            if (beat != 0)
                beat--;
        }
        if (shortForm)
            MidiText_PrintId(text, size, IDS_MIDI_FMT_MB, measure, beat);
        else
            MidiText_PrintId(text, size, IDS_MIDI_FMT_MBT, measure, beat, tick);
        // Returns the converter's own success code, which need not be S_OK.
        return hr;
    }
    return S_FALSE;
}
