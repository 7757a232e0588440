// Typed text back into MIDI event records: one reader per kind for the data fields, note
// names, measure.beat.tick positions, and meta data and text.
#include "framework/midi_text_internal.h"

#include <objbase.h>
#include <string.h>
#include <wctype.h>

// ---------------------------------------------------------------------------
// Small readers

LPCWSTR MidiText_SkipBlanks(LPCWSTR text)
{
    if (!text)
        return L"";
    while (*text == L' ')
        text++;
    return text;
}

LPCWSTR MidiText_SkipChar(LPCWSTR text)
{
    if (!text)
        return L"";
    return *text ? text + 1 : text;
}

LPWSTR MidiText_ToUpper(LPWSTR text)
{
    if (text)
        for (LPWSTR p = text; *p; p++)
            *p = (WCHAR)towupper(*p);
    return text;
}

double MidiText_ParseDouble(LPCWSTR text, double defaultValue, double minimum, double maximum)
{
    return KwTextToDoubleTokenEx(text ? text : L"", defaultValue, minimum, maximum, NULL, TRUE);
}

static BOOL IsDigit(WCHAR c)
{
    return c >= L'0' && c <= L'9';
}

static LPCWSTR SkipToDigit(LPCWSTR text)
{
    if (!text)
        return L"";
    while (*text && !IsDigit(*text))
        text++;
    return text;
}

static DWORD ReadUnsigned(LPCWSTR text, LPCWSTR *end);

// KwTextToDWordTokenEx wraps past 32 bits: a longer run of digits at text is above the maximum
// and reads as it, not as whatever small number the wrap leaves.
static DWORD ReadBounded(LPCWSTR text, DWORD defaultValue, DWORD maximum, LPCWSTR *end)
{
    DWORD value = KwTextToDWordTokenEx(text, defaultValue, 0, maximum, end);
    if (IsDigit(*text) && ReadUnsigned(text, NULL) > maximum)
        value = maximum;
    return value;
}

int MidiText_ParseByteAfterJunk(LPCWSTR text)
{
    return (int)ReadBounded(SkipToDigit(text), 0, 127, NULL);
}

// Past what comes before a number with or without a whole part.
static LPCWSTR SkipToNumber(LPCWSTR text)
{
    while (*text && !IsDigit(*text) && *text != L'.')
        text++;
    return text;
}

double MidiText_ParseDoubleAfterJunk(LPCWSTR text, double minimum, double maximum)
{
    return MidiText_ParseDouble(SkipToNumber(text ? text : L""), 120.0, minimum, maximum);
}

// A tempo cell shows its rate with "." as the decimal point in every locale, so "." reads as the
// decimal point here whatever the locale groups thousands with; the locale's own decimal
// separator reads as one too, as the user types it.
static double ReadTempoBpm(LPCWSTR text)
{
    const KwInternationals &intl = g_KwInternationals;
    WCHAR work[260];
    int n = 0;
    for (LPCWSTR p = text; *p && n < 259;) {
        if (intl.cchDecimal > 0 && wcsncmp(p, intl.szDecimal, (size_t)intl.cchDecimal) == 0) {
            work[n++] = L'.';
            p += intl.cchDecimal;
        } else {
            work[n++] = *p++;
        }
    }
    work[n] = 0;
    return KwTextToDoubleTokenEx(SkipToNumber(work), 120.0, 40.0, 300.0, NULL, FALSE);
}

// Digits only: after leading spaces, one or more decimal digits and nothing else.
static BOOL IsDigitsOnly(LPCWSTR text)
{
    if (!IsDigit(*text))
        return FALSE;
    while (IsDigit(*text))
        text++;
    return *text == 0;
}

// An unsigned decimal starting at text, saturating instead of wrapping; *end after the digits.
static DWORD ReadUnsigned(LPCWSTR text, LPCWSTR *end)
{
    DWORD value = 0;
    while (IsDigit(*text)) {
        DWORD digit = (DWORD)(*text - L'0');
        value = value > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : value * 10 + digit;
        text++;
    }
    if (end)
        *end = text;
    return value;
}

// A field value typed as digits only, clamped to the maximum. Digits alone leave no room for
// separators or a default; the saturating read keeps numbers past 32 bits at the maximum
// instead of wrapping them round to a small value.
static BOOL ReadDigits(LPCWSTR text, DWORD maximum, DWORD *value)
{
    text = MidiText_SkipBlanks(text);
    if (!IsDigitsOnly(text))
        return FALSE;
    DWORD v = ReadUnsigned(text, NULL);
    *value = v > maximum ? maximum : v;
    return TRUE;
}

static HRESULT StoreByte(BYTE *slot, DWORD value)
{
    if (*slot == (BYTE)value)
        return S_FALSE;
    *slot = (BYTE)value;
    return S_OK;
}

// A data byte typed as digits only, clamped to the maximum.
static HRESULT StoreDigits(BYTE *slot, LPCWSTR text, DWORD maximum)
{
    DWORD value;
    if (!ReadDigits(text, maximum, &value))
        return S_FALSE;
    return StoreByte(slot, value);
}

// Data field 1 to 4 as an index 0 to 3; -1 for anything else.
static int FieldIndex(DWORD field)
{
    switch (field) {
    case MIDITEXT_FIELD1: return 0;
    case MIDITEXT_FIELD2: return 1;
    case MIDITEXT_FIELD3: return 2;
    case MIDITEXT_FIELD4: return 3;
    default: return -1;
    }
}

// ---------------------------------------------------------------------------
// Note names

// The note-name tables by letter: index i is a natural, a sharp of kSharpLetters[i] or a flat
// of kFlatLetters[i] (C# and Db share index 1).
static const char kSharpLetters[12] = {'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'};
static const char kFlatLetters[12] = {'C', 'D', 'D', 'E', 'E', 'F', 'G', 'G', 'A', 'A', 'B', 'B'};
static const bool kAccidental[12] = {false, true, false, true, false, false, true, false, true, false, true, false};

static int FindName(WCHAR letter, int accidental)   // accidental 0 natural, 1 sharp, 2 flat
{
    for (int i = 0; i < 12; i++) {
        if (accidental == 2) {
            if (kFlatLetters[i] == letter && kAccidental[i])
                return i;
        } else if (kSharpLetters[i] == letter && kAccidental[i] == (accidental == 1)) {
            return i;
        }
    }
    return -1;
}

// Reads a note name in upper-cased text at a letter A-G. defaultOctave < 0: an empty octave
// is unreadable; otherwise the octave it stands for.
static HRESULT ReadNoteName(LPCWSTR p, int defaultOctave, int *key)
{
    WCHAR letter = *p++;
    int accidental = 0;
    if (*p == 0 && defaultOctave < 0)
        return S_FALSE;
    if (*p == L'#') {
        accidental = 1;
        p++;
    } else if (*p == L'B' || *p == L'b') {
        accidental = 2;
        p++;
    }
    int index = FindName(letter, accidental);
    if (index < 0)
        return S_FALSE;   // E#, Fb and the like
    int octave;
    if (*p == 0) {
        if (defaultOctave < 0)
            return S_FALSE;
        octave = defaultOctave;
    } else {
        if (p[0] == L'-' && p[1] == L'0')
            return S_FALSE;
        if (p[1] > L'2')
            return S_FALSE;
        // Octave 9 (keys 108-119) is what the formatters show for those keys, so it reads too.
        if (p[0] != L'-' && (p[0] < L'0' || p[0] > L'9'))
            return S_FALSE;
        octave = (int)KwTextToLongTokenEx(p, defaultOctave < 0 ? 0 : defaultOctave, 0, 10, NULL);
    }
    int value = index + octave * 12;
    if (value > 127)
        return S_FALSE;
    *key = value;
    return S_OK;
}

// Upper-cased copy of the text after its leading spaces, at the first digit or letter A-G.
static LPCWSTR PrepareNoteText(LPCWSTR text, WCHAR *work, int size)
{
    MidiText_Copy(work, size, MidiText_SkipBlanks(text));
    MidiText_ToUpper(work);
    LPCWSTR p = work;
    while (*p && !IsDigit(*p) && !(*p >= L'A' && *p <= L'G'))
        p++;
    return p;
}

HRESULT MidiText_ParseNoteName(int *key, LPCWSTR text)
{
    if (!key)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    WCHAR work[260];
    LPCWSTR p = PrepareNoteText(text, work, 260);
    if (!*p)
        return S_FALSE;
    if (IsDigit(*p)) {
        DWORD value = ReadUnsigned(p, NULL);
        if (value > 127)
            return S_FALSE;   // no key has that number
        *key = (int)value;
        return S_OK;
    }
    return ReadNoteName(p, -1, key);
}

// ---------------------------------------------------------------------------
// Field readers

HRESULT MidiEventRecord_ParsePatchField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record || (record->kind != MIDI_KIND_PATCH && record->kind != MIDI_KIND_PROGRAM))
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    text = SkipToDigit(text);
    if (!*text)
        return S_FALSE;
    DWORD value = ReadBounded(text, 0, 127, NULL);
    switch (flags & ~MIDITEXT_EDIT) {
    case MIDITEXT_FIELD1: return StoreByte(&record->data[0], value);
    case MIDITEXT_FIELD2: return record->kind == MIDI_KIND_PATCH ? StoreByte(&record->data[1], value) : S_FALSE;
    case MIDITEXT_FIELD3: return record->kind == MIDI_KIND_PATCH ? StoreByte(&record->data[2], value) : S_FALSE;
    default: return S_FALSE;
    }
}

HRESULT MidiEventRecord_ParseNoteField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    BYTE *b = record->data;
    switch (flags & ~MIDITEXT_EDIT) {
    case MIDITEXT_FIELD1: {
        WCHAR work[260];
        LPCWSTR p = PrepareNoteText(text, work, 260);
        if (!*p)
            return S_FALSE;
        if (IsDigit(*p)) {
            DWORD value = ReadUnsigned(p, NULL);
            if (value > 127)
                return S_FALSE;
            return StoreByte(&b[0], value);
        }
        int key;
        if (ReadNoteName(p, MidiText_NoteOctave(b[0]), &key) != S_OK)
            return S_FALSE;
        return StoreByte(&b[0], (DWORD)key);
    }
    case MIDITEXT_FIELD2:
    case MIDITEXT_FIELD3: {
        BYTE *slot = (flags & MIDITEXT_FIELD2) ? &b[1] : &b[2];
        LPCWSTR p = SkipToDigit(text);
        if (!*p)
            return S_FALSE;
        return StoreByte(slot, ReadBounded(p, *slot, 127, NULL));
    }
    default:
        return S_FALSE;
    }
}

HRESULT MidiEventRecord_ParsePolyPressureField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    switch (flags & ~MIDITEXT_EDIT) {
    case MIDITEXT_FIELD1: {
        int key;
        if (MidiText_ParseNoteName(&key, text) != S_OK)
            return S_FALSE;
        return StoreByte(&record->data[0], (DWORD)key);
    }
    case MIDITEXT_FIELD2:
        return StoreDigits(&record->data[1], text, 127);
    default:
        return S_FALSE;
    }
}

HRESULT MidiEventRecord_ParseControlField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    DWORD field = flags & ~MIDITEXT_EDIT;
    if (field != MIDITEXT_FIELD1 && field != MIDITEXT_FIELD2)
        return S_FALSE;
    return StoreDigits(&record->data[field == MIDITEXT_FIELD1 ? 0 : 1], text, 127);
}

HRESULT MidiEventRecord_ParseChannelPressureField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record || (flags & ~MIDITEXT_EDIT) != MIDITEXT_FIELD1)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    return StoreDigits(&record->data[0], text, 127);
}

HRESULT MidiEventRecord_ParsePitchBendField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record || (flags & ~MIDITEXT_EDIT) != MIDITEXT_FIELD1)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    if (!IsDigitsOnly(*text == L'-' ? text + 1 : text))
        return S_FALSE;
    BYTE *b = record->data;
    // Digits only after the sign: read saturating so that no large number wraps into range.
    BOOL negative = *text == L'-';
    DWORD magnitude = ReadUnsigned(negative ? text + 1 : text, NULL);
    LONG value = negative ? (magnitude >= 8192 ? -8192 : -(LONG)magnitude)
                          : (magnitude >= 8191 ? 8191 : (LONG)magnitude);
    value += 8192;
    BYTE low = (BYTE)(value & 127), high = (BYTE)((value >> 7) & 127);
    if (b[0] == low && b[1] == high)
        return S_FALSE;
    b[0] = low;
    b[1] = high;
    return S_OK;
}

// A 14-bit value into two bytes; unchanged when the value or both bytes are the same.
static HRESULT StoreFourteen(BYTE *msb, BYTE *lsb, DWORD value)
{
    BYTE high = (BYTE)(value / 128), low = (BYTE)(value & 127);
    if ((DWORD)((*msb & 127) * 128 + (*lsb & 127)) == value || (*msb == high && *lsb == low))
        return S_FALSE;
    *msb = high;
    *lsb = low;
    return S_OK;
}

HRESULT MidiEventRecord_ParseNrpnField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    BYTE *b = record->data;
    DWORD value;
    if (flags & MIDITEXT_EDIT) {
        int index = FieldIndex(flags & ~MIDITEXT_EDIT);
        if (index < 0)
            return S_FALSE;
        return StoreDigits(&b[index], text, 127);
    }
    switch (flags) {
    case MIDITEXT_FIELD1:
    case MIDITEXT_FIELD2: {
        BYTE *msb = flags == MIDITEXT_FIELD1 ? &b[0] : &b[2];
        if (!ReadDigits(text, 16383, &value))
            return S_FALSE;
        return StoreFourteen(msb, msb + 1, value);
    }
    default:
        return S_FALSE;
    }
}

HRESULT MidiEventRecord_ParseRpnField(MidiEventRecord *record, DWORD flags, LPCWSTR text)
{
    if (!record)
        return S_FALSE;
    text = MidiText_SkipBlanks(text);
    if (!*text)
        return S_FALSE;
    BYTE *b = record->data;
    DWORD value;
    if (flags & MIDITEXT_EDIT) {
        int index = FieldIndex(flags & ~MIDITEXT_EDIT);
        if (index < 0)
            return S_FALSE;
        return StoreDigits(&b[index], text, index == 1 ? 127 : 4);
    }
    switch (flags) {
    case MIDITEXT_FIELD1: {
        if (!ReadDigits(text, 16383, &value))
            return S_FALSE;
        // A parameter outside 0 to 4 shows its own number: that text is no change.
        if (value == (DWORD)((b[0] & 127) * 128 + (b[1] & 127)))
            return S_FALSE;
        return StoreFourteen(&b[0], &b[1], value > 4 ? 4 : value);
    }
    case MIDITEXT_FIELD2:
        if (!ReadDigits(text, 16383, &value))
            return S_FALSE;
        return StoreFourteen(&b[2], &b[3], value);
    default:
        return S_FALSE;
    }
}

// ---------------------------------------------------------------------------
// Meta data and text

// The record's buffer becomes a copy of bytes; the old buffer is freed only once the new one
// exists. Bytes the record already holds leave it as it was (1: nothing to write).
static HRESULT ReplaceMetaBuffer(MidiEventRecord *record, const BYTE *bytes, DWORD count)
{
    if (record->buffer && record->length == count && memcmp(record->buffer, bytes, count) == 0)
        return S_FALSE;
    BYTE *buffer = (BYTE *)CoTaskMemAlloc(count);
    if (!buffer)
        return E_OUTOFMEMORY;
    memcpy(buffer, bytes, count);
    if (record->buffer)
        CoTaskMemFree(record->buffer);
    record->buffer = buffer;
    record->length = count;
    return S_OK;
}

HRESULT MidiEventRecord_ParseMetaData(MidiEventRecord *record, BYTE type, LPCWSTR text)
{
    if (!record || record->kind != MIDI_KIND_META)
        return S_FALSE;
    if (!text)
        text = L"";
    BYTE bytes[5];
    switch (type) {
    case 0x00: {
        // The field shows the whole 16-bit number: read it back whole.
        DWORD value = ReadBounded(SkipToDigit(text), 0, 0xFFFF, NULL);
        bytes[0] = 0x00;
        bytes[1] = (BYTE)(value >> 8);
        bytes[2] = (BYTE)value;
        return ReplaceMetaBuffer(record, bytes, 3);
    }
    case 0x20:
        bytes[0] = 0x20;
        bytes[1] = (BYTE)MidiText_ParseByteAfterJunk(text);
        return ReplaceMetaBuffer(record, bytes, 2);
    case 0x51: {
        double bpm = ReadTempoBpm(text);
        DWORD us = (DWORD)(60000000.0 / bpm + 0.5);
        // The cell shows the rate to three decimals: its own text keeps the exact tempo.
        const BYTE *m = record->buffer;
        if (m && record->length >= 4 && m[0] == 0x51) {
            DWORD current = ((DWORD)m[1] << 16) | ((DWORD)m[2] << 8) | m[3];
            if ((LONGLONG)(MidiText_TempoToBpm(current) * 1000.0 + 0.5) == (LONGLONG)(bpm * 1000.0 + 0.5))
                return S_FALSE;
        }
        bytes[0] = 0x51;
        bytes[1] = (BYTE)(us >> 16);
        bytes[2] = (BYTE)(us >> 8);
        bytes[3] = (BYTE)us;
        return ReplaceMetaBuffer(record, bytes, 4);
    }
    case 0x58: {
        LPCWSTR end = NULL;
        DWORD numerator = ReadBounded(SkipToDigit(text), 0, 127, &end);
        LPCWSTR slash = end ? wcschr(end, L'/') : NULL;
        if (!slash)
            return S_FALSE;
        int denominator = MidiText_ParseByteAfterJunk(slash + 1);
        if (denominator == 0 || (denominator & 1))
            return S_FALSE;
        int power = 0;
        while ((denominator >> (power + 1)) != 0)
            power++;
        // The same signature keeps the record's own clock and note bytes.
        const BYTE *m = record->buffer;
        if (m && record->length >= 3 && m[0] == 0x58 && m[1] == numerator && m[2] == power)
            return S_FALSE;
        bytes[0] = 0x58;
        bytes[1] = (BYTE)numerator;
        bytes[2] = (BYTE)power;
        bytes[3] = 24;
        bytes[4] = 8;
        return ReplaceMetaBuffer(record, bytes, 5);
    }
    default:
        return S_FALSE;
    }
}

HRESULT MidiEventRecord_SetMetaText(MidiEventRecord *record, BYTE type, LPCWSTR text)
{
    if (!record || record->kind != MIDI_KIND_META || !text || !*text)
        return S_FALSE;
    int chars = (int)wcsnlen(text, 255);
    BYTE bytes[256];
    bytes[0] = type;
    int count = 0;
    // A code page with double-byte characters may need more bytes than characters: cut the text
    // until it fits the 255 bytes.
    while (chars > 0 &&
           (count = WideCharToMultiByte(CP_ACP, 0, text, chars, (LPSTR)bytes + 1, 255, NULL, NULL)) == 0)
        chars--;
    if (count <= 0)
        return S_FALSE;
    // A longer text than a meta text holds shows and comes back cut: when the record's own text
    // begins with what is left, it keeps its whole text.
    const BYTE *m = record->buffer;
    if (text[chars] && m && m[0] == type && record->length > (DWORD)count + 1 &&
        memcmp(m + 1, bytes + 1, (size_t)count) == 0)
        return S_FALSE;
    return ReplaceMetaBuffer(record, bytes, (DWORD)count + 1);
}

// ---------------------------------------------------------------------------
// Musical time

static LONG ReadPart(LPCWSTR *p)
{
    DWORD value = ReadUnsigned(*p, p);
    return value > 0x7FFFFFFFu ? 0x7FFFFFFF : (LONG)value;
}

HRESULT MidiText_ParseMBT(LONG *measure, LONG *beat, LONG *tick, LPCWSTR text, BOOL allowZero)
{
    LONG m = 1, b = 1, t = 0;
    HRESULT hr = S_FALSE;
    LPCWSTR p = MidiText_SkipBlanks(text);
    if (IsDigit(*p)) {
        m = ReadPart(&p);
        if (m == 0 && !allowZero)
            m = 1;
        if (!*p) {
            hr = S_OK;
        } else {
            p = MidiText_SkipChar(p);
            if (IsDigit(*p)) {
                b = ReadPart(&p);
                if (b == 0 && !allowZero)
                    b = 1;
                if (!*p) {
                    hr = S_OK;
                } else {
                    p = MidiText_SkipChar(p);
                    if (IsDigitsOnly(p)) {
                        t = ReadPart(&p);
                        hr = S_OK;
                    }
                }
            }
        }
    }
    if (measure)
        *measure = m;
    if (beat)
        *beat = b;
    if (tick)
        *tick = t;
    return hr;
}
