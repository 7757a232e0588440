// The texts the editor shows for MIDI event records: kind names, messages, fields, captions,
// edit forms, colours, byte lists and event times.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <objbase.h>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "host/event_store.h"
#include "tests/kernel/locale_scope.h"

namespace {

// Checks the texts made from MIDI event records and, for editable fields, that the texts parse
// back to the same data. Free formatters run through Fmt from tables of record, flags, text and
// result; plug-in methods run on a bare plug-in with a fake time converter. In the flags, 1, 2, 4
// and 8 pick a field, 0x10 to 0x80 its captions, and MIDITEXT_EDIT asks for the form used for
// editing. MidiTextCells adds an event store, so a value travels from a stored event through
// GetFieldEditText to ParseEventField and is compared with what was stored.
MidiEventRecord Rec(DWORD kind, BYTE b0 = 0, BYTE b1 = 0, BYTE b2 = 0, BYTE b3 = 0)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    r.unit = MIDI_UNIT_TICKS;
    r.data[0] = b0;
    r.data[1] = b1;
    r.data[2] = b2;
    r.data[3] = b3;
    return r;
}

// A buffer-kind record over bytes the test owns.
struct BufferRec {
    std::vector<BYTE> bytes;
    MidiEventRecord r;
    BufferRec(DWORD kind, std::initializer_list<BYTE> data) : bytes(data), r(Rec(kind))
    {
        // An empty list gives a null buffer with length 0, the case of an event without data.
        r.buffer = bytes.empty() ? nullptr : bytes.data();
        r.length = (DWORD)bytes.size();
    }
    // A copy would still point at the first object's bytes. The case tables copy only the record,
    // so the BufferRec must outlive the table that uses it.
    BufferRec(const BufferRec &) = delete;
};

// A meta record whose buffer is task memory, as the readers replace it.
struct MetaBuffer {
    MidiEventRecord r;
    explicit MetaBuffer(std::initializer_list<BYTE> bytes)
    {
        memset(&r, 0, sizeof(r));
        r.kind = MIDI_KIND_META;
        r.unit = MIDI_UNIT_TICKS;
        r.length = (DWORD)bytes.size();
        // The parser may replace this buffer, so it has to come from the task allocator and not
        // from a vector.
        r.buffer = (BYTE *)CoTaskMemAlloc(bytes.size());
        memcpy(r.buffer, bytes.begin(), bytes.size());
    }
    // Frees whatever buffer the record holds at the end, which may be the one the parser put
    // there.
    ~MetaBuffer() { CoTaskMemFree(r.buffer); }
    MetaBuffer(const MetaBuffer &) = delete;
};

typedef HRESULT (*Formatter)(const MidiEventRecord *, LPWSTR, int, DWORD);

// Runs one formatter and returns its text. The buffer starts full of question marks, so an empty
// result is seen only if the formatter really ended the text at its first character.
std::wstring Fmt(Formatter f, const MidiEventRecord &r, DWORD flags, HRESULT *hr = nullptr)
{
    WCHAR text[300];
    wmemset(text, L'?', 300);
    HRESULT res = f(&r, text, 300, flags);
    if (hr)
        *hr = res;
    return text;
}

// Ticks at 480 a quarter, 4/4, 120 beats per minute: 1920 ticks a measure, 960 a second.
class FakeConverter : public IMidiTimeConverter {
public:
    // Makes ConvertTime and ToMeasures fail on demand. FromMeasures and GetValue do not look at
    // it.
    HRESULT failWith = S_OK;
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override { *ppv = nullptr; return E_NOINTERFACE; }
    // The counts are constants because the fixture owns the converter as a member; no Release may
    // destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Absolute time counts 10000000 units a second, so 5000000 units become 480 ticks. Any other
    // unit is taken as ticks already.
    static LONGLONG ToTicks(LONGLONG time, DWORD unit) { return unit == MIDI_UNIT_TIME ? time * 960 / 10000000 : time; }
    HRESULT STDMETHODCALLTYPE ConvertTime(LONGLONG time, DWORD unit, LONG, LONGLONG *out, DWORD target, LONG) override
    {
        if (FAILED(failWith))
            return failWith;
        LONGLONG ticks = ToTicks(time, unit);
        *out = target == MIDI_UNIT_TIME ? ticks * 10000000 / 960 : ticks;
        return S_OK;
    }
    // Measures and beats count from 1 and ticks from 0. For 2887 ticks that is measure 2, beat 3,
    // tick 7, since 2887 = 1920 + 2 * 480 + 7.
    HRESULT STDMETHODCALLTYPE ToMeasures(LONGLONG time, DWORD unit, LONG, LONG *m, LONG *b, LONG *t) override
    {
        if (FAILED(failWith))
            return failWith;
        LONGLONG ticks = ToTicks(time, unit);
        *m = (LONG)(ticks / 1920) + 1;
        *b = (LONG)(ticks % 1920 / 480) + 1;
        *t = (LONG)(ticks % 480);
        return S_OK;
    }
    // The reverse of ToMeasures: 2, 3, 7 gives 1920 + 960 + 7 = 2887. The target unit is ignored,
    // so the answer is in ticks.
    HRESULT STDMETHODCALLTYPE FromMeasures(LONG m, LONG b, LONG t, LONGLONG *out, DWORD, LONG) override
    {
        *out = (LONGLONG)(m - 1) * 1920 + (LONGLONG)(b - 1) * 480 + t;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(DWORD, LONG *value) override { *value = 480; return S_OK; }
};

// A plug-in that is never attached. The tests set its converter and store pointers by hand, and
// the public destructor lets the fixture destroy it in place.
class TextPlugIn : public CMidiPlugInBase {
public:
    TextPlugIn() : CMidiPlugInBase(nullptr) {}
    ~TextPlugIn() = default;
    HRESULT GetPages(CAUUID *) override { return E_NOTIMPL; }
};

class MidiTextPlugIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Memory comes from the plug-in allocator and the object is built in it, which is why
        // TearDown calls the destructor and KwPlugIn_FreeObject separately.
        memory = KwPlugIn_AllocObject(sizeof(TextPlugIn));
        ASSERT_NE(memory, nullptr);
        plugin = new (memory) TextPlugIn();
        plugin->m_timeConverter = &converter;
    }
    void TearDown() override
    {
        // The plug-in took no reference on the converter, so the pointer is cleared before the
        // destructor could make use of it.
        plugin->m_timeConverter = nullptr;
        plugin->~TextPlugIn();
        KwPlugIn_FreeObject(memory);
    }
    // Expects S_OK whatever the kind: an unknown kind gives an empty name and not an error.
    std::wstring Name(const MidiEventRecord &r, DWORD flags)
    {
        WCHAR text[300];
        wmemset(text, L'?', 300);
        EXPECT_EQ(plugin->FormatEventName(&r, text, 300, flags), S_OK);
        return text;
    }
    // The data column also answers S_OK for a field that the kind lacks, where the formatter of
    // the kind itself returns S_FALSE.
    std::wstring Data(const MidiEventRecord &r, DWORD flags)
    {
        WCHAR text[300];
        wmemset(text, L'?', 300);
        EXPECT_EQ(plugin->FormatEventData(&r, text, 300, flags), S_OK);
        return text;
    }
    // The result code goes back to the test instead of being checked here, as several tests want a
    // refusal or a failure.
    std::wstring Time(LONGLONG time, DWORD unit, int format, BOOL zeroBased, BOOL shortForm, HRESULT *hr)
    {
        WCHAR text[300];
        wmemset(text, L'?', 300);
        *hr = plugin->FormatEventTime(time, unit, format, zeroBased, text, 300, shortForm);
        return text;
    }
    void *memory = nullptr;
    TextPlugIn *plugin = nullptr;
    FakeConverter converter;
};

// ---------------------------------------------------------------------------
// Kind names and message texts

TEST_F(MidiTextPlugIn, KindNamesAndMessages)
{
    BufferRec sysex(MIDI_KIND_SYSEX, {0xF0, 0x43, 0x10, 0x4C, 0xF7});
    BufferRec sysexCont(MIDI_KIND_SYSEXCONT, {0x01, 0x02});
    BufferRec tempo(MIDI_KIND_META, {0x51, 0x07, 0xA1, 0x20});
    // The NRPN message joins two 7-bit halves, 7 * 128 + 104 = 1000. Notes show number and name,
    // while poly pressure shows a flat name alone. The last row is an unknown kind, which has
    // neither name nor message.
    struct Case {
        MidiEventRecord r;
        const wchar_t *name;
        const wchar_t *message;
    } cases[] = {
        {Rec(MIDI_KIND_NONE), L"(None)", L"(None)"},
        {Rec(MIDI_KIND_NRPN, 7, 104, 0, 5), L"Packed NRPN", L"1000"},
        {Rec(MIDI_KIND_RPN, 0, 2), L"Packed RPN", L"Coarse Tuning"},
        {Rec(MIDI_KIND_PATCH, 1, 2, 3), L"Patch", L""},
        {Rec(MIDI_KIND_SHORTMSG), L"Short Msg", L"Short Msg"},
        {Rec(MIDI_KIND_NOTEOFF, 60), L"Note Off", L"60 (C5)"},
        {Rec(MIDI_KIND_NOTE, 60, 100), L"Note On", L"60 (C5)"},
        {Rec(MIDI_KIND_POLYPRESSURE, 61, 20), L"Poly Pressure", L"Db5"},
        {Rec(MIDI_KIND_CONTROL, 7, 100), L"Control Change", L"Main Volume MSB"},
        {Rec(MIDI_KIND_PROGRAM, 42), L"Program Change", L"42"},
        {Rec(MIDI_KIND_CHANPRESSURE, 9), L"After Touch", L"After Touch"},
        {Rec(MIDI_KIND_PITCHBEND, 0, 64), L"Pitch Bend", L"Pitch Bend"},
        {sysex.r, L"Sysex", L"Sysex"},
        {sysexCont.r, L"Sysex Continue", L"Sysex Continue"},
        {Rec(MIDI_KIND_MCI), L"MCI", L"MCI"},
        {Rec(MIDI_KIND_LONGMSG), L"Long Msg", L"Long Msg"},
        {tempo.r, L"Meta", L"Tempo"},
        {Rec(MIDI_KIND_WAVE), L"Wave Data", L"Wave Data"},
        {Rec(0x1000), L"", L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r.kind);
        EXPECT_EQ(Name(c.r, MIDITEXT_KINDNAME), c.name);
        EXPECT_EQ(Name(c.r, MIDITEXT_MESSAGE), c.message);
    }
    // Kinds without a formatter of their own give their name for any flags.
    EXPECT_EQ(Name(Rec(MIDI_KIND_SHORTMSG), MIDITEXT_FIELD2), L"Short Msg");
    // Meta events always give the type's name; program change always its number.
    EXPECT_EQ(Name(tempo.r, MIDITEXT_FIELD1), L"Tempo");
    EXPECT_EQ(Name(Rec(MIDI_KIND_PROGRAM, 42), MIDITEXT_CAPTION1), L"42");
    // Other flags reach the kind's formatter.
    EXPECT_EQ(Name(Rec(MIDI_KIND_CONTROL, 7, 100), MIDITEXT_CAPTION2), L"&Value:");
}

TEST(MidiText, LongestNameText)
{
    WCHAR text[64];
    EXPECT_EQ(MidiEventRecord_GetLongestNameText(text, 64), S_OK);
    EXPECT_STREQ(text, L"Non-Registered Param LSB");
    // Room for four characters leaves three and the terminator. Cutting the text still counts as
    // success.
    EXPECT_EQ(MidiEventRecord_GetLongestNameText(text, 4), S_OK);
    EXPECT_STREQ(text, L"Non");
}

// ---------------------------------------------------------------------------
// Per-kind formatters: display text, edit form and captions

struct FieldCase {
    Formatter f;
    MidiEventRecord r;
    DWORD flags;
    const wchar_t *text;
    // S_OK if the kind has the field or caption asked for, otherwise S_FALSE together with an
    // empty text.
    HRESULT hr;
};

// Uses EXPECT, so one wrong row does not hide the ones after it; the trace gives the row's index,
// kind and flags.
void RunFieldCases(const std::vector<FieldCase> &cases)
{
    for (size_t i = 0; i < cases.size(); i++) {
        const FieldCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " kind 0x" << std::hex << c.r.kind << " flags 0x" << c.flags);
        HRESULT hr;
        EXPECT_EQ(Fmt(c.f, c.r, c.flags, &hr), c.text);
        EXPECT_EQ(hr, c.hr);
    }
}

// Short form for the tables: 2 | E asks for the edit text of field 2.
const DWORD E = MIDITEXT_EDIT;

TEST(MidiText, ShortKindFields)
{
    // The third byte has its top bit set to show that data bytes are cut to seven bits. Without
    // the cut field 2 would read 129 * 128 + 127 = 16639 and not 255.
    MidiEventRecord nrpn = Rec(MIDI_KIND_NRPN, 7, 104, 0x81, 0x7F);
    // The value joins the last two bytes, 2 * 128 + 3 = 259, and the first two pick the
    // parameter's name.
    MidiEventRecord rpn = Rec(MIDI_KIND_RPN, 0, 0, 2, 3);
    // Fields 1, 2 and 4 are the first three bytes. Field 8 uses the third byte alone, cut to seven
    // bits, so 200 gives 0:72 and the bank bytes 5 and 6 do not appear in it.
    MidiEventRecord patch = Rec(MIDI_KIND_PATCH, 5, 6, 0);
    MidiEventRecord program = Rec(MIDI_KIND_PROGRAM, 3);
    // Key 60 shows as C5 but is edited as the plain number 60. Notes use sharps, so key 61 is C#5
    // here and Db5 for poly pressure.
    MidiEventRecord note = Rec(MIDI_KIND_NOTE, 60, 100, 40);
    MidiEventRecord poly = Rec(MIDI_KIND_POLYPRESSURE, 61, 33);
    MidiEventRecord control = Rec(MIDI_KIND_CONTROL, 7, 99);
    MidiEventRecord pressure = Rec(MIDI_KIND_CHANPRESSURE, 77);
    // A row lists formatter, record, flags, text and result. For pitch bend, bytes 0 and 0 give
    // -64 * 128 = -8192, and bytes 127 and 127 give 63 * 128 + 127 = 8191, so the centre 0, 64
    // reads as 0.
    std::vector<FieldCase> cases = {
        // packed NRPN: 14-bit numbers in both forms
        {MidiEventRecord_FormatNrpnField, nrpn, 0, L"1000", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 1, L"1000", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 2, L"255", S_OK},   // (0x81 & 127) * 128 + 127
        {MidiEventRecord_FormatNrpnField, nrpn, 1 | E, L"1000", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 2 | E, L"255", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 3, L"", S_FALSE},
        {MidiEventRecord_FormatNrpnField, nrpn, 4, L"", S_FALSE},
        {MidiEventRecord_FormatNrpnField, nrpn, 0x10, L"N&RP MSB:", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 0x20, L"NR&P LSB:", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 0x40, L"&Data MSB:", S_OK},
        {MidiEventRecord_FormatNrpnField, nrpn, 0x80, L"D&ata LSB:", S_OK},
        // packed RPN
        {MidiEventRecord_FormatRpnField, rpn, 0, L"Pitch Bend Sensitivity", S_OK},
        {MidiEventRecord_FormatRpnField, Rec(MIDI_KIND_RPN, 0, 4), 0, L"Tuning Bank Select", S_OK},
        {MidiEventRecord_FormatRpnField, Rec(MIDI_KIND_RPN, 0, 5), 0, L"Unknown RPN", S_OK},
        {MidiEventRecord_FormatRpnField, Rec(MIDI_KIND_RPN, 1, 0), 0, L"Unknown RPN", S_OK},
        {MidiEventRecord_FormatRpnField, rpn, 1, L"0", S_OK},
        {MidiEventRecord_FormatRpnField, rpn, 2 | E, L"259", S_OK},
        {MidiEventRecord_FormatRpnField, rpn, 0x10, L"", S_FALSE},
        // patch
        {MidiEventRecord_FormatPatchField, patch, 0, L"", S_FALSE},
        {MidiEventRecord_FormatPatchField, patch, 1, L"MSB: 5", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 1 | E, L"5", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 2, L"LSB: 6", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 2 | E, L"6", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 4, L"0", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 8, L"Acoustic Grand Piano", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 8 | E, L"0:0", S_OK},
        {MidiEventRecord_FormatPatchField, Rec(MIDI_KIND_PATCH, 0, 0, 200), 8 | E, L"0:72", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 0x10, L"Bank &MSB:", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 0x20, L"&Bank LSB:", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 0x40, L"Pa&tch:", S_OK},
        {MidiEventRecord_FormatPatchField, patch, 0x80, L"", S_FALSE},
        {MidiEventRecord_FormatPatchField, program, 0x10, L"Pa&tch:", S_OK},
        {MidiEventRecord_FormatPatchField, program, 0x20, L"", S_FALSE},
        // note
        {MidiEventRecord_FormatNoteField, note, 1, L"C5", S_OK},
        {MidiEventRecord_FormatNoteField, note, 1 | E, L"60", S_OK},
        {MidiEventRecord_FormatNoteField, note, 2, L"On Velocity (100)", S_OK},
        {MidiEventRecord_FormatNoteField, note, 2 | E, L"100", S_OK},
        {MidiEventRecord_FormatNoteField, note, 4, L"Off Velocity (40)", S_OK},
        {MidiEventRecord_FormatNoteField, note, 4 | E, L"40", S_OK},
        {MidiEventRecord_FormatNoteField, note, 8, L"", S_FALSE},
        {MidiEventRecord_FormatNoteField, Rec(MIDI_KIND_NOTE, 61), 1, L"C#5", S_OK},
        {MidiEventRecord_FormatNoteField, note, 0x10, L"N&ote:", S_OK},
        {MidiEventRecord_FormatNoteField, note, 0x20, L"On &velocity:", S_OK},
        {MidiEventRecord_FormatNoteField, note, 0x40, L"O&ff velocity:", S_OK},
        {MidiEventRecord_FormatNoteField, note, 0x80, L"&Duration:", S_OK},
        // poly pressure: flat names in every form
        {MidiEventRecord_FormatPolyPressureField, poly, 0, L"Db5", S_OK},
        {MidiEventRecord_FormatPolyPressureField, poly, 1, L"Db5", S_OK},
        {MidiEventRecord_FormatPolyPressureField, poly, 1 | E, L"Db5", S_OK},
        {MidiEventRecord_FormatPolyPressureField, poly, 2, L"33", S_OK},
        {MidiEventRecord_FormatPolyPressureField, poly, 4, L"", S_FALSE},
        {MidiEventRecord_FormatPolyPressureField, poly, 0x10, L"N&ote:", S_OK},
        {MidiEventRecord_FormatPolyPressureField, poly, 0x20, L"&Pressure:", S_OK},
        // control change
        {MidiEventRecord_FormatControlField, control, 0, L"Main Volume MSB", S_OK},
        {MidiEventRecord_FormatControlField, Rec(MIDI_KIND_CONTROL, 200), 0, L"Undefined CC", S_OK},
        {MidiEventRecord_FormatControlField, control, 1, L"7", S_OK},
        {MidiEventRecord_FormatControlField, control, 2 | E, L"99", S_OK},
        {MidiEventRecord_FormatControlField, control, 4, L"", S_FALSE},
        {MidiEventRecord_FormatControlField, control, 0x10, L"Co&ntroller:", S_OK},
        {MidiEventRecord_FormatControlField, control, 0x20, L"&Value:", S_OK},
        // channel pressure
        {MidiEventRecord_FormatChannelPressureField, pressure, 0, L"After Touch", S_OK},
        {MidiEventRecord_FormatChannelPressureField, pressure, 1, L"77", S_OK},
        {MidiEventRecord_FormatChannelPressureField, pressure, 2, L"", S_FALSE},
        {MidiEventRecord_FormatChannelPressureField, pressure, 0x10, L"&Pressure:", S_OK},
        // pitch bend: ((b1 & 127) - 64) * 128 + (b0 & 127)
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND, 0, 64), 1, L"0", S_OK},
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND, 0, 0), 1, L"-8192", S_OK},
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND, 127, 127), 1 | E, L"8191", S_OK},
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND), 0, L"Pitch Bend", S_OK},
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND), 0x10, L"&Pitch +/-:", S_OK},
        {MidiEventRecord_FormatPitchBendField, Rec(MIDI_KIND_PITCHBEND), 2, L"", S_FALSE},
    };
    RunFieldCases(cases);
}

TEST_F(MidiTextPlugIn, DataColumns)
{
    MidiEventRecord patch = Rec(MIDI_KIND_PATCH, 5, 6, 0);
    // A note-off shows its note name for each of the fields tried; its other two bytes do not
    // appear.
    MidiEventRecord noteOff = Rec(MIDI_KIND_NOTEOFF, 62, 10, 20);
    MidiEventRecord note = Rec(MIDI_KIND_NOTE, 60, 100, 0);
    // A duration is a length and not a position, so it counts from 0: 510 ticks are no measure,
    // one beat and 30 ticks, shown as 0.1.030.
    note.length = 480 + 30;   // one beat and 30 ticks
    // Field 1 shows the whole byte, 133. Field 8 cuts it to seven bits, so it names program 5.
    MidiEventRecord program = Rec(MIDI_KIND_PROGRAM, 0x85);
    BufferRec sysex(MIDI_KIND_SYSEX, {0x7F, 0x7F, 0x06, 0x02, 0xF7});
    // Without a field flag, patch and note give the text for none, while the two pressure and bend
    // rows give an empty text. The joined values are 1 * 128 + 2 = 130 and 64 * 128 = 8192.
    struct Case {
        MidiEventRecord r;
        DWORD flags;
        const wchar_t *text;
    } cases[] = {
        {Rec(MIDI_KIND_NRPN, 7, 104, 1, 2), 1, L"1000"},
        {Rec(MIDI_KIND_NRPN, 7, 104, 1, 2), 2, L"130"},
        {Rec(MIDI_KIND_RPN, 0, 1, 64, 0), 2 | E, L"8192"},
        {patch, 1, L"MSB: 5"},
        {patch, 8, L"Acoustic Grand Piano"},
        {patch, 8 | E, L"0:0"},
        {patch, 0, L"(None)"},
        {patch, E, L"(None)"},
        {noteOff, 1, L"D5"},
        {noteOff, 2, L"D5"},
        {noteOff, 8 | E, L"D5"},
        {note, 1, L"C5"},
        {note, 2, L"On Velocity (100)"},
        {note, 4 | E, L"0"},
        {note, 8, L"0.1.030"},
        {note, 8 | E, L"0.1.030"},
        {note, 0, L"(None)"},
        {Rec(MIDI_KIND_POLYPRESSURE, 61, 5), 1 | E, L"Db5"},
        {Rec(MIDI_KIND_CONTROL, 10, 64), 2 | E, L"64"},
        {program, 1, L"133"},
        {program, 1 | E, L"133"},
        {program, 2, L""},
        {program, 8, L"Electric Piano 2"},
        {program, 8 | E, L"0:5"},
        {Rec(MIDI_KIND_CHANPRESSURE, 12), 1, L"12"},
        {Rec(MIDI_KIND_CHANPRESSURE, 12), 0, L""},
        {Rec(MIDI_KIND_CHANPRESSURE, 12), 2, L""},
        {Rec(MIDI_KIND_PITCHBEND, 0, 64), 1 | E, L"0"},
        {Rec(MIDI_KIND_PITCHBEND, 0, 64), 0, L""},
        {Rec(MIDI_KIND_PITCHBEND, 0, 64), 2, L""},
        {sysex.r, 1, L""},
        {Rec(MIDI_KIND_SHORTMSG), 1, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind 0x" << std::hex << c.r.kind << " flags 0x" << c.flags);
        EXPECT_EQ(Data(c.r, c.flags), c.text);
    }
}

// ---------------------------------------------------------------------------
// System exclusive and meta events

TEST(MidiText, SysexAndMachineControl)
{
    BufferRec play(MIDI_KIND_SYSEX, {0x7F, 0x7F, 0x06, 0x02, 0xF7});
    // The second byte differs from the first record's, and the command is still recognised.
    BufferRec strobe(MIDI_KIND_SYSEX, {0x7F, 0x01, 0x06, 0x55, 0xF7});
    // A command byte that has no name is shown as a hexadecimal number.
    BufferRec unnamed(MIDI_KIND_SYSEX, {0x7F, 0x7F, 0x06, 0x20, 0xF7});
    // Third byte 0x07 is accepted as well, but then the fourth byte is not looked up: 0x44 stays a
    // number here although it is Locate after 0x06.
    BufferRec response(MIDI_KIND_SYSEXCONT, {0x7F, 0x7F, 0x07, 0x44, 0xF7});
    BufferRec plain(MIDI_KIND_SYSEX, {0xF0, 0x43, 0x10, 0x4C, 0xF7});
    // The same bytes as the play command without the closing 0xF7. It must fall back to the plain
    // kind name and not be read past its four bytes.
    BufferRec shortOne(MIDI_KIND_SYSEX, {0x7F, 0x7F, 0x06, 0x02});
    BufferRec otherSub(MIDI_KIND_SYSEXCONT, {0x7F, 0x7F, 0x01, 0x02, 0xF7});
    // With a null buffer and length 0 the formatter has nothing to examine and gives the kind
    // name.
    BufferRec none(MIDI_KIND_SYSEX, {});
    std::vector<FieldCase> cases = {
        {MidiEventRecord_FormatSysexField, play.r, 0, L"MMC Play", S_OK},
        {MidiEventRecord_FormatSysexField, play.r, MIDITEXT_KINDNAME, L"MMC Play", S_OK},
        {MidiEventRecord_FormatSysexField, strobe.r, 2, L"MMC Record Strobe Variable", S_OK},
        {MidiEventRecord_FormatSysexField, unnamed.r, 0, L"MMC 0x20", S_OK},
        {MidiEventRecord_FormatSysexField, response.r, 0, L"MMC 0x44", S_OK},
        {MidiEventRecord_FormatSysexField, plain.r, 0, L"Sysex", S_OK},
        {MidiEventRecord_FormatSysexField, shortOne.r, 0, L"Sysex", S_OK},
        {MidiEventRecord_FormatSysexField, otherSub.r, 0, L"Sysex Continue", S_OK},
        {MidiEventRecord_FormatSysexField, none.r, 0, L"Sysex", S_OK},
        {MidiEventRecord_FormatSysexField, Rec(MIDI_KIND_META), 0, L"", S_FALSE},
    };
    RunFieldCases(cases);

    // Every command of the table has its name.
    const BYTE commands[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                               0x0B, 0x0C, 0x0D, 0x44, 0x45, 0x46, 0x47, 0x48, 0x54, 0x55};
    // Paired with the command bytes by index, so the two arrays have to be changed together.
    const wchar_t *names[20] = {L"Stop", L"Play", L"Deferred Play", L"Fast Forward", L"Rewind", L"Record Strobe",
                                L"Record Exit", L"Record Pause", L"Pause", L"Eject", L"Chase", L"Command Error Reset",
                                L"Reset", L"Locate", L"Variable Play", L"Search", L"Shuttle", L"Step",
                                L"Deferred Variable Play", L"Record Strobe Variable"};
    for (int i = 0; i < 20; i++) {
        // Uses 0x00 as second byte, which the records above did not, so the name does not depend
        // on that byte's value.
        BufferRec mmc(MIDI_KIND_SYSEX, {0x7F, 0x00, 0x06, commands[i], 0xF7});
        EXPECT_EQ(Fmt(MidiEventRecord_FormatSysexField, mmc.r, 0), std::wstring(L"MMC ") + names[i]);
    }
}

TEST(MidiText, MetaEvents)
{
    // The first byte of a meta event is its type and the data follow. The sequence number uses
    // whole bytes, 1 * 256 + 2 = 258, unlike the 7-bit halves of an NRPN.
    BufferRec seq(MIDI_KIND_META, {0x00, 0x01, 0x02});
    // One data byte is too few for the number, so field 1 is refused instead of being worked out
    // from half the data.
    BufferRec seqShort(MIDI_KIND_META, {0x00, 0x01});
    BufferRec text(MIDI_KIND_META, {0x01, 'H', 'i', '!'});
    BufferRec copyright(MIDI_KIND_META, {0x02, 'C'});
    BufferRec trackName(MIDI_KIND_META, {0x03, 'P', 'i', 'a', 'n', 'o'});
    BufferRec instrument(MIDI_KIND_META, {0x04, 'x'});
    BufferRec lyric(MIDI_KIND_META, {0x05, 'x'});
    BufferRec marker(MIDI_KIND_META, {0x06, 'x'});
    BufferRec cue(MIDI_KIND_META, {0x07, 'x'});
    BufferRec prefix(MIDI_KIND_META, {0x20, 0x09});
    // The three bytes are 0x07A120 = 500000 microseconds a quarter, and 60000000 / 500000 = 120
    // beats per minute.
    BufferRec tempo(MIDI_KIND_META, {0x51, 0x07, 0xA1, 0x20});
    // 0x051615 is 333333, which gives 180.00018 and is shown as 180.000.
    BufferRec tempo180(MIDI_KIND_META, {0x51, 0x05, 0x16, 0x15});
    BufferRec tempoShort(MIDI_KIND_META, {0x51, 0x07, 0xA1});
    BufferRec smpte(MIDI_KIND_META, {0x54, 1, 2, 3, 4, 5});
    // The second data byte is a power of two: 6 over 2 to the 3rd is 6/8.
    BufferRec sig68(MIDI_KIND_META, {0x58, 6, 3, 24, 8});
    // Power 0 would give a denominator of 1; the text shows 4 in its place.
    BufferRec sig40(MIDI_KIND_META, {0x58, 4, 0, 24, 8});
    // The denominator 2 * 2 = 4 is kept, but the numerator 20 is not accepted and becomes 4.
    BufferRec sig20(MIDI_KIND_META, {0x58, 20, 2, 24, 8});
    // The first data byte is signed: 0xFD is -3, three flats, which with the minor flag is C
    // minor.
    BufferRec keyFlats(MIDI_KIND_META, {0x59, 0xFD, 0x01});
    BufferRec keySharps(MIDI_KIND_META, {0x59, 0x02, 0x00});
    // 0xF9 is -7, the lower end of the range, and gives Cb.
    BufferRec keySeven(MIDI_KIND_META, {0x59, 0xF9, 0x00});
    // Data of an unknown type is shown one byte to a field: fields 1, 2, 4 and 8 stand for data
    // bytes one to four. There are three here, so field 8 is refused, and the next record has a
    // fourth for it.
    BufferRec unknown4(MIDI_KIND_META, {0x21, 10, 11, 12});
    BufferRec unknown5(MIDI_KIND_META, {0x21, 10, 11, 12, 13});
    // Six data bytes are more than the four fields can show one by one, so field 1 stays empty and
    // field 8 lists them all in hexadecimal.
    BufferRec unknown7(MIDI_KIND_META, {0x2F, 1, 2, 3, 4, 5, 6});
    BufferRec unknown1(MIDI_KIND_META, {0x2F});
    // The same bytes as the tempo event under another kind, to show that the formatter looks at
    // the kind before the data.
    BufferRec notMeta(MIDI_KIND_SYSEX, {0x51, 0x07, 0xA1, 0x20});
    BufferRec empty(MIDI_KIND_META, {});
    Formatter f = MidiEventRecord_FormatMetaField;
    std::vector<FieldCase> cases = {
        {f, seq.r, 0, L"Sequence Number", S_OK},
        {f, seq.r, 1, L"258", S_OK},
        {f, seq.r, 1 | E, L"258", S_OK},
        {f, seq.r, 2, L"", S_FALSE},
        {f, seq.r, 0x10, L"Te&xt event:", S_OK},
        {f, seqShort.r, 1, L"", S_FALSE},
        {f, text.r, 0, L"Text Event", S_OK},
        {f, text.r, 8, L"Hi!", S_OK},
        {f, text.r, 8 | E, L"Hi!", S_OK},
        {f, text.r, 1, L"", S_FALSE},
        {f, text.r, 0x10, L"", S_FALSE},
        {f, text.r, 0x80, L"Seq Num", S_OK},
        {f, copyright.r, 0, L"Copyright", S_OK},
        {f, copyright.r, 0x80, L"&Copyright:", S_OK},
        {f, trackName.r, 0, L"Sequence Name", S_OK},
        {f, trackName.r, 8, L"Piano", S_OK},
        {f, trackName.r, 0x80, L"Track Name", S_OK},
        {f, instrument.r, 0, L"Instrument Name", S_OK},
        {f, instrument.r, 0x80, L"Instrument Name", S_OK},
        {f, lyric.r, 0x80, L"Lyric", S_OK},
        {f, marker.r, 0, L"Marker", S_OK},
        {f, cue.r, 0x80, L"Cue Point", S_OK},
        {f, prefix.r, 0, L"Channel Prefix", S_OK},
        {f, prefix.r, 1, L"9", S_OK},
        {f, prefix.r, 0x10, L"Channel &prefix:", S_OK},
        {f, tempo.r, 0, L"Tempo", S_OK},
        {f, tempo.r, 1, L"120.000 BPM", S_OK},
        {f, tempo180.r, 1 | E, L"180.000 BPM", S_OK},
        {f, tempo.r, 0x10, L"Te&mpo:", S_OK},
        {f, tempoShort.r, 1, L"", S_FALSE},
        {f, smpte.r, 0, L"SMPTE Offset", S_OK},
        {f, smpte.r, 1, L"01:02:03.04.05", S_OK},
        {f, smpte.r, 0x10, L"S&MPTE:", S_OK},
        {f, sig68.r, 0, L"Time Signature", S_OK},
        {f, sig68.r, 1, L"6/8", S_OK},
        {f, sig40.r, 1, L"4/4", S_OK},
        {f, sig20.r, 1, L"4/4", S_OK},
        {f, sig68.r, 0x10, L"Ti&me sig:", S_OK},
        {f, keyFlats.r, 0, L"Key Signature", S_OK},
        {f, keyFlats.r, 1, L"C", S_OK},
        {f, keyFlats.r, 2, L"Minor", S_OK},
        {f, keySharps.r, 1, L"D", S_OK},
        {f, keySharps.r, 2, L"Major", S_OK},
        {f, keySeven.r, 1, L"Cb", S_OK},
        {f, keySharps.r, 0x10, L"&Key sig:", S_OK},
        {f, keySharps.r, 0x20, L"&Major/Minor:", S_OK},
        {f, unknown4.r, 0, L"Unknown Meta: 33", S_OK},
        {f, unknown4.r, 1, L"10", S_OK},
        {f, unknown4.r, 3 + 1, L"12", S_OK},
        {f, unknown4.r, 8, L"", S_FALSE},
        {f, unknown5.r, 8, L"13", S_OK},
        {f, unknown7.r, 1, L"", S_FALSE},
        {f, unknown7.r, 8, L"0x01,0x02,0x03,0x04,0x05,0x06", S_OK},
        {f, unknown1.r, 1, L"", S_FALSE},
        {f, unknown7.r, 0x10, L"", S_FALSE},
        {f, notMeta.r, 0, L"", S_FALSE},
        {f, empty.r, 0, L"", S_FALSE},
    };
    RunFieldCases(cases);
}

TEST(MidiText, SequencerSpecific)
{
    // After the type come three bytes that mark a known owner, and the byte after them picks the
    // name. Bytes beyond that do not change the text.
    BufferRec dls(MIDI_KIND_META, {0x7F, 0x00, 0x3D, 0x5A, 0x01, 0x00});
    BufferRec keynote(MIDI_KIND_META, {0x7F, 0x00, 0x3D, 0x5A, 0x03});
    BufferRec attributes(MIDI_KIND_META, {0x7F, 0x00, 0x3D, 0x5A, 0x04});
    BufferRec summary(MIDI_KIND_META, {0x7F, 0x00, 0x3D, 0x5A, 0x05});
    // The owner bytes match but the fourth byte has no name, so it appears in hexadecimal at the
    // end of the text.
    BufferRec undefined(MIDI_KIND_META, {0x7F, 0x00, 0x3D, 0x5A, 0x2A});
    // Other owner bytes lead to a plain list of the data after the type, and caption flag 0x80
    // gives the name of the type.
    BufferRec foreign(MIDI_KIND_META, {0x7F, 0x43, 0x7B, 0x01});
    Formatter f = MidiEventRecord_FormatMetaField;
    // The last row goes through the general data formatter, which has to hand a meta event on and
    // give the same text.
    std::vector<FieldCase> cases = {
        {f, dls.r, 0, L"Sequencer Specific", S_OK},
        {f, dls.r, 8, L"Tovrin 3 DLS File", S_OK},
        {f, keynote.r, 0x80, L"Tovrin 3 Keynote", S_OK},
        {f, attributes.r, 8, L"Tovrin Track Attributes", S_OK},
        {f, summary.r, 8 | E, L"Zelvane Summary Info", S_OK},
        {f, undefined.r, 8, L"Zelvane Undefined 0x2A", S_OK},
        {f, foreign.r, 8, L"0x43,0x7B,0x01", S_OK},
        {f, foreign.r, 0x80, L"Sequencer Specific", S_OK},
        {f, foreign.r, 1, L"", S_FALSE},
        {f, foreign.r, 0x10, L"", S_FALSE},
        {MidiEventRecord_FormatDataField, dls.r, 8, L"Tovrin 3 DLS File", S_OK},
    };
    RunFieldCases(cases);
}

// Bytes that do not make a key signature, a tempo of 0 and huge time-signature powers
// have no division or table to run past.
TEST(MidiText, MetaDataOutsideTheTables)
{
    // As signed bytes these are 8, -8, -128 and 127, all outside -7 to 7. The key name is refused,
    // but major or minor comes from the second byte and is still shown.
    for (BYTE sf : {(BYTE)8, (BYTE)0xF8, (BYTE)0x80, (BYTE)0x7F}) {
        BufferRec key(MIDI_KIND_META, {0x59, sf, 0x00});
        HRESULT hr;
        EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, key.r, 1, &hr), L"") << (int)sf;
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, key.r, 2), L"Major");
    }
    BufferRec zero(MIDI_KIND_META, {0x51, 0, 0, 0});
    // A tempo of 0 is shown as 0 and never used as a divisor.
    EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, zero.r, 1), L"0.000 BPM");
    EXPECT_EQ(MidiText_TempoToBpm(0), 0.0);
    EXPECT_DOUBLE_EQ(MidiText_TempoToBpm(500000), 120.0);
    // The plain quotient is 180.00018, too far from 180 for this comparison, so the function has
    // to round its result.
    EXPECT_DOUBLE_EQ(MidiText_TempoToBpm(333333), 180.0);
    EXPECT_DOUBLE_EQ(MidiText_TempoToBpm(1), 60000000.0);

    // Two to the 30th, 1073741824, is the largest denominator shown. Power 31 no longer fits a
    // signed 32-bit number, so from there on the denominator becomes 4 while the numerator 3
    // stays.
    BufferRec p30(MIDI_KIND_META, {0x58, 3, 30, 24, 8});
    BufferRec p31(MIDI_KIND_META, {0x58, 3, 31, 24, 8});
    BufferRec p255(MIDI_KIND_META, {0x58, 3, 255, 24, 8});
    EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, p30.r, 1), L"3/1073741824");
    EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, p31.r, 1), L"3/4");
    EXPECT_EQ(Fmt(MidiEventRecord_FormatMetaField, p255.r, 1), L"3/4");
}

TEST(MidiText, MetaTextCutToBuffer)
{
    BufferRec text(MIDI_KIND_META, {0x05, 'a', 'b', 'c', 'd', 'e', 'f'});
    WCHAR buf[8];
    wmemset(buf, L'?', 8);
    // The size counts the terminator, so four leaves room for abc. The character just after the
    // allowed part must stay untouched.
    EXPECT_EQ(MidiEventRecord_FormatMetaField(&text.r, buf, 4, 8), S_OK);
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(buf[4], L'?');
    // Only 259 bytes are converted.
    std::vector<BYTE> bytes(400, 'x');
    WCHAR wide[512];
    // The answer is the number of characters without the terminator: 259 from the limit on the
    // input, then 9 from a buffer of ten.
    EXPECT_EQ(MidiText_AnsiToWide(wide, 512, bytes.data(), 400), 259);
    EXPECT_EQ(MidiText_AnsiToWide(wide, 10, bytes.data(), 400), 9);
    // Without source bytes the text is still ended, so the caller never reads the characters left
    // from the call before.
    EXPECT_EQ(MidiText_AnsiToWide(wide, 10, nullptr, 4), 0);
    EXPECT_STREQ(wide, L"");
}

// ---------------------------------------------------------------------------
// Byte lists

TEST(MidiText, HexBytesNeverPassTheBuffer)
{
    BYTE bytes[100];
    for (int i = 0; i < 100; i++)
        bytes[i] = (BYTE)i;
    for (int size = 1; size <= 48; size++) {
        SCOPED_TRACE(size);
        WCHAR buf[64];
        // The buffer is longer than any size tried, so up to 16 characters written too far at size
        // 48, and more at smaller sizes, would destroy a visible mark.
        wmemset(buf, L'#', 64);
        int n = MidiText_FormatHexBytes(buf, size, bytes, 100);
        EXPECT_EQ(n, (int)wcslen(buf));
        // Strictly less, because the terminator needs the last place.
        EXPECT_LT(n, size);
        for (int i = size; i < 64; i++)
            ASSERT_EQ(buf[i], L'#') << "written at " << i;
        std::wstring text(buf);
        // From size 4 on there is room for three dots and the terminator, and a cut list must end
        // with them. Smaller sizes are held to the length rules alone.
        if (size >= 4) {
            ASSERT_GE(text.size(), 3u);
            EXPECT_EQ(text.substr(text.size() - 3), L"...");
        }
    }
    WCHAR buf[32];
    MidiText_FormatHexBytes(buf, 32, bytes, 100);
    // Five bytes take 4 + 4 * 5 = 24 characters and the dots make 27. A sixth byte would bring it
    // to 32, leaving no place for the terminator.
    EXPECT_STREQ(buf, L"0x00,0x01,0x02,0x03,0x04...");

    // A list that fits is written whole, without the ellipsis.
    const BYTE three[3] = {0xAB, 0x00, 0xFF};
    WCHAR exact[15];
    // Three bytes need 4 + 5 + 5 = 14 characters, so 15 places are just enough.
    EXPECT_EQ(MidiText_FormatHexBytes(exact, 15, three, 3), 14);
    EXPECT_STREQ(exact, L"0xAB,0x00,0xFF");
    // With one place less the last byte is dropped whole and replaced by the dots, 9 + 3 = 12
    // characters; a byte is not cut in the middle.
    EXPECT_EQ(MidiText_FormatHexBytes(exact, 14, three, 3), 12);
    EXPECT_STREQ(exact, L"0xAB,0x00...");
    EXPECT_EQ(MidiText_FormatHexBytes(exact, 15, three, 0), 0);
    EXPECT_STREQ(exact, L"");
}

// ---------------------------------------------------------------------------
// Names and helpers

TEST(MidiText, NoteNames)
{
    // The octave is the key divided by 12 and the name comes from the remainder: 127 = 10 * 12 + 7
    // is G10. Where no octave is asked for, key 66 is just F# or Gb.
    struct Case {
        int key;
        BOOL octave, flats;
        const wchar_t *name;
    } cases[] = {
        {60, TRUE, FALSE, L"C5"},  {0, TRUE, FALSE, L"C0"},   {127, TRUE, FALSE, L"G10"},
        {61, TRUE, FALSE, L"C#5"}, {61, TRUE, TRUE, L"Db5"},  {70, TRUE, TRUE, L"Bb5"},
        {11, TRUE, TRUE, L"B0"},   {66, FALSE, FALSE, L"F#"}, {66, FALSE, TRUE, L"Gb"},
    };
    for (const Case &c : cases) {
        WCHAR name[MIDITEXT_NOTENAME_SIZE];
        EXPECT_EQ(MidiText_NoteName(c.key, c.octave, c.flats, name), S_OK);
        EXPECT_STREQ(name, c.name);
    }
    // The buffer starts with other text to show that a key outside 0 to 127 empties it and does
    // not leave the old name standing.
    WCHAR name[MIDITEXT_NOTENAME_SIZE] = L"xx";
    EXPECT_EQ(MidiText_NoteName(128, TRUE, FALSE, name), S_FALSE);
    EXPECT_STREQ(name, L"");
    EXPECT_EQ(MidiText_NoteName(-1, TRUE, FALSE, name), S_FALSE);
    EXPECT_EQ(MidiText_NoteOctave(60), 5);
    EXPECT_EQ(MidiText_NoteOctave(127), 10);
}

TEST(MidiText, ProgramAndVoiceSetNames)
{
    WCHAR text[64];
    EXPECT_EQ(MidiText_FormatProgram(MIDI_VOICESET_GM, 0, text, 64), S_OK);
    EXPECT_STREQ(text, L"Acoustic Grand Piano");
    // Only the low seven bits of the number choose the name in this voice set. The higher bytes
    // added here do not matter, and 128 + 40 below names program 40 in the same way.
    MidiText_FormatProgram(MIDI_VOICESET_GM, 127 + 0x10200, text, 64);
    EXPECT_STREQ(text, L"Gunshot");
    MidiText_FormatProgram(MIDI_VOICESET_GM, 128 + 40, text, 64);
    EXPECT_STREQ(text, L"Violin");
    MidiText_FormatProgram(MIDI_VOICESET_XG, 0x020305, text, 64);
    EXPECT_STREQ(text, L"259:5");   // bank 2 * 128 + 3, program 5
    // The bank bytes are used in full but the program is cut to seven bits, so all ones end in
    // 127. A voice set of 0 shows numbers, as there are no names for it.
    MidiText_FormatProgram(0, 0xFFFFFFFF, text, 64);
    EXPECT_STREQ(text, L"32895:127");   // 255 * 128 + 255

    // An unknown code returns S_FALSE but still fills in a text that can be shown.
    struct Case {
        DWORD code;
        const wchar_t *name;
        HRESULT hr;
    } sets[] = {{MIDI_VOICESET_GM, L"General MIDI Voices", S_OK},
                {MIDI_VOICESET_XG, L"Yamaha XG Voices", S_OK},
                {MIDI_VOICESET_GS, L"Roland GS Voices", S_OK},
                {0x80000004, L"Unknown Voice Set", S_FALSE},
                {0, L"Unknown Voice Set", S_FALSE}};
    for (const Case &c : sets) {
        EXPECT_EQ(MidiText_GetVoiceSetName(c.code, text, 64), c.hr);
        EXPECT_STREQ(text, c.name);
    }
}

// The vocabulary holds all 128 program and controller names, each present.
TEST(MidiText, VocabularyLists)
{
    WCHAR text[64];
    std::vector<std::wstring> programs;
    for (int p = 0; p < 128; p++) {
        MidiText_FormatProgram(MIDI_VOICESET_GM, p, text, 64);
        EXPECT_STRNE(text, L"") << p;
        programs.push_back(text);
    }
    // These three fixed places would reveal a list that is shifted, which the check for different
    // names below cannot see.
    EXPECT_EQ(programs[24], L"Acoustic Guitar (nylon)");
    EXPECT_EQ(programs[73], L"Flute");
    EXPECT_EQ(programs[118], L"Synth Drum");
    // Compares each pair once and so finds a name that stands at two places.
    for (int a = 0; a < 128; a++)
        for (int b = a + 1; b < 128; b++)
            EXPECT_NE(programs[a], programs[b]) << a << " " << b;

    struct Case {
        int controller;
        const wchar_t *name;
    } named[] = {{0, L"Bank MSB"},           {1, L"Modulation MSB"},          {7, L"Main Volume MSB"},
                 {10, L"Pan MSB"},           {32, L"Bank LSB"},               {39, L"Main Volume LSB"},
                 {64, L"Sustain Pedal"},     {98, L"Non-Registered Param LSB"}, {101, L"Registered Param MSB"},
                 {121, L"Reset All Controllers"}, {127, L"Poly Mode On"}};
    for (const Case &c : named) {
        MidiEventRecord r = Rec(MIDI_KIND_CONTROL, (BYTE)c.controller);
        EXPECT_EQ(Fmt(MidiEventRecord_FormatControlField, r, 0), c.name);
    }
    for (int c = 0; c < 128; c++) {
        MidiEventRecord r = Rec(MIDI_KIND_CONTROL, (BYTE)c);
        std::wstring name = Fmt(MidiEventRecord_FormatControlField, r, 0);
        EXPECT_FALSE(name.empty()) << c;
        // Keeps the text from MidiEventRecord_GetLongestNameText true: a longer controller name
        // added to the vocabulary fails here.
        EXPECT_LE(name.size(), wcslen(L"Non-Registered Param LSB")) << c;
    }
}

TEST(MidiText, KindColours)
{
    // A COLORREF holds blue, green and red from high to low, so 0xB88256 is red 0x56, green 0x82
    // and blue 0xB8. Notes have black, the value 0, as a colour of their own.
    struct Case {
        DWORD kind;
        COLORREF colour;
    } cases[] = {
        {MIDI_KIND_NRPN, 0xB88256},         {MIDI_KIND_RPN, 0xB88256},     {MIDI_KIND_PATCH, 0x429600},
        {MIDI_KIND_PROGRAM, 0x429600},      {MIDI_KIND_NOTEOFF, 0},        {MIDI_KIND_NOTE, 0},
        {MIDI_KIND_POLYPRESSURE, 0xB43400}, {MIDI_KIND_CHANPRESSURE, 0xB43400},
        {MIDI_KIND_CONTROL, 0x96580A},      {MIDI_KIND_PITCHBEND, 0x965063}, {MIDI_KIND_SYSEX, 0x5B8700},
        {MIDI_KIND_SYSEXCONT, 0x5B8700},    {MIDI_KIND_META, 0x6051A3},
    };
    for (const Case &c : cases) {
        MidiEventRecord r = Rec(c.kind);
        // The starting value has a top byte other than zero, which none of the table's colours
        // has, so a colour that was not written is noticed.
        COLORREF colour = 0x12345678;
        EXPECT_EQ(MidiEventRecord_GetKindColor(&r, &colour), S_OK);
        EXPECT_EQ(colour, c.colour) << std::hex << c.kind;
    }
    // These kinds also answer S_OK but leave the variable alone, so a caller has to put its
    // default colour there first.
    for (DWORD kind : {(DWORD)MIDI_KIND_NONE, (DWORD)MIDI_KIND_SHORTMSG, (DWORD)MIDI_KIND_MCI,
                       (DWORD)MIDI_KIND_LONGMSG, (DWORD)MIDI_KIND_WAVE, (DWORD)0}) {
        MidiEventRecord r = Rec(kind);
        COLORREF colour = 0x12345678;
        EXPECT_EQ(MidiEventRecord_GetKindColor(&r, &colour), S_OK);
        EXPECT_EQ(colour, 0x12345678u) << std::hex << kind;
    }
}

TEST(MidiText, PositionFormats)
{
    KWPOSFMT f;
    // Filled with a pattern other than zero, so the zeros checked below must have been written by
    // the call.
    memset(&f, 0xCC, sizeof(f));
    MidiPosFmt_Init(&f, 5);
    EXPECT_EQ(f.dwType, 5u);
    EXPECT_EQ(f.dFrameRate, 0.0);
    EXPECT_EQ(f.llOffset, 0);
    EXPECT_EQ(f.dwTicksPerQuarter, 0u);
    // Indexes 1 to 6 are the known rates, and 0 and 7 on either side fall back to type 6 at 30
    // frames. Index 2 also has type 6, so the type alone does not tell the rate.
    struct Case {
        int index;
        DWORD type;
        double rate;
    } cases[] = {{1, 7, 30.0}, {2, 6, 29.97002997}, {3, 8, 29.97002997}, {4, 9, 25.0},
                 {5, 10, 24.0}, {6, 18, 23.976023976}, {0, 6, 30.0}, {7, 6, 30.0}};
    for (const Case &c : cases) {
        memset(&f, 0xCC, sizeof(f));
        MidiPosFmt_FromSmpteRate(&f, c.index);
        EXPECT_EQ(f.dwType, c.type) << c.index;
        EXPECT_DOUBLE_EQ(f.dFrameRate, c.rate) << c.index;
        EXPECT_EQ(f.llOffset, 0);
    }
}

// ---------------------------------------------------------------------------
// Event times

TEST_F(MidiTextPlugIn, EventTimes)
{
    HRESULT hr;
    // SMPTE 30 from absolute time and from ticks (960 ticks a second).
    EXPECT_EQ(Time(0, MIDI_UNIT_TIME, 1, FALSE, FALSE, &hr), L"00:00:00:00");
    EXPECT_EQ(hr, S_OK);
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, and the added half second is 15 of 30
    // frames.
    EXPECT_EQ(Time(3723LL * 10000000 + 5000000, MIDI_UNIT_TIME, 1, FALSE, FALSE, &hr), L"01:02:03:15");
    // 2400 ticks at 960 a second are 2.5 seconds. The short form is asked for but changes nothing
    // in an SMPTE text.
    EXPECT_EQ(Time(960 * 2 + 480, MIDI_UNIT_TICKS, 1, FALSE, TRUE, &hr), L"00:00:02:15");
    EXPECT_EQ(hr, S_OK);
    // Musical time, long and short, counted from 1 or from 0.
    EXPECT_EQ(Time(1920 + 480 * 2 + 7, MIDI_UNIT_TICKS, 2, FALSE, FALSE, &hr), L"2.3.007");
    EXPECT_EQ(hr, S_OK);
    // The short form leaves out the ticks, so 2.3.007 and 2.3.000 would look the same.
    EXPECT_EQ(Time(1920 + 480 * 2 + 7, MIDI_UNIT_TICKS, 2, FALSE, TRUE, &hr), L"2.3");
    // Counting from 0 takes one from the measure and the beat; the ticks count from 0 in either
    // case.
    EXPECT_EQ(Time(1920 + 480 * 2 + 7, MIDI_UNIT_TICKS, 2, TRUE, FALSE, &hr), L"1.2.007");
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 2, TRUE, FALSE, &hr), L"0.0.000");
    // One second is 960 ticks, two beats on from the start, hence beat 3 of measure 1.
    EXPECT_EQ(Time(10000000, MIDI_UNIT_TIME, 2, FALSE, FALSE, &hr), L"1.3.000");
    // Other units and formats write nothing.
    EXPECT_EQ(Time(0, 3, 1, FALSE, FALSE, &hr), L"");
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 3, FALSE, FALSE, &hr), L"");
    EXPECT_EQ(hr, S_FALSE);
    // A failing converter is passed on with no text.
    converter.failWith = E_UNEXPECTED;
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 2, FALSE, FALSE, &hr), L"");
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 1, FALSE, FALSE, &hr), L"");
    EXPECT_EQ(hr, E_UNEXPECTED);
    // Absolute time turns into SMPTE without the converter, so this succeeds while the converter
    // is set to fail.
    EXPECT_EQ(Time(0, MIDI_UNIT_TIME, 1, FALSE, FALSE, &hr), L"00:00:00:00");
    // No converter (not attached): musical time and ticks cannot be shown.
    plugin->m_timeConverter = nullptr;
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 2, FALSE, FALSE, &hr), L"");
    // S_FALSE marks the absence of a converter; a converter that fails has its own error passed on
    // instead.
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(Time(0, MIDI_UNIT_TICKS, 1, FALSE, FALSE, &hr), L"");
    EXPECT_EQ(hr, S_FALSE);
}

// The time text is cut to the caller's buffer, never written past it.
TEST_F(MidiTextPlugIn, EventTimeCutToBuffer)
{
    for (int size = 1; size <= 12; size++) {
        WCHAR buf[16];
        wmemset(buf, L'#', 16);
        EXPECT_EQ(plugin->FormatEventTime(3723LL * 10000000, MIDI_UNIT_TIME, 1, FALSE, buf, size, FALSE), S_OK);
        // The whole text 01:02:03:00 has 11 characters and fits first at size 12. Any smaller size
        // gives one character less than the size.
        EXPECT_EQ((int)wcslen(buf), size - 1 < 11 ? size - 1 : 11);
        for (int i = size; i < 16; i++)
            ASSERT_EQ(buf[i], L'#') << size;
        wmemset(buf, L'#', 16);
        // The musical text 13.1.000 is cut by the same rule. Its result is not checked here, only
        // that nothing is written past the given size.
        plugin->FormatEventTime(1920 * 12, MIDI_UNIT_TICKS, 2, FALSE, buf, size, FALSE);
        for (int i = size; i < 16; i++)
            ASSERT_EQ(buf[i], L'#') << size;
    }
    WCHAR buf[4];
    plugin->FormatEventTime(3723LL * 10000000, MIDI_UNIT_TIME, 1, FALSE, buf, 4, FALSE);
    EXPECT_STREQ(buf, L"01:");
}

// A note's duration shows as zero-based musical time and reads back to the same ticks; a
// start time shows counted from 1 and reads back likewise.
TEST_F(MidiTextPlugIn, TimesReadBack)
{
    // The values lie on both sides of a beat at 480 and of a measure at 1920. The last is 13440 +
    // 1440 + 99 = 14979 ticks, which reads 7.3.099 as a duration.
    for (LONGLONG ticks : {0LL, 1LL, 479LL, 480LL, 510LL, 1919LL, 1920LL, 1920LL * 7 + 480 * 3 + 99}) {
        SCOPED_TRACE(ticks);
        MidiEventRecord note = Rec(MIDI_KIND_NOTE, 60, 100);
        note.length = (DWORD)ticks;
        std::wstring text = Data(note, 8 | E);
        LONG m, b, t;
        ASSERT_EQ(MidiText_ParseMBT(&m, &b, &t, text.c_str(), TRUE), S_OK) << text;
        LONGLONG back;
        // The text of a duration counts from 0 and the converter from 1, so measure and beat go up
        // by one.
        converter.FromMeasures(m + 1, b + 1, t, &back, MIDI_UNIT_TICKS, 0);
        EXPECT_EQ(back, ticks) << text;

        HRESULT hr;
        text = Time(ticks, MIDI_UNIT_TICKS, 2, FALSE, FALSE, &hr);
        // A start time is written and read counting from 1, so the parsed numbers go to the
        // converter as they are.
        ASSERT_EQ(MidiText_ParseMBT(&m, &b, &t, text.c_str(), FALSE), S_OK) << text;
        converter.FromMeasures(m, b, t, &back, MIDI_UNIT_TICKS, 0);
        EXPECT_EQ(back, ticks) << text;
    }
}


// ---------------------------------------------------------------------------
// The grid's in-place editing: the edit text of every field of every kind reads back through
// the field parser to the same record.

class MidiTextCells : public MidiTextPlugIn {
protected:
    void SetUp() override
    {
        // The base class makes the plug-in, so it has to run before the store can be put into it.
        MidiTextPlugIn::SetUp();
        track = store.AddTrack(1);
        block = store.AddBlock(track);
        plugin->m_eventStore = &store;
    }
    void TearDown() override
    {
        // The store is a member of the fixture and the plug-in holds no reference on it, so the
        // pointer is taken away before the base class destroys the plug-in.
        plugin->m_eventStore = nullptr;
        MidiTextPlugIn::TearDown();
    }
    MidiEventLocator Add(const MidiEventRecord &r)
    {
        MidiEventLocator loc = {track, block, store.AddEvent(track, block, r)};
        return loc;
    }
    // A copy of the stored event that owns its buffer (task memory).
    MidiEventRecord Stored(const MidiEventLocator &loc)
    {
        MidiEventRecord r;
        std::vector<BYTE> data;
        EXPECT_TRUE(store.GetEvent(loc, &r, &data));
        if (r.kind & MIDI_KINDS_BUFFER) {
            // The extra byte keeps the request above zero for an event without data; length still
            // gives the true size. The copy is task memory because the parser may free or replace
            // it.
            r.buffer = (BYTE *)CoTaskMemAlloc(data.size() + 1);
            memcpy(r.buffer, data.data(), data.size());
            r.length = (DWORD)data.size();
        }
        return r;
    }
    static void Free(MidiEventRecord &r)
    {
        if ((r.kind & MIDI_KINDS_BUFFER) && r.buffer)
            CoTaskMemFree(r.buffer);
        r.buffer = nullptr;
    }
    // Turns a record into bytes for comparing. Buffer kinds give their buffer; the others give the
    // four data bytes and then the length, lowest byte first, as a note keeps its duration there.
    static std::vector<BYTE> Content(const MidiEventRecord &r)
    {
        if (r.kind & MIDI_KINDS_BUFFER)
            return r.buffer ? std::vector<BYTE>(r.buffer, r.buffer + r.length) : std::vector<BYTE>();
        std::vector<BYTE> v(r.data, r.data + 4);
        for (int i = 0; i < 4; i++)
            v.push_back((BYTE)(r.length >> (8 * i)));
        return v;
    }
    TestEventStore store;
    DWORD track = 0, block = 0;
};

TEST_F(MidiTextCells, EditTextsReadBack)
{
    MidiEventRecord note = Rec(MIDI_KIND_NOTE, 60, 100, 20);
    note.length = 510;
    // 0x061A80 is 400000 microseconds a quarter, which is exactly 150 beats per minute and so
    // loses nothing in the text.
    BufferRec tempo(MIDI_KIND_META, {0x51, 0x06, 0x1A, 0x80});
    BufferRec sig(MIDI_KIND_META, {0x58, 6, 3, 24, 8});
    // The third data byte is 36 instead of 24 and does not show in the text 6/8. Reading that text
    // back must not reset it.
    BufferRec sig36(MIDI_KIND_META, {0x58, 6, 3, 36, 8});
    // 0x07A121 is 500001, shown as 120.000 like 500000. The parser must see that the text has not
    // changed, or it would move the stored tempo by one.
    BufferRec tempoRounded(MIDI_KIND_META, {0x51, 0x07, 0xA1, 0x21});
    BufferRec seq(MIDI_KIND_META, {0x00, 0x00, 0x05});
    BufferRec seq258(MIDI_KIND_META, {0x00, 0x01, 0x02});
    BufferRec prefix(MIDI_KIND_META, {0x20, 0x09});
    BufferRec name(MIDI_KIND_META, {0x03, 'P', 'i', 'a', 'n', 'o'});
    struct Case {
        MidiEventRecord r;
        // A field that is not listed may be refused or may succeed with an empty text; a text that
        // could be edited is a failure.
        std::vector<DWORD> editable;   // fields whose edit text is non-empty
    } cases[] = {
        {Rec(MIDI_KIND_NRPN, 7, 104, 1, 2), {1, 2}},
        {Rec(MIDI_KIND_RPN, 0, 2, 64, 1), {1, 2}},
        {Rec(MIDI_KIND_RPN, 127, 127, 0, 0), {1, 2}},
        {Rec(MIDI_KIND_PATCH, 1, 2, 3), {1, 2, 4}},
        {note, {1, 2, 4, 8}},
        {Rec(MIDI_KIND_POLYPRESSURE, 61, 30), {1, 2}},
        {Rec(MIDI_KIND_POLYPRESSURE, 110, 30), {1, 2}},
        {Rec(MIDI_KIND_CONTROL, 7, 99), {1, 2}},
        {Rec(MIDI_KIND_PROGRAM, 42), {1}},
        {Rec(MIDI_KIND_CHANPRESSURE, 77), {1}},
        {Rec(MIDI_KIND_PITCHBEND, 100, 70), {1}},
        {tempo.r, {1}},
        {sig.r, {1}},
        {sig36.r, {1}},
        {tempoRounded.r, {1}},
        {seq.r, {1}},
        {seq258.r, {1}},
        {prefix.r, {1}},
        {name.r, {8}},
    };
    // In a locale that groups thousands with "." as well as in one that does not.
    for (LCID lcid : {(LCID)KW_LCID_EN_US, (LCID)KW_LCID_DE_DE}) {
        // Where a point groups thousands, 120.000 could be taken for 120000 and a musical time for
        // one long number, so the parser must not follow the user's locale.
        LocaleScope scope(lcid);
        for (const Case &c : cases) {
            MidiEventLocator loc = Add(c.r);
            for (DWORD field : {(DWORD)1, (DWORD)2, (DWORD)4, (DWORD)8}) {
                SCOPED_TRACE(testing::Message() << "locale 0x" << std::hex << lcid << " kind 0x" << c.r.kind
                                                << " field " << field);
                WCHAR text[256];
                HRESULT hr = plugin->GetFieldEditText(&loc, field, text, 256);
                bool editable = std::find(c.editable.begin(), c.editable.end(), field) != c.editable.end();
                if (!editable) {
                    if (hr == S_OK) {
                        EXPECT_STREQ(text, L"");
                    }
                    continue;
                }
                ASSERT_EQ(hr, S_OK);
                ASSERT_STRNE(text, L"");
                SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
                // The parser works on a copy, so the stored event stays as it was for the next
                // field.
                MidiEventRecord r = Stored(loc);
                std::vector<BYTE> before = Content(r);
                HRESULT parsed = plugin->ParseEventField(&r, field, text);
                // S_FALSE tells the caller that the text means the value already there, so there
                // is nothing to write to the store.
                EXPECT_EQ(parsed, S_FALSE);   // nothing changed
                EXPECT_EQ(Content(r), before);
                Free(r);
            }
        }
    }
}

// Text typed into the last column of a tempo or time-signature event does not turn its data
// into text; a text event takes it.
TEST_F(MidiTextCells, MetaTextOnlyForTextTypes)
{
    for (BYTE type : {(BYTE)0x51, (BYTE)0x58, (BYTE)0x00, (BYTE)0x20, (BYTE)0x7F, (BYTE)0x2F}) {
        MetaBuffer meta({type, 1, 2, 3, 4});
        // The data must survive in full: if the text were taken, the bytes after the type would be
        // overwritten and the length would change.
        EXPECT_EQ(plugin->ParseEventField(&meta.r, 8, L"hello"), S_FALSE) << (int)type;
        EXPECT_EQ(meta.r.length, 5u);
        EXPECT_EQ(meta.r.buffer[0], type);
        EXPECT_EQ(meta.r.buffer[1], 1);
    }
    MetaBuffer text({0x06, 'A'});
    EXPECT_EQ(plugin->ParseEventField(&text.r, 8, L"Verse"), S_OK);
    // One type byte and five letters make six; the type stays in front and only the text after it
    // is replaced.
    EXPECT_EQ(text.r.length, 6u);
    // The escape ends before V because that is no hexadecimal digit. A text starting with a letter
    // from A to F would be drawn into it.
    EXPECT_EQ(memcmp(text.r.buffer, "\x06Verse", 6), 0);

    // A meta record without a buffer has no type to read.
    MidiEventRecord empty = Rec(MIDI_KIND_META);
    EXPECT_EQ(plugin->ParseEventField(&empty, 8, L"Verse"), S_FALSE);
    EXPECT_EQ(plugin->ParseEventField(&empty, 1, L"120"), S_FALSE);
    // A refusal must not leave a newly made buffer in the record.
    EXPECT_EQ(empty.buffer, nullptr);
}

TEST_F(MidiTextCells, StartTimeAndDuration)
{
    MidiEventRecord note = Rec(MIDI_KIND_NOTE, 60, 100);
    note.time = 1920 + 480;   // 2.2.000
    note.length = 480;
    // Field 0x100 is the start time, counted from 1: 2.2.000 is 1920 + 480 ticks, which the note
    // already has.
    EXPECT_EQ(plugin->ParseEventField(&note, 0x100, L"2.2.000"), S_FALSE);
    EXPECT_EQ(plugin->ParseEventField(&note, 0x100, L"3.1.10"), S_OK);
    // 3.1.10 is two full measures and ten ticks. The last part is read as a plain number, so 10
    // means the same as 010.
    EXPECT_EQ(note.time, 3840 + 10);
    // Text that cannot be read gives S_FALSE just as an unchanged value does, and the time stays
    // as it was.
    EXPECT_EQ(plugin->ParseEventField(&note, 0x100, L"3.x"), S_FALSE);
    EXPECT_EQ(note.time, 3840 + 10);
    EXPECT_EQ(plugin->ParseEventField(&note, 8, L"0.1.000"), S_FALSE);
    // A duration counts from 0, so 1.0.0 is one whole measure of 1920 ticks.
    EXPECT_EQ(plugin->ParseEventField(&note, 8, L"1.0.0"), S_OK);
    EXPECT_EQ(note.length, 1920u);
    // A flag that stands for no field is turned down without an error.
    EXPECT_EQ(plugin->ParseEventField(&note, 0x200, L"1"), S_FALSE);
}

} // namespace
