// Bad text for every text reader a host or a user feeds: time texts of all types, numbers and
// SMPTE labels through the real module, the MIDI field readers through the framework. Each text
// ends right before an inaccessible page; results must stay inside what the reader promises.
#include <gtest/gtest.h>

#include <math.h>
#include <objbase.h>

#include "framework/framework.h"
#include "fuzz_support.h"
#include "kernel/kernel.h"

using namespace fuzz;

namespace {

// Feeds mutated texts to the time, number, SMPTE and MIDI field readers and checks the results
// against the limits each reader has to keep. A round mutates a valid text, places it so that its
// terminator touches the guard page, records it with SetCurrent, and hands that one placed text to
// a group of readers in turn. A read past the terminator faults; an end position, range or return
// code outside the limits fails an assertion. kMaxText caps the mutations and, with one more
// character for the terminator, sizes the guarded buffers.
const size_t kMaxText = 70000;

// A text's end position lies inside the text, terminator included.
bool EndInside(LPCWSTR text, LPCWSTR end)
{
    // The terminator's own address is still allowed. A null end fails the first comparison, so a
    // reader that leaves a null end unset is caught.
    return end >= text && end <= text + wcslen(text);
}

double RandomRate(Rng &rng)
{
    // Zero, negative, tiny and huge rates sit beside the real ones, because rates are natural
    // divisors and factors.
    static const double kRates[] = {0.0, 1.0, 23.976, 24.0, 25.0, 29.97, 30.0, 75.0, 120.0, 1e-9, 1e300, -30.0};
    switch (rng.Below(3)) {
    case 0:
        return kRates[rng.Below(sizeof kRates / sizeof kRates[0])];
    case 1:
        return rng.OneIn(8) ? NAN : (double)rng.Below(100000) / 7.0;
    default:
        // Indexes 3 to 7, the ordinary rates from 24.0 to 75.0, so that a good share of rounds
        // gets past any check of the rate.
        return kRates[3 + rng.Below(5)];
    }
}

KWPOSFMT RandomFormat(Rng &rng)
{
    // Fields are mostly plausible and now and then any bit pattern, so that one bad field meets
    // otherwise good ones. The draws come in a fixed order; moving one changes what a given seed
    // produces.
    KWPOSFMT f = {};
    f.dwType = rng.OneIn(20) ? (DWORD)rng.Next() : rng.Below(20);
    f.dwSampleRate = rng.OneIn(6) ? (DWORD)rng.Next() : 44100;
    f.dFrameRate = RandomRate(rng);
    f.dTempo = RandomRate(rng);
    f.llOffset = rng.OneIn(4) ? (LONGLONG)rng.Next() : 0;
    // The cast keeps the low 16 bits of the draw, so 0 is among the possible units.
    f.wBeatUnit = (WORD)(rng.OneIn(5) ? rng.Next() : 4);
    f.wBeatsPerMeasure = (WORD)(rng.OneIn(5) ? rng.Next() : 4);
    f.dwTicksPerQuarter = rng.OneIn(5) ? (DWORD)rng.Next() : 960;
    return f;
}

} // namespace

TEST(Fuzz, TimeTexts)
{
    auto format = KW_FUZZ_EXPORT(KwNanoTimeToTextEx);
    auto parse = KW_FUZZ_EXPORT(KwTextToNanoTimeToken2);
    auto mbt = KW_FUZZ_EXPORT(KwTextToMeasuresBeatsTicks);
    auto clock = KW_FUZZ_EXPORT(KwTextToTimeToken);
    auto hmsf = KW_FUZZ_EXPORT(KwTextToHMSFToken);
    auto music = KW_FUZZ_EXPORT(KwTextToMusicTimeToken);
    auto feet = KW_FUZZ_EXPORT(KwTextToFeetAndFramesToken);
    ASSERT_TRUE(format && parse && mbt && clock && hmsf && music && feet);
    Rng rng(SeedFor("time texts"));
    GuardedBuffer buffer((kMaxText + 1) * sizeof(WCHAR));
    Figures figures("time texts");
    for (int round = 0; round < Rounds(); ++round) {
        KWPOSFMT f = RandomFormat(rng);
        // A valid text of the type, printed by the module, is the starting point.
        KWPOSFMT printer = f;
        // The printed type is drawn apart from f's type, so a text of one type is often read as
        // another.
        printer.dwType = rng.Below(19);
        WCHAR printed[512];
        // The shift spreads the times over all magnitudes: a shift of 60 leaves 0 to 15, while a
        // shift of 0 can give a negative time.
        format(printed, &printer, (LONGLONG)(rng.Next() >> rng.Below(64)), rng.Below(4));
        std::wstring text = MutateText(rng, printed, kMaxText);
        LPCWSTR t = buffer.PlaceText(text);
        SetCurrent("time texts", round, t, text.size() * sizeof(WCHAR));

        const DWORD flags = rng.Below(8);
        LONGLONG lo = (LONGLONG)rng.Next(), hi = (LONGLONG)rng.Next();
        // The limits must be in order, or no result could satisfy the clamp check below.
        if (lo > hi)
            std::swap(lo, hi);
        LPCWSTR end = nullptr;
        LONGLONG v = parse(t, &f, (LONGLONG)rng.Next(), lo, hi, flags, &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        // The fallback value passed to parse is random and can lie outside lo .. hi, so with this
        // flag it has to be held to the limits as well.
        if (flags & KWPOSFMT_F_CLAMP) {
            ASSERT_TRUE(v >= lo && v <= hi) << round;
        }
        LONGLONG m = 0, b = 0, k = 0;
        mbt(t, &f, rng.Below(2), (LONG)rng.Next(), &m, &b, &k);
        // Cleared before each following reader that reports an end, so that the previous reader's
        // position cannot pass for its own.
        end = nullptr;
        clock(t, &f, rng.Below(2), &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        end = nullptr;
        hmsf(t, &f, rng.Below(2), &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        // These two report no end here; the run only shows that they stay inside the text.
        music(t, &f, rng.Below(4), nullptr);
        feet(t, &f, rng.Below(2));
        figures.Count();
    }
    // The buffer goes away with this scope, so the fault report must stop referring to it.
    ClearCurrent();
}

TEST(Fuzz, Numbers)
{
    auto dword = KW_FUZZ_EXPORT(KwTextToDWordToken);
    auto dwordEx = KW_FUZZ_EXPORT(KwTextToDWordTokenEx);
    auto qword = KW_FUZZ_EXPORT(KwTextToDWordLongToken);
    auto longEx = KW_FUZZ_EXPORT(KwTextToLongTokenEx);
    auto llong = KW_FUZZ_EXPORT(KwTextToLongLongToken);
    auto llongEx = KW_FUZZ_EXPORT(KwTextToLongLongTokenEx);
    auto hex = KW_FUZZ_EXPORT(KwHexToDWordLongToken);
    auto dbl = KW_FUZZ_EXPORT(KwTextToDoubleToken);
    auto dblEx = KW_FUZZ_EXPORT(KwTextToDoubleTokenEx);
    ASSERT_TRUE(dword && dwordEx && qword && longEx && llong && llongEx && hex && dbl && dblEx);
    // The long values are the largest unsigned 32-bit and 64-bit numbers and the smallest signed
    // 64-bit one, so that a single added digit overflows. The others bring both grouping styles,
    // signs, exponents and a hex prefix.
    static const wchar_t *const kSeeds[] = {L"0", L"-1", L"1,234,567", L"1.234.567,89", L"4294967295",
                                            L"18446744073709551615", L"-9223372036854775808", L"  +12.5e3",
                                            L"0x1F", L"1e308", L"-.5", L"12 345"};
    Rng rng(SeedFor("numbers"));
    GuardedBuffer buffer((kMaxText + 1) * sizeof(WCHAR));
    Figures figures("numbers");
    for (int round = 0; round < Rounds(); ++round) {
        std::wstring text = MutateText(rng, kSeeds[rng.Below(sizeof kSeeds / sizeof kSeeds[0])], kMaxText);
        LPCWSTR t = buffer.PlaceText(text);
        SetCurrent("numbers", round, t, text.size() * sizeof(WCHAR));
        LPCWSTR end = nullptr;
        dword(t, &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        DWORD dlo = (DWORD)rng.Next(), dhi = (DWORD)rng.Next();
        if (dlo > dhi)
            std::swap(dlo, dhi);
        // The fallback is random too, so it also has to come back inside dlo .. dhi.
        DWORD d = dwordEx(t, (DWORD)rng.Next(), dlo, dhi, &end);
        ASSERT_TRUE(d >= dlo && d <= dhi && EndInside(t, end)) << round;
        qword(t, &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        LONG l = longEx(t, 0, -100, 100, &end);
        ASSERT_TRUE(l >= -100 && l <= 100 && EndInside(t, end)) << round;
        llong(t, &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        // The limits are 1,099,511,627,776 either way, past what 32 bits hold, so a result cut to
        // 32 bits on the way would not be a mere detail of the type.
        LONGLONG ll = llongEx(t, 5, -(1LL << 40), 1LL << 40, &end);
        ASSERT_TRUE(ll >= -(1LL << 40) && ll <= (1LL << 40) && EndInside(t, end)) << round;
        hex(t, &end);
        ASSERT_TRUE(EndInside(t, end)) << round;
        dbl(t, &end, rng.Below(2));
        ASSERT_TRUE(EndInside(t, end)) << round;
        double x = dblEx(t, 0.5, -1e6, 1e6, &end, rng.Below(2));
        // A NaN result fails here as well, since its comparisons are false.
        ASSERT_TRUE(x >= -1e6 && x <= 1e6 && EndInside(t, end)) << round;
        figures.Count();
    }
    ClearCurrent();
}

TEST(Fuzz, SmpteLabels)
{
    auto read = KW_FUZZ_EXPORT(KWSMPTE_TextToSMPTE);
    auto toNanos = KW_FUZZ_EXPORT(KWSMPTE_SMPTEToNanos);
    ASSERT_TRUE(read && toNanos);
    static const wchar_t *const kSeeds[] = {L"00:00:00:00", L"23:59:59:29", L"01:02:03;04", L"1:2", L"12345678",
                                            L"00:01:00;02", L"99:99:99:99"};
    Rng rng(SeedFor("smpte"));
    GuardedBuffer buffer((kMaxText + 1) * sizeof(WCHAR));
    Figures figures("SMPTE labels");
    for (int round = 0; round < Rounds(); ++round) {
        std::wstring text = MutateText(rng, kSeeds[rng.Below(sizeof kSeeds / sizeof kSeeds[0])], kMaxText);
        LPCWSTR t = buffer.PlaceText(text);
        SetCurrent("SMPTE labels", round, t, text.size() * sizeof(WCHAR));
        SMPTEVAL v = {};
        // Mostly small kinds, 0 to 7, and one round in ten any value at all.
        v.dwKind = rng.OneIn(10) ? (DWORD)rng.Next() : rng.Below(8);
        read(t, &v);
        // Other kinds have no limits to check and are run only for faults. The frame limit of 30
        // is the loosest one, shared by the whole range of kinds.
        if (v.dwKind >= KWSMPTE_KIND_30 && v.dwKind <= KWSMPTE_KIND_23976) {
            // Labels of a known rate come back as a valid time of day.
            ASSERT_LT(v.dwHours, 24u) << round;
            ASSERT_LT(v.dwMinutes, 60u) << round;
            ASSERT_LT(v.dwSeconds, 60u) << round;
            ASSERT_LT(v.dwFrames, 30u) << round;
        }
        // Runs for unknown kinds too, on whatever the reader left in the zeroed value.
        toNanos(&v);
        figures.Count();
    }
    ClearCurrent();
}

namespace {

typedef HRESULT (*FieldReader)(MidiEventRecord *, DWORD, LPCWSTR);

// Ties a reader to the record kind it expects, so that the test can draw both at once. Two kinds
// may share a reader, as the note kinds do.
struct FieldKind {
    DWORD kind;
    FieldReader read;
};

const FieldKind kFieldKinds[] = {
    {MIDI_KIND_PATCH, MidiEventRecord_ParsePatchField},
    {MIDI_KIND_NOTE, MidiEventRecord_ParseNoteField},
    {MIDI_KIND_NOTEOFF, MidiEventRecord_ParseNoteField},
    {MIDI_KIND_POLYPRESSURE, MidiEventRecord_ParsePolyPressureField},
    {MIDI_KIND_CONTROL, MidiEventRecord_ParseControlField},
    {MIDI_KIND_CHANPRESSURE, MidiEventRecord_ParseChannelPressureField},
    {MIDI_KIND_PITCHBEND, MidiEventRecord_ParsePitchBendField},
    {MIDI_KIND_NRPN, MidiEventRecord_ParseNrpnField},
    {MIDI_KIND_RPN, MidiEventRecord_ParseRpnField},
};

// A meta event holding a buffer of the given type in task memory, as the host hands them over.
void MetaRecord(Rng &rng, MidiEventRecord *r, BYTE type)
{
    *r = {};
    r->kind = MIDI_KIND_META;
    // The record stays zeroed, so the reader also meets a null buffer with length 0.
    if (rng.OneIn(4))
        return;  // no buffer yet
    const DWORD n = 1 + rng.Below(8);
    r->buffer = static_cast<BYTE *>(CoTaskMemAlloc(n));
    for (DWORD i = 0; i < n; ++i)
        r->buffer[i] = (BYTE)rng.Next();
    // The type takes the place of the first random byte, which is why n starts at 1; length counts
    // it too. The caller releases the buffer with CoTaskMemFree.
    r->buffer[0] = type;
    r->length = n;
}

} // namespace

TEST(Fuzz, MidiFieldTexts)
{
    static const wchar_t *const kSeeds[] = {L"C#5", L"Db-1", L"127", L"0", L"-8192", L"8191", L"1.1.0",
                                            L"120.000", L"4/4", L"C major", L"0x7F", L"Volume", L"16383",
                                            L"Bank 1 Patch 2", L"G9"};
    static const BYTE kMetaTypes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x20, 0x51, 0x58, 0x59, 0x7F};
    Rng rng(SeedFor("midi fields"));
    GuardedBuffer buffer((kMaxText + 1) * sizeof(WCHAR));
    Figures figures("MIDI field texts");
    for (int round = 0; round < Rounds(); ++round) {
        std::wstring text = MutateText(rng, kSeeds[rng.Below(sizeof kSeeds / sizeof kSeeds[0])], kMaxText);
        LPCWSTR t = buffer.PlaceText(text);
        SetCurrent("MIDI field texts", round, t, text.size() * sizeof(WCHAR));
        const FieldKind &k = kFieldKinds[rng.Below(sizeof kFieldKinds / sizeof kFieldKinds[0])];
        MidiEventRecord r = {};
        r.kind = k.kind;
        // The bytes start below 128, so a larger one after the call was written by the reader.
        for (BYTE &b : r.data)
            b = (BYTE)rng.Below(128);
        // One of the four lowest bits, with the edit flag in half of the rounds; one round in
        // sixteen replaces the whole with random bits.
        DWORD flags = 1u << rng.Below(4);
        if (rng.OneIn(2))
            flags |= MIDITEXT_EDIT;
        if (rng.OneIn(16))
            flags = (DWORD)rng.Next();
        HRESULT hr = k.read(&r, flags, t);
        // S_FALSE is an accepted answer to bad text; an error code is not.
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << round << " hr " << hr;
        // Every data byte a reader writes stays a 7-bit MIDI value.
        for (BYTE b : r.data)
            ASSERT_LT(b, 0x80) << round;

        MidiEventRecord meta;
        MetaRecord(rng, &meta, kMetaTypes[rng.Below(sizeof kMetaTypes)]);
        // The type passed is drawn apart from the one stored in the record, so the two often
        // disagree.
        MidiEventRecord_ParseMetaData(&meta, kMetaTypes[rng.Below(sizeof kMetaTypes)], t);
        ASSERT_TRUE(meta.length == 0 || meta.buffer != nullptr) << round;
        // Frees the pointer the record holds now, not the one allocated above; a null pointer is
        // fine for CoTaskMemFree.
        CoTaskMemFree(meta.buffer);

        LONG m, b, tick;
        MidiText_ParseMBT(&m, &b, &tick, t, rng.Below(2));
        int key = -1;
        // Only S_OK promises a key. It starts at -1, so success without a written key fails the
        // range check.
        if (MidiText_ParseNoteName(&key, t) == S_OK) {
            ASSERT_TRUE(key >= 0 && key <= 127) << round;
        }
        int byte = MidiText_ParseByteAfterJunk(t);
        ASSERT_TRUE(byte >= 0 && byte <= 255) << round;
        double d = MidiText_ParseDouble(t, 1.0, -10.0, 10.0);
        ASSERT_TRUE(d >= -10.0 && d <= 10.0) << round;
        figures.Count();
    }
    ClearCurrent();
}
