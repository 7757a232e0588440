// Typed text read back into MIDI event records: accepted, clamped and unreadable inputs of
// every reader, note names, musical time, meta data and text, and round trips of the texts
// the editor shows.
#include <gtest/gtest.h>

#include <objbase.h>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "tests/kernel/locale_scope.h"

namespace {

// Combined with a field number, this selects the edit form of that field. It can change what a
// number means: on an NRPN record, field 1 takes one number across the first two bytes, while 1 |
// E takes only the first byte.
const DWORD E = MIDITEXT_EDIT;

// Builds a record from its kind and up to four data bytes. Everything is zeroed first, so a meta
// record made here starts with a null buffer and length 0, which the last part of the MetaData
// test depends on.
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

// The signature the field readers share, which lets one table mix several of them. The arguments
// are the record to change, the field number with optional E, and the typed text.
typedef HRESULT (*Reader)(MidiEventRecord *, DWORD, LPCWSTR);

// One reader call on a record: the result and the four bytes afterwards.
struct ReadCase {
    Reader reader;
    MidiEventRecord before;
    DWORD flags;
    const wchar_t *text;
    // S_OK means the record was changed. S_FALSE covers both text that can't be read and text that
    // gives the value already stored, so the bytes must be checked too.
    HRESULT hr;
    // For an S_FALSE case these repeat the bytes of before, which proves that rejected text leaves
    // nothing half written.
    BYTE after[4];
};

// Runs the cases independently: each starts from its own copy of before, so order doesn't matter
// and one failure doesn't disturb the next. The checks are EXPECT, so one run reports every wrong
// byte.
void RunReadCases(const std::vector<ReadCase> &cases)
{
    for (size_t i = 0; i < cases.size(); i++) {
        const ReadCase &c = cases[i];
        // The null check is needed because a std::wstring can't be built from a null pointer. The
        // index and text in the trace identify the failing row, since the line number is the same
        // for all rows.
        SCOPED_TRACE(testing::Message() << "case " << i << " text \"" << testing::PrintToString(std::wstring(c.text ? c.text : L"(null)"))
                                        << "\" flags 0x" << std::hex << c.flags);
        MidiEventRecord r = c.before;
        EXPECT_EQ(c.reader(&r, c.flags, c.text), c.hr);
        EXPECT_EQ(r.data[0], c.after[0]);
        EXPECT_EQ(r.data[1], c.after[1]);
        EXPECT_EQ(r.data[2], c.after[2]);
        EXPECT_EQ(r.data[3], c.after[3]);
        // A reader may change the value of an event but must not turn it into another kind.
        EXPECT_EQ(r.kind, c.before.kind);
    }
}

// ---------------------------------------------------------------------------
// Notes and note names

TEST(MidiTextParse, NoteKey)
{
    Reader f = MidiEventRecord_ParseNoteField;
    // A key is octave * 12 plus the semitone, so E3 is 3 * 12 + 4 = 40 and C5 is 60. Typing either
    // "40" or "E3" over this record is therefore no change.
    MidiEventRecord n = Rec(MIDI_KIND_NOTE, 40, 100, 0);   // E3
    // Keys above 127 are refused, not clamped: G10 is 127 and fits, A10 would be 129. Octave -1
    // gives the same keys as octave 0, so C-1 is 0. H is no note name, so "H5" falls back to its
    // digits and gives key 5. Without an octave, key 40 supplies octave 3: C becomes 36 and F#
    // becomes 42.
    std::vector<ReadCase> cases = {
        {f, n, 1, L"60", S_OK, {60, 100, 0, 0}},
        {f, n, 1 | E, L"60", S_OK, {60, 100, 0, 0}},
        {f, n, 1, L"C5", S_OK, {60, 100, 0, 0}},
        {f, n, 1, L"c5", S_OK, {60, 100, 0, 0}},
        {f, n, 1, L"   C5", S_OK, {60, 100, 0, 0}},
        {f, n, 1, L"C#5", S_OK, {61, 100, 0, 0}},
        {f, n, 1, L"Db5", S_OK, {61, 100, 0, 0}},
        {f, n, 1, L"DB5", S_OK, {61, 100, 0, 0}},
        {f, n, 1, L"bb5", S_OK, {70, 100, 0, 0}},
        {f, n, 1, L"E#5", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"Fb5", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"C9", S_OK, {108, 100, 0, 0}},
        {f, n, 1, L"B9", S_OK, {119, 100, 0, 0}},
        {f, n, 1, L"C13", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"C11", S_OK, {120, 100, 0, 0}},
        {f, n, 1, L"G10", S_OK, {127, 100, 0, 0}},
        {f, n, 1, L"A10", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"C-1", S_OK, {0, 100, 0, 0}},
        {f, n, 1, L"C-0", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"H5", S_OK, {5, 100, 0, 0}},
        {f, n, 1, L"200", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"40", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"E3", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"xyz", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"", S_FALSE, {40, 100, 0, 0}},
        {f, n, 1, L"   ", S_FALSE, {40, 100, 0, 0}},
        // A name without an octave keeps the current key's octave.
        {f, n, 1, L"C", S_OK, {36, 100, 0, 0}},
        {f, n, 1, L"F#", S_OK, {42, 100, 0, 0}},
    };
    RunReadCases(cases);
}

// Velocities, unlike keys, are clamped: 500 becomes 127. Text around the number is skipped, so the
// displayed "On Velocity (90)" reads as 90, but text with no digit keeps the old value. Field 2 is
// the second byte and field 4 the third. Field 8 doesn't take the text given here.
TEST(MidiTextParse, NoteVelocities)
{
    Reader f = MidiEventRecord_ParseNoteField;
    MidiEventRecord n = Rec(MIDI_KIND_NOTE, 60, 100, 20);
    std::vector<ReadCase> cases = {
        {f, n, 2, L"64", S_OK, {60, 64, 20, 0}},
        {f, n, 2 | E, L"On Velocity (90)", S_OK, {60, 90, 20, 0}},
        {f, n, 2, L"500", S_OK, {60, 127, 20, 0}},
        {f, n, 2, L"100", S_FALSE, {60, 100, 20, 0}},
        {f, n, 2, L"velocity", S_FALSE, {60, 100, 20, 0}},
        {f, n, 4, L"0", S_OK, {60, 100, 0, 0}},
        {f, n, 4, L"x7", S_OK, {60, 100, 7, 0}},
        {f, n, 8, L"1.0.0", S_FALSE, {60, 100, 20, 0}},
    };
    RunReadCases(cases);
}

// This reader gets no record, so it has no current octave to fall back on: "C" and "C#" are
// unreadable here, although the note field accepts them. Numbers past 127 are refused, including
// one too large for 32 bits.
TEST(MidiTextParse, NoteNames)
{
    struct Case {
        const wchar_t *text;
        HRESULT hr;
        int key;
    } cases[] = {
        {L"C5", S_OK, 60},    {L"  c#5", S_OK, 61}, {L"Ab0", S_OK, 8},     {L"G10", S_OK, 127},
        {L"B-1", S_OK, 11},   {L"60", S_OK, 60},    {L"0", S_OK, 0},       {L"127", S_OK, 127},
        {L"128", S_FALSE, -1}, {L"200", S_FALSE, -1}, {L"99999999999", S_FALSE, -1},
        {L"C", S_FALSE, -1},  {L"C#", S_FALSE, -1}, {L"E#5", S_FALSE, -1}, {L"A10", S_FALSE, -1},
        {L"C-0", S_FALSE, -1}, {L"C9", S_OK, 108}, {L"C13", S_FALSE, -1}, {L"Cx", S_FALSE, -1},
        {L"", S_FALSE, -1},   {L"  ", S_FALSE, -1}, {L"xyz", S_FALSE, -1}, {nullptr, S_FALSE, -1},
    };
    for (const Case &c : cases) {
        // -1 is no valid key, so finding it after a failed call shows that no key was delivered.
        int key = -1;
        EXPECT_EQ(MidiText_ParseNoteName(&key, c.text), c.hr) << (c.text ? c.text : L"(null)");
        EXPECT_EQ(key, c.key) << (c.text ? c.text : L"(null)");
    }
}

// ---------------------------------------------------------------------------
// The other short kinds

TEST(MidiTextParse, PolyPressure)
{
    Reader f = MidiEventRecord_ParsePolyPressureField;
    // The two fields treat large numbers differently. A key past 127 is refused, since another
    // note would be wrong, while a pressure of 130 is clamped to 127. The pressure field also
    // refuses "12a" and "-5" instead of picking out the digits.
    MidiEventRecord p = Rec(MIDI_KIND_POLYPRESSURE, 60, 30);
    std::vector<ReadCase> cases = {
        {f, p, 1, L"Db5", S_OK, {61, 30, 0, 0}},
        {f, p, 1 | E, L"Bb4", S_OK, {58, 30, 0, 0}},
        {f, p, 1, L"62", S_OK, {62, 30, 0, 0}},
        {f, p, 1, L"C5", S_FALSE, {60, 30, 0, 0}},
        {f, p, 1, L"127", S_OK, {127, 30, 0, 0}},
        // A key typed as digits is bounded like a name.
        {f, p, 1, L"128", S_FALSE, {60, 30, 0, 0}},
        {f, p, 1, L"300", S_FALSE, {60, 30, 0, 0}},
        {f, p, 1, L"E#5", S_FALSE, {60, 30, 0, 0}},
        {f, p, 2, L"100", S_OK, {60, 100, 0, 0}},
        {f, p, 2, L"130", S_OK, {60, 127, 0, 0}},
        {f, p, 2, L"30", S_FALSE, {60, 30, 0, 0}},
        {f, p, 2, L"12a", S_FALSE, {60, 30, 0, 0}},
        {f, p, 2, L"-5", S_FALSE, {60, 30, 0, 0}},
        {f, p, 4, L"5", S_FALSE, {60, 30, 0, 0}},
    };
    RunReadCases(cases);
}

// These readers allow blanks before the digits and nothing else around them: even the trailing
// blank in "12 " makes the text unreadable. Large numbers are clamped to 127. 4294967297 is 2^32 +
// 1, which would turn into 1 if the digits were gathered in 32 bits without an overflow check.
TEST(MidiTextParse, ControlAndChannelPressure)
{
    Reader c = MidiEventRecord_ParseControlField;
    Reader p = MidiEventRecord_ParseChannelPressureField;
    MidiEventRecord cc = Rec(MIDI_KIND_CONTROL, 7, 100);
    // Channel pressure has a single value in the first byte, so field 1 is its only field and
    // field 2 is refused.
    MidiEventRecord cp = Rec(MIDI_KIND_CHANPRESSURE, 50);
    std::vector<ReadCase> cases = {
        {c, cc, 1, L"10", S_OK, {10, 100, 0, 0}},
        {c, cc, 1 | E, L"  11", S_OK, {11, 100, 0, 0}},
        {c, cc, 2, L"64", S_OK, {7, 64, 0, 0}},
        {c, cc, 2, L"130", S_OK, {7, 127, 0, 0}},
        {c, cc, 2, L"100", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 2, L"12a", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 2, L"-5", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 2, L"1,000", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 2, L"4294967297", S_OK, {7, 127, 0, 0}},   // past 32 bits: still the maximum
        {c, cc, 2, L"12 ", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 2, L"", S_FALSE, {7, 100, 0, 0}},
        {c, cc, 4, L"5", S_FALSE, {7, 100, 0, 0}},
        {p, cp, 1, L"60", S_OK, {60, 0, 0, 0}},
        {p, cp, 1 | E, L"999", S_OK, {127, 0, 0, 0}},
        {p, cp, 1, L"50", S_FALSE, {50, 0, 0, 0}},
        {p, cp, 1, L"x", S_FALSE, {50, 0, 0, 0}},
        {p, cp, 2, L"60", S_FALSE, {50, 0, 0, 0}},
    };
    RunReadCases(cases);
}

// The typed bend runs from -8192 to 8191 and is stored with 8192 added, low seven bits first.
// Typing 100 gives 8292 = 64 * 128 + 100, so the bytes are {100, 64}. Typing -1 gives 8191 = 63 *
// 128 + 127, so they are {127, 63}.
TEST(MidiTextParse, PitchBend)
{
    Reader f = MidiEventRecord_ParsePitchBendField;
    // Bytes {0, 64} are the centre, bend 0, so typing "0" here is no change. On bytes {0, 0},
    // which mean -8192, the same text is a change.
    MidiEventRecord pb = Rec(MIDI_KIND_PITCHBEND, 0, 64);
    // Values outside the range are clamped by sign. The inputs around 2^31 and 2^32 would change
    // sign or become 0 if they wrapped in 32 bits: -4294967296 would then look like the centre
    // instead of the minimum. A minus sign counts only before the digits, and a plus sign is
    // refused.
    std::vector<ReadCase> cases = {
        {f, pb, 1, L"-8192", S_OK, {0, 0, 0, 0}},
        {f, pb, 1, L"8191", S_OK, {127, 127, 0, 0}},
        {f, pb, 1, L"9000", S_OK, {127, 127, 0, 0}},
        {f, pb, 1, L"-9000", S_OK, {0, 0, 0, 0}},
        {f, pb, 1, L"2147483648", S_OK, {127, 127, 0, 0}},
        {f, pb, 1, L"4294967296", S_OK, {127, 127, 0, 0}},
        {f, pb, 1, L"-4294967296", S_OK, {0, 0, 0, 0}},
        {f, pb, 1 | E, L"  100", S_OK, {100, 64, 0, 0}},
        {f, pb, 1, L"-1", S_OK, {127, 63, 0, 0}},
        {f, pb, 1, L"0", S_FALSE, {0, 64, 0, 0}},
        {f, Rec(MIDI_KIND_PITCHBEND, 0, 0), 1, L"0", S_OK, {0, 64, 0, 0}},
        {f, pb, 1, L"-", S_FALSE, {0, 64, 0, 0}},
        {f, pb, 1, L"1-", S_FALSE, {0, 64, 0, 0}},
        {f, pb, 1, L"+5", S_FALSE, {0, 64, 0, 0}},
        {f, pb, 1, L"", S_FALSE, {0, 64, 0, 0}},
        {f, pb, 2, L"5", S_FALSE, {0, 64, 0, 0}},
    };
    RunReadCases(cases);
}

// Without E, fields 1 and 2 each span two bytes, high seven bits first: 1000 = 7 * 128 + 104 is
// stored as {7, 104}, and the limit is 16383, or {127, 127}. With E, fields 1, 2, 4 and 8 are the
// four single bytes. A mix such as 3 | E names no single byte and is refused.
TEST(MidiTextParse, PackedParameters)
{
    Reader n = MidiEventRecord_ParseNrpnField;
    Reader r = MidiEventRecord_ParseRpnField;
    // Parameter bytes {1, 2} mean 1 * 128 + 2 = 130, so "130" is no change. A first byte of 0x81
    // also reads as 130, because only its low seven bits count, and the unchanged record keeps its
    // high bit.
    MidiEventRecord nrpn = Rec(MIDI_KIND_NRPN, 1, 2, 3, 4);
    // The value bytes {64, 0} mean 64 * 128 = 8192, so 8193 changes only the last byte.
    MidiEventRecord rpn = Rec(MIDI_KIND_RPN, 0, 1, 64, 0);
    // A typed registered parameter is clamped to 4, but the comparison with the current number
    // comes before that limit. Otherwise confirming an untouched 16383 would rewrite it as 4. When
    // a new number is accepted, both parameter bytes are replaced: 2 typed over {127, 127} gives
    // {0, 2}.
    std::vector<ReadCase> cases = {
        // 14-bit numbers
        {n, nrpn, 1, L"1000", S_OK, {7, 104, 3, 4}},
        {n, nrpn, 1, L"20000", S_OK, {127, 127, 3, 4}},
        {n, nrpn, 1, L"4294967297", S_OK, {127, 127, 3, 4}},
        {n, nrpn, 1, L"130", S_FALSE, {1, 2, 3, 4}},
        {n, nrpn, 2, L"0", S_OK, {1, 2, 0, 0}},
        {n, nrpn, 2, L"1000x", S_FALSE, {1, 2, 3, 4}},
        {n, nrpn, 4, L"5", S_FALSE, {1, 2, 3, 4}},
        {n, Rec(MIDI_KIND_NRPN, 0x81, 2), 1, L"130", S_FALSE, {0x81, 2, 0, 0}},   // same 14-bit value
        // the dialog's four byte fields
        {n, nrpn, 1 | E, L"9", S_OK, {9, 2, 3, 4}},
        {n, nrpn, 2 | E, L"200", S_OK, {1, 127, 3, 4}},
        {n, nrpn, 4 | E, L"10", S_OK, {1, 2, 10, 4}},
        {n, nrpn, 8 | E, L"11", S_OK, {1, 2, 3, 11}},
        {n, nrpn, 8 | E, L"4", S_FALSE, {1, 2, 3, 4}},
        {n, nrpn, 3 | E, L"4", S_FALSE, {1, 2, 3, 4}},
        // registered parameters: 0 to 4
        {r, rpn, 1, L"3", S_OK, {0, 3, 64, 0}},
        {r, rpn, 1, L"9", S_OK, {0, 4, 64, 0}},
        {r, rpn, 1, L"1", S_FALSE, {0, 1, 64, 0}},
        // the number a parameter outside 0 to 4 shows is its own: no change
        {r, Rec(MIDI_KIND_RPN, 0, 5), 1, L"5", S_FALSE, {0, 5, 0, 0}},
        {r, Rec(MIDI_KIND_RPN, 127, 127), 1, L"16383", S_FALSE, {127, 127, 0, 0}},
        {r, Rec(MIDI_KIND_RPN, 127, 127), 1, L"2", S_OK, {0, 2, 0, 0}},
        {r, rpn, 2, L"8193", S_OK, {0, 1, 64, 1}},
        {r, rpn, 2, L"8192", S_FALSE, {0, 1, 64, 0}},
        {r, rpn, 2, L"99999", S_OK, {0, 1, 127, 127}},
        {r, rpn, 4, L"1", S_FALSE, {0, 1, 64, 0}},
        {r, rpn, 1 | E, L"7", S_OK, {4, 1, 64, 0}},
        {r, rpn, 2 | E, L"100", S_OK, {0, 100, 64, 0}},
        {r, rpn, 4 | E, L"9", S_OK, {0, 1, 4, 0}},
        {r, rpn, 8 | E, L"3", S_OK, {0, 1, 64, 3}},
        {r, rpn, 8 | E, L"x", S_FALSE, {0, 1, 64, 0}},
    };
    RunReadCases(cases);
}

// One reader serves two kinds. A patch has three bytes, chosen by fields 1, 2 and 4, while a
// program accepts only field 1. Other kinds are refused even when the field and text would fit. A
// label such as "MSB: " is skipped, and text with no digits keeps the old byte.
TEST(MidiTextParse, PatchAndProgram)
{
    Reader f = MidiEventRecord_ParsePatchField;
    MidiEventRecord patch = Rec(MIDI_KIND_PATCH, 1, 2, 3);
    MidiEventRecord program = Rec(MIDI_KIND_PROGRAM, 5);
    std::vector<ReadCase> cases = {
        {f, patch, 1, L"10", S_OK, {10, 2, 3, 0}},
        {f, patch, 1, L"MSB: 11", S_OK, {11, 2, 3, 0}},
        {f, patch, 2 | E, L"LSB: 12", S_OK, {1, 12, 3, 0}},
        {f, patch, 4, L"200", S_OK, {1, 2, 127, 0}},
        {f, patch, 4, L"3", S_FALSE, {1, 2, 3, 0}},
        {f, patch, 8, L"4", S_FALSE, {1, 2, 3, 0}},
        {f, patch, 1, L"none", S_FALSE, {1, 2, 3, 0}},
        {f, patch, 1, L"", S_FALSE, {1, 2, 3, 0}},
        {f, program, 1, L"42", S_OK, {42, 0, 0, 0}},
        {f, program, 2, L"42", S_FALSE, {5, 0, 0, 0}},
        {f, program, 4, L"42", S_FALSE, {5, 0, 0, 0}},
        {f, Rec(MIDI_KIND_CONTROL, 5), 1, L"42", S_FALSE, {5, 0, 0, 0}},
    };
    RunReadCases(cases);
}

// ---------------------------------------------------------------------------
// Musical time

TEST(MidiTextParse, MeasuresBeatsTicks)
{
    // Measures and beats left out default to 1, ticks to 0, so "3" means 3.1.0. Parts are read
    // from left to right, and a bad part doesn't undo those before it: "3.2.1x" fails, but still
    // delivers measure 3 and beat 2, with ticks back at 0.
    struct Case {
        const wchar_t *text;
        // With FALSE, a typed measure or beat of 0 is raised to 1. With TRUE it stays 0, but a
        // missing beat still becomes 1, so "0" gives 0.1.0.
        BOOL allowZero;
        HRESULT hr;
        LONG m, b, t;
    } cases[] = {
        {L"3.2.120", FALSE, S_OK, 3, 2, 120},
        {L"  3.2.120", FALSE, S_OK, 3, 2, 120},
        {L"3", FALSE, S_OK, 3, 1, 0},
        {L"3.4", FALSE, S_OK, 3, 4, 0},
        {L"0.0.0", FALSE, S_OK, 1, 1, 0},
        {L"0.0.0", TRUE, S_OK, 0, 0, 0},
        {L"0", TRUE, S_OK, 0, 1, 0},
        {L"3.x", FALSE, S_FALSE, 3, 1, 0},
        {L"3.2.1x", FALSE, S_FALSE, 3, 2, 0},
        {L"3.2.", FALSE, S_FALSE, 3, 2, 0},
        {L"x3", FALSE, S_FALSE, 1, 1, 0},
        {L"", FALSE, S_FALSE, 1, 1, 0},
        {nullptr, FALSE, S_FALSE, 1, 1, 0},
        {L"12.3.000", FALSE, S_OK, 12, 3, 0},
        {L"99999999999.1.1", FALSE, S_OK, 0x7FFFFFFF, 1, 1},
    };
    for (const Case &c : cases) {
        // No case expects -5, so these starting values show that all three outputs are written
        // even when the call returns S_FALSE. Callers must check the result and not rely on their
        // old values being kept.
        LONG m = -5, b = -5, t = -5;
        const wchar_t *label = c.text ? c.text : L"(null)";
        EXPECT_EQ(MidiText_ParseMBT(&m, &b, &t, c.text, c.allowZero), c.hr) << label;
        EXPECT_EQ(m, c.m) << label;
        EXPECT_EQ(b, c.b) << label;
        EXPECT_EQ(t, c.t) << label;
    }
    // Each output pointer may be null, so a caller can use the call just to test whether the text
    // is readable.
    EXPECT_EQ(MidiText_ParseMBT(nullptr, nullptr, nullptr, L"1.2.3", FALSE), S_OK);
}

// ---------------------------------------------------------------------------
// Meta data and text

// A meta record whose buffer the test gives in task memory, freed at the end.
struct MetaRec {
    // The record owns its buffer. The first buffer byte is the meta type and the rest is its data,
    // and length counts both.
    MidiEventRecord r;
    explicit MetaRec(std::initializer_list<BYTE> bytes)
    {
        memset(&r, 0, sizeof(r));
        r.kind = MIDI_KIND_META;
        r.length = (DWORD)bytes.size();
        // Task memory is required, because the functions under test may replace this buffer and
        // the destructor frees whatever is there with CoTaskMemFree. Asking for at least one byte
        // keeps the size above zero for an empty list.
        r.buffer = (BYTE *)CoTaskMemAlloc(bytes.size() ? bytes.size() : 1);
        memcpy(r.buffer, bytes.begin(), bytes.size());
    }
    // Frees the buffer the record holds now, which may be one that a reader put there in place of
    // the original.
    ~MetaRec() { CoTaskMemFree(r.buffer); }
    // Returns a copy, so a result stays valid after a later call replaces the buffer.
    std::vector<BYTE> Bytes() const { return std::vector<BYTE>(r.buffer, r.buffer + r.length); }
    // A copied record would share the buffer pointer, and both destructors would free the same
    // memory.
    MetaRec(const MetaRec &) = delete;
};

// A tempo is stored as microseconds per quarter note, 60000000 / BPM, in three bytes with the
// highest first: 120 BPM gives 500000 = 0x07A120. A time signature stores the power of two of its
// denominator, so 6/8 becomes 6, 3. For 6/6 the power is 2, that of 4. A sequence number is two
// bytes, so 258 becomes 0x01, 0x02 and 70000 is clamped to 0xFFFF.
TEST(MidiTextParse, MetaData)
{
    struct Case {
        BYTE type;
        const wchar_t *text;
        HRESULT hr;
        // The whole buffer including the type byte, so a wrong length or a type that was not
        // updated fails as well.
        std::vector<BYTE> bytes;
    } cases[] = {
        {0x51, L"120", S_OK, {0x51, 0x07, 0xA1, 0x20}},
        {0x51, L"120.000 BPM", S_OK, {0x51, 0x07, 0xA1, 0x20}},
        {0x51, L"Tempo: 180", S_OK, {0x51, 0x05, 0x16, 0x15}},
        {0x51, L"20", S_OK, {0x51, 0x16, 0xE3, 0x60}},     // clamped to 40 BPM: 1500000
        {0x51, L"1000", S_OK, {0x51, 0x03, 0x0D, 0x40}},   // clamped to 300 BPM: 200000
        {0x51, L"fast", S_OK, {0x51, 0x16, 0xE3, 0x60}},   // no digit: 0, then 40
        {0x51, L"", S_OK, {0x51, 0x16, 0xE3, 0x60}},
        {0x51, L".x", S_OK, {0x51, 0x07, 0xA1, 0x20}},     // 0 with text after it: the default 120
        {0x58, L"6/8", S_OK, {0x58, 6, 3, 24, 8}},
        {0x58, L" 3 / 4", S_OK, {0x58, 3, 2, 24, 8}},
        {0x58, L"7/16", S_OK, {0x58, 7, 4, 24, 8}},
        {0x58, L"6/6", S_OK, {0x58, 6, 2, 24, 8}},
        {0x58, L"200/2", S_OK, {0x58, 127, 1, 24, 8}},
        {0x58, L"3/3", S_FALSE, {0x58, 4, 2, 24, 8}},
        {0x58, L"4/0", S_FALSE, {0x58, 4, 2, 24, 8}},
        {0x58, L"4", S_FALSE, {0x58, 4, 2, 24, 8}},
        {0x00, L"258", S_OK, {0x00, 0x01, 0x02}},      // the 16-bit number the field shows
        {0x00, L"70000", S_OK, {0x00, 0xFF, 0xFF}},
        {0x00, L"No. 12", S_OK, {0x00, 0x00, 0x0C}},
        {0x20, L"5", S_OK, {0x20, 5}},
        {0x20, L"", S_OK, {0x20, 0}},
        {0x01, L"text", S_FALSE, {0x58, 4, 2, 24, 8}},
        {0x59, L"1", S_FALSE, {0x58, 4, 2, 24, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.type << " " << testing::PrintToString(std::wstring(c.text)));
        // Every case starts from 4/4. Refused rows must show exactly these bytes, and an accepted
        // row of another type must replace the type byte along with the data.
        MetaRec meta({0x58, 4, 2, 24, 8});
        EXPECT_EQ(MidiEventRecord_ParseMetaData(&meta.r, c.type, c.text), c.hr);
        EXPECT_EQ(meta.Bytes(), c.bytes);
    }
    // Not a meta record: its data bytes are no buffer to replace.
    MidiEventRecord control = Rec(MIDI_KIND_CONTROL, 7, 100);
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&control, 0x51, L"120"), S_FALSE);
    EXPECT_EQ(control.data[0], 7);
    // A record without a buffer gets one.
    MidiEventRecord empty = Rec(MIDI_KIND_META);
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&empty, 0x20, L"3"), S_OK);
    // ASSERT is needed here, because the next checks read through the pointer.
    ASSERT_NE(empty.buffer, nullptr);
    EXPECT_EQ(empty.length, 2u);
    EXPECT_EQ(empty.buffer[1], 3);
    // A plain record has no destructor, so the buffer the reader allocated must be freed by hand.
    CoTaskMemFree(empty.buffer);
}

// Text that gives the bytes the record already has leaves it as it was: nothing to write.
TEST(MidiTextParse, MetaUnchanged)
{
    MetaRec tempo({0x51, 0x07, 0xA1, 0x20});
    // Comparing the pointer after the call shows that the buffer was not replaced even by an equal
    // copy, which comparing the bytes alone would miss.
    BYTE *buffer = tempo.r.buffer;
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&tempo.r, 0x51, L"120.000 BPM"), S_FALSE);
    EXPECT_EQ(tempo.r.buffer, buffer);
    EXPECT_EQ(tempo.Bytes(), (std::vector<BYTE>{0x51, 0x07, 0xA1, 0x20}));
    MetaRec seq({0x00, 0x01, 0x02});
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&seq.r, 0x00, L"258"), S_FALSE);
    // The same number under another type is a change.
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&seq.r, 0x20, L"2"), S_OK);
    // The buffer shrinks from three bytes to two with the new type, so length must follow.
    EXPECT_EQ(seq.Bytes(), (std::vector<BYTE>{0x20, 0x02}));

    // A tempo whose rate shows rounded, and a time signature with its own clock bytes, keep
    // their bytes when the text they show comes back; another value is a new buffer.
    MetaRec odd({0x51, 0x07, 0xA1, 0x21});   // 500001 us: "120.000 BPM"
    // 60000000 / 500001 is about 119.9998, which shows as 120.000. Reading that text directly
    // would give 500000, so leaving a cell without typing would shift the tempo by a microsecond.
    // The new text has to be compared with what the record shows.
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&odd.r, 0x51, L"120.000 BPM"), S_FALSE);
    EXPECT_EQ(odd.Bytes(), (std::vector<BYTE>{0x51, 0x07, 0xA1, 0x21}));
    // A difference in the last shown digit counts as an edit: 60000000 / 120.001 is about
    // 499995.8, rounded to 499996.
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&odd.r, 0x51, L"120.001"), S_OK);
    EXPECT_EQ(odd.Bytes(), (std::vector<BYTE>{0x51, 0x07, 0xA1, 0x1C}));   // 499996 us
    MetaRec sig({0x58, 6, 3, 36, 8});
    // The text carries no clock bytes, so the same 6/8 must keep the stored 36. The change to 3/4
    // below builds new data with the default 24.
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&sig.r, 0x58, L"6/8"), S_FALSE);
    EXPECT_EQ(sig.Bytes(), (std::vector<BYTE>{0x58, 6, 3, 36, 8}));
    EXPECT_EQ(MidiEventRecord_ParseMetaData(&sig.r, 0x58, L"3/4"), S_OK);
    EXPECT_EQ(sig.Bytes(), (std::vector<BYTE>{0x58, 3, 2, 24, 8}));

    MetaRec name({0x03, 'B', 'a', 's', 's'});
    buffer = name.r.buffer;
    EXPECT_EQ(MidiEventRecord_SetMetaText(&name.r, 0x03, L"Bass"), S_FALSE);
    EXPECT_EQ(name.r.buffer, buffer);
    // The same text under another type is a change, since the type byte is part of the data.
    EXPECT_EQ(MidiEventRecord_SetMetaText(&name.r, 0x01, L"Bass"), S_OK);
    EXPECT_EQ(name.Bytes(), (std::vector<BYTE>{0x01, 'B', 'a', 's', 's'}));
}

TEST(MidiTextParse, MetaText)
{
    MetaRec meta({0x03, 'o', 'l', 'd'});
    EXPECT_EQ(MidiEventRecord_SetMetaText(&meta.r, 0x03, L"Bass"), S_OK);
    EXPECT_EQ(meta.Bytes(), (std::vector<BYTE>{0x03, 'B', 'a', 's', 's'}));
    EXPECT_EQ(MidiEventRecord_SetMetaText(&meta.r, 0x05, L"la"), S_OK);
    EXPECT_EQ(meta.Bytes(), (std::vector<BYTE>{0x05, 'l', 'a'}));
    // An empty or null text doesn't clear the event: the old text stays and nothing is reported as
    // changed.
    EXPECT_EQ(MidiEventRecord_SetMetaText(&meta.r, 0x05, L""), S_FALSE);
    EXPECT_EQ(MidiEventRecord_SetMetaText(&meta.r, 0x05, nullptr), S_FALSE);
    EXPECT_EQ(meta.Bytes(), (std::vector<BYTE>{0x05, 'l', 'a'}));

    std::wstring longText(300, L'z');
    EXPECT_EQ(MidiEventRecord_SetMetaText(&meta.r, 0x01, longText.c_str()), S_OK);
    // New text is cut to 255 bytes, and the type byte in front makes the length 256.
    EXPECT_EQ(meta.r.length, 256u);
    EXPECT_EQ(meta.r.buffer[0], 0x01);
    EXPECT_EQ(meta.r.buffer[255], 'z');

    // A text longer than 255 bytes that comes back cut from its own cell keeps the whole text.
    std::vector<BYTE> lyric(301, 'z');
    lyric[0] = 0x05;
    MetaRec longLyric({0x05});
    // The constructor takes only a written-out list, so the long buffer is put in by hand. The
    // first one must be freed before its pointer is overwritten; the destructor then frees the
    // replacement.
    CoTaskMemFree(longLyric.r.buffer);
    longLyric.r.buffer = (BYTE *)CoTaskMemAlloc(lyric.size());
    memcpy(longLyric.r.buffer, lyric.data(), lyric.size());
    longLyric.r.length = (DWORD)lyric.size();
    // The typed text is cut to 255 bytes, which match the first 255 of the 300 stored ones, so it
    // counts as unchanged and the tail survives.
    EXPECT_EQ(MidiEventRecord_SetMetaText(&longLyric.r, 0x05, longText.c_str()), S_FALSE);
    EXPECT_EQ(longLyric.Bytes(), lyric);
    // Text that differs within the first 255 bytes is a real edit. It replaces the whole lyric,
    // including the part past the limit.
    EXPECT_EQ(MidiEventRecord_SetMetaText(&longLyric.r, 0x05, std::wstring(300, L'y').c_str()), S_OK);
    EXPECT_EQ(longLyric.r.length, 256u);

    MidiEventRecord control = Rec(MIDI_KIND_CONTROL, 7, 100);
    EXPECT_EQ(MidiEventRecord_SetMetaText(&control, 0x01, L"text"), S_FALSE);
    EXPECT_EQ(control.data[0], 7);
}

// ---------------------------------------------------------------------------
// Small readers

TEST(MidiTextParse, SmallReaders)
{
    // This helper returns 0 both for a typed zero and for text without digits. A caller that must
    // keep the old value in the second case has to look for a digit itself.
    EXPECT_EQ(MidiText_ParseByteAfterJunk(L"abc 42 x"), 42);
    EXPECT_EQ(MidiText_ParseByteAfterJunk(L"300"), 127);
    EXPECT_EQ(MidiText_ParseByteAfterJunk(L"none"), 0);
    EXPECT_EQ(MidiText_ParseByteAfterJunk(nullptr), 0);
    EXPECT_DOUBLE_EQ(MidiText_ParseDoubleAfterJunk(L"BPM 97.5", 40, 300), 97.5);
    // A decimal point may start the number, so skipping must stop at "." as well as at a digit;
    // stopping only at digits would give 5.
    EXPECT_DOUBLE_EQ(MidiText_ParseDoubleAfterJunk(L"x.5", 0, 300), 0.5);
    EXPECT_DOUBLE_EQ(MidiText_ParseDoubleAfterJunk(L"999", 40, 300), 300.0);
    // The second argument is returned when no number can be read, here 7.
    EXPECT_DOUBLE_EQ(MidiText_ParseDouble(L"q", 7.0, 0, 10), 7.0);
    EXPECT_STREQ(MidiText_SkipBlanks(L"   a b"), L"a b");
    EXPECT_STREQ(MidiText_SkipChar(L"ab"), L"b");
    // At the end of the text the pointer must stay on the terminator; stepping past it would read
    // outside the string.
    EXPECT_STREQ(MidiText_SkipChar(L""), L"");
    WCHAR text[] = L"c#5 bb";
    EXPECT_STREQ(MidiText_ToUpper(text), L"C#5 BB");
}

// ---------------------------------------------------------------------------
// Round trips: the text a field shows reads back into another record as the same bytes.

typedef HRESULT (*Formatter)(const MidiEventRecord *, LPWSTR, int, DWORD);

// Formats source once and reads the text twice: into a copy, which must report no change, and into
// other, which must become equal to source. For that, other has to differ from source in the
// tested field and match it in the remaining bytes. The flags are separate because some readers
// take the edit text under the plain field number.
void ExpectRoundTrip(Formatter format, Reader read, const MidiEventRecord &source, DWORD formatFlags, DWORD readFlags,
                     const MidiEventRecord &other)
{
    WCHAR text[300];
    // A failed ASSERT leaves only this helper, so the remaining round trips still run.
    ASSERT_EQ(format(&source, text, 300, formatFlags), S_OK);
    SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(text)));
    MidiEventRecord same = source;
    EXPECT_EQ(read(&same, readFlags, text), S_FALSE);   // nothing to change
    MidiEventRecord target = other;
    EXPECT_EQ(read(&target, readFlags, text), S_OK);
    // All four bytes are compared, so a reader that spills into a neighbouring field fails here.
    EXPECT_EQ(memcmp(target.data, source.data, 4), 0);
}

TEST(MidiTextParse, ShortKindRoundTrips)
{
    // Every field in both forms: display text and edit form.
    for (DWORD edit : {(DWORD)0, E}) {
        SCOPED_TRACE(edit);
        for (int key = 0; key < 128; key++) {
            MidiEventRecord note = Rec(MIDI_KIND_NOTE, (BYTE)key, 100, 0);
            // The target key is 64, or 65 when 64 is being tested, so the second read always has
            // something to change.
            ExpectRoundTrip(MidiEventRecord_FormatNoteField, MidiEventRecord_ParseNoteField, note, 1 | edit, 1 | edit,
                            Rec(MIDI_KIND_NOTE, key == 64 ? 65 : 64, 100, 0));
            MidiEventRecord poly = Rec(MIDI_KIND_POLYPRESSURE, (BYTE)key, 5);
            ExpectRoundTrip(MidiEventRecord_FormatPolyPressureField, MidiEventRecord_ParsePolyPressureField, poly,
                            1 | edit, 1 | edit, Rec(MIDI_KIND_POLYPRESSURE, key == 64 ? 65 : 64, 5));
        }
        for (int v : {0, 1, 64, 127}) {
            // o must differ from the tested value, or the read into the other record would return
            // S_FALSE. The check keeps that true if 9 joins the list.
            BYTE o = v == 9 ? 10 : 9;
            // "On Velocity (0)": a 0 followed by text reads as the current value, so velocity 0
            // comes back only from the edit form.
            if (edit || v != 0) {
                ExpectRoundTrip(MidiEventRecord_FormatNoteField, MidiEventRecord_ParseNoteField,
                                Rec(MIDI_KIND_NOTE, 60, (BYTE)v, 3), 2 | edit, 2 | edit, Rec(MIDI_KIND_NOTE, 60, o, 3));
                ExpectRoundTrip(MidiEventRecord_FormatNoteField, MidiEventRecord_ParseNoteField,
                                Rec(MIDI_KIND_NOTE, 60, 3, (BYTE)v), 4 | edit, 4 | edit, Rec(MIDI_KIND_NOTE, 60, 3, o));
            }
            ExpectRoundTrip(MidiEventRecord_FormatPolyPressureField, MidiEventRecord_ParsePolyPressureField,
                            Rec(MIDI_KIND_POLYPRESSURE, 60, (BYTE)v), 2 | edit, 2 | edit,
                            Rec(MIDI_KIND_POLYPRESSURE, 60, o));
            ExpectRoundTrip(MidiEventRecord_FormatControlField, MidiEventRecord_ParseControlField,
                            Rec(MIDI_KIND_CONTROL, (BYTE)v, 3), 1 | edit, 1 | edit, Rec(MIDI_KIND_CONTROL, o, 3));
            ExpectRoundTrip(MidiEventRecord_FormatControlField, MidiEventRecord_ParseControlField,
                            Rec(MIDI_KIND_CONTROL, 3, (BYTE)v), 2 | edit, 2 | edit, Rec(MIDI_KIND_CONTROL, 3, o));
            // The edit text is read with plain field 1, as is done for the RPN and NRPN numbers
            // below.
            ExpectRoundTrip(MidiEventRecord_FormatChannelPressureField, MidiEventRecord_ParseChannelPressureField,
                            Rec(MIDI_KIND_CHANPRESSURE, (BYTE)v), 1 | edit, 1, Rec(MIDI_KIND_CHANPRESSURE, o));
            for (DWORD field : {(DWORD)1, (DWORD)2, (DWORD)4})
                ExpectRoundTrip(MidiEventRecord_FormatPatchField, MidiEventRecord_ParsePatchField,
                                Rec(MIDI_KIND_PATCH, field == 1 ? (BYTE)v : 0, field == 2 ? (BYTE)v : 0,
                                    field == 4 ? (BYTE)v : 0),
                                field | edit, field | edit,
                                Rec(MIDI_KIND_PATCH, field == 1 ? o : 0, field == 2 ? o : 0, field == 4 ? o : 0));
        }
        for (int bend : {-8192, -1, 0, 1, 100, 8191}) {
            // Adding 8192 gives the stored number: bend 100 is 8292, split into 100 and 64. The
            // target bytes {5, 5} mean 645 - 8192 = -7547, which is none of the listed bends.
            int stored = bend + 8192;
            MidiEventRecord pb = Rec(MIDI_KIND_PITCHBEND, (BYTE)(stored & 127), (BYTE)(stored >> 7));
            ExpectRoundTrip(MidiEventRecord_FormatPitchBendField, MidiEventRecord_ParsePitchBendField, pb, 1 | edit,
                            1 | edit, Rec(MIDI_KIND_PITCHBEND, 5, 5));
        }
        // 127 and 128 lie on either side of the carry into the high byte: {0, 127} and {1, 0}. The
        // target {1, 1} is 129, which must stay out of this list.
        for (int number : {0, 1, 127, 128, 1000, 16383}) {
            BYTE msb = (BYTE)(number / 128), lsb = (BYTE)(number & 127);
            // Reading with 2 | edit would address one byte, so the complete 14-bit number is read
            // with plain field 2 in both passes.
            ExpectRoundTrip(MidiEventRecord_FormatRpnField, MidiEventRecord_ParseRpnField,
                            Rec(MIDI_KIND_RPN, 0, 2, msb, lsb), 2 | edit, 2, Rec(MIDI_KIND_RPN, 0, 2, 1, 1));
            ExpectRoundTrip(MidiEventRecord_FormatNrpnField, MidiEventRecord_ParseNrpnField,
                            Rec(MIDI_KIND_NRPN, msb, lsb, 0, 0), 1 | edit, 1, Rec(MIDI_KIND_NRPN, 1, 1, 0, 0));
            ExpectRoundTrip(MidiEventRecord_FormatNrpnField, MidiEventRecord_ParseNrpnField,
                            Rec(MIDI_KIND_NRPN, 0, 0, msb, lsb), 2 | edit, 2, Rec(MIDI_KIND_NRPN, 0, 0, 1, 1));
        }
        // 0 to 4 is the whole range the plain field accepts for a newly typed parameter; a higher
        // one would be clamped and not come back.
        for (int parameter = 0; parameter <= 4; parameter++)
            ExpectRoundTrip(MidiEventRecord_FormatRpnField, MidiEventRecord_ParseRpnField,
                            Rec(MIDI_KIND_RPN, 0, (BYTE)parameter, 3, 3), 1 | edit, 1,
                            Rec(MIDI_KIND_RPN, 0, parameter == 2 ? 3 : 2, 3, 3));
    }
}

TEST(MidiTextParse, MetaRoundTrips)
{
    struct Case {
        std::initializer_list<BYTE> bytes;
    } cases[] = {
        {{0x51, 0x07, 0xA1, 0x20}},   // 120
        {{0x51, 0x05, 0x16, 0x15}},   // 180
        {{0x51, 0x0F, 0x42, 0x40}},   // 60
        {{0x51, 0x06, 0x1A, 0x80}},   // 150
        {{0x51, 0x16, 0xE3, 0x60}},   // 40
        {{0x51, 0x03, 0x0D, 0x40}},   // 300
        {{0x58, 6, 3, 24, 8}},
        {{0x58, 4, 2, 24, 8}},
        {{0x58, 3, 1, 24, 8}},
        {{0x58, 12, 4, 24, 8}},
        {{0x00, 0x00, 0x05}},
        {{0x00, 0x00, 0x7F}},
        {{0x00, 0x01, 0x02}},
        {{0x00, 0xFF, 0xFF}},
        {{0x20, 0x00}},
        {{0x20, 0x0F}},
    };
    for (const Case &c : cases) {
        MetaRec source(c.bytes);
        WCHAR text[300];
        for (DWORD flags : {(DWORD)1, 1 | E}) {
            ASSERT_EQ(MidiEventRecord_FormatMetaField(&source.r, text, 300, flags), S_OK);
            SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
            // The target has the source's type but zeroed data and a fixed length of five. For
            // {0x20, 0x00} only the length differs, and that must still count as a change.
            MetaRec target({source.r.buffer[0], 0, 0, 0, 0});
            EXPECT_EQ(MidiEventRecord_ParseMetaData(&target.r, source.r.buffer[0], text), S_OK);
            EXPECT_EQ(target.Bytes(), source.Bytes());
        }
    }
    // Types 1 to 7 carry text. It goes through the separate text setter, and the field 8 edit form
    // has to yield the bare text, because any label in it would be stored as well.
    for (BYTE type = 1; type <= 7; type++) {
        MetaRec source({type, 'T', 'r', 'a', 'c', 'k', ' ', '1'});
        WCHAR text[300];
        ASSERT_EQ(MidiEventRecord_FormatMetaField(&source.r, text, 300, 8 | E), S_OK);
        MetaRec target({type, 'x'});
        EXPECT_EQ(MidiEventRecord_SetMetaText(&target.r, type, text), S_OK);
        EXPECT_EQ(target.Bytes(), source.Bytes());
    }
}

// The tempo cell shows its rate with a "." in every locale: that text reads back to the same
// tempo even where "." groups thousands, and the locale's own decimal separator reads too.
TEST(MidiTextParse, TempoCellInEveryLocale)
{
    struct Case {
        LCID lcid;
        const wchar_t *typed;   // a rate as the user of that locale types it
    } locales[] = {{KW_LCID_EN_US, L"97.5"}, {KW_LCID_DE_DE, L"97,5"}};
    for (const Case &l : locales) {
        // The locale has to be set before both the formatting and the reading below, so that each
        // runs under it.
        LocaleScope scope(l.lcid);
        SCOPED_TRACE(testing::Message() << "locale 0x" << std::hex << l.lcid);
        for (std::initializer_list<BYTE> bytes : {std::initializer_list<BYTE>{0x51, 0x07, 0xA1, 0x20},    // 120
                                                  std::initializer_list<BYTE>{0x51, 0x06, 0x1A, 0x80},    // 150
                                                  std::initializer_list<BYTE>{0x51, 0x16, 0xE3, 0x60},    // 40
                                                  std::initializer_list<BYTE>{0x51, 0x03, 0x0D, 0x40}}) { // 300
            MetaRec source(bytes);
            WCHAR text[64];
            ASSERT_EQ(MidiEventRecord_FormatMetaField(&source.r, text, 64, 1 | E), S_OK);
            SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
            MetaRec target({0x51, 0, 0, 1});
            // If "." were taken as a thousands separator, "120.000" would become 120000 and be
            // clamped to 300 BPM, giving 200000 microseconds instead of 500000.
            EXPECT_EQ(MidiEventRecord_ParseMetaData(&target.r, 0x51, text), S_OK);
            EXPECT_EQ(target.Bytes(), source.Bytes());
        }
        MetaRec typed({0x51, 0, 0, 1});
        EXPECT_EQ(MidiEventRecord_ParseMetaData(&typed.r, 0x51, l.typed), S_OK);
        // 60000000 / 97.5 is about 615384.6, so this also shows that the rate is rounded to the
        // nearest microsecond and not cut off. Losing the decimal separator would give 975,
        // clamped to 300 BPM.
        EXPECT_EQ(typed.Bytes(), (std::vector<BYTE>{0x51, 0x09, 0x63, 0xD9}));   // 615385 us
    }
}

} // namespace
