// Transport, loop and position through the host's property sets, and the position message.
#include "host_fixture.h"

using namespace hosttest;

namespace {

// Gives the tests direct access to the host's properties, so that what the plug-in reports or
// writes can be compared with what the host really holds. A test attaches the plug-in, puts the
// host into a known state with SetWord and SetLoop, makes the call, and then reads the host again
// with Word and Loop.
class TransportTest : public HostFixture {
protected:
    DWORD Word()
    {
        // A start value that no test expects, so a word left unfilled cannot pass for a valid 0.
        DWORD w = 0xDEAD;
        EXPECT_TRUE(host->Property(MidiProp_TransportFlags, 0, 0, &w, sizeof(w)));
        return w;
    }
    void SetWord(DWORD w) { host->SetProperty(MidiProp_TransportFlags, 0, 0, &w, sizeof(w)); }
    MidiLoopRegion Loop()
    {
        MidiLoopRegion l = {};
        EXPECT_TRUE(host->Property(MidiProp_LoopRegion, 0, 0, &l, sizeof(l)));
        return l;
    }
    void SetLoop(LONGLONG start, LONGLONG end)
    {
        // The host keeps a loop as start and end, while the plug-in's own calls take and return a
        // start and a length.
        MidiLoopRegion l = {start, end, MIDI_UNIT_TICKS, 0};
        host->SetProperty(MidiProp_LoopRegion, 0, 0, &l, sizeof(l));
    }
    // Counts the loop region writes in the host's log. The log has to be cleared after a test's
    // own setup, or those writes would be counted too.
    size_t LoopWrites()
    {
        size_t n = 0;
        for (const auto &s : host->SetLog()) n += IsEqualGUID(s.set, MidiProp_LoopRegion) ? 1 : 0;
        return n;
    }
};

// Attach is not called here. The answer 1 is S_FALSE, which is a success code, so a caller that
// only checks FAILED would take unfilled outputs for real values.
TEST_F(TransportTest, EveryCallAnswersOneWithoutAHost)
{
    LONGLONG a = 0, b = 0;
    MidiPosition p;
    DWORD scale[3];
    DWORD v = 0;
    LONG t = 0;
    BYTE rec[MIDIPROP_RECORD_SIZE];
    EXPECT_EQ(plugin->QueryTransport(), 1);
    EXPECT_EQ(plugin->SetTransportBits(1), 1);
    EXPECT_EQ(plugin->ClearTransportBits(1), 1);
    // Here 1 is also the answer for a clear bit, so without a host the transport reads as stopped.
    EXPECT_EQ(plugin->IsTransportBitClear(1), 1);
    EXPECT_EQ(plugin->GetPosition(&p), 1);
    EXPECT_EQ(plugin->SetPosition(&p), 1);
    EXPECT_EQ(plugin->GetTickScale(scale), 1);
    EXPECT_EQ(plugin->SetTickScale(scale), 1);
    EXPECT_EQ(plugin->GetLoopRegion(&a, &b), 1);
    EXPECT_EQ(plugin->SetLoopRegion(0, 10, TRUE), 1);
    EXPECT_EQ(plugin->GetGlobalTranspose(&t), 1);
    EXPECT_EQ(plugin->SetGlobalTranspose(2), 1);
    EXPECT_EQ(plugin->GetKeyedProperty(&v, 1, 2), 1);
    EXPECT_EQ(plugin->SetKeyedProperty(3, 1, 2), 1);
    EXPECT_EQ(plugin->GetUnkeyedProperty(&v), 1);
    EXPECT_EQ(plugin->SetUnkeyedProperty(3), 1);
    EXPECT_EQ(plugin->GetRecordProperty(rec), 1);
}

TEST_F(TransportTest, PlayStopAndTheTransportWord)
{
    Attach();
    // The loop bit is set beforehand to show that switching play on and off leaves the other bits
    // of the word alone.
    SetWord(MIDI_TRANSPORT_LOOP);
    EXPECT_EQ(plugin->QueryTransport(), S_OK);
    EXPECT_EQ(plugin->IsTransportBitClear(MIDI_TRANSPORT_PLAY), 1);
    ASSERT_EQ(plugin->SetTransportBits(MIDI_TRANSPORT_PLAY), S_OK);
    EXPECT_EQ(Word(), MIDI_TRANSPORT_PLAY | MIDI_TRANSPORT_LOOP);
    EXPECT_EQ(plugin->IsTransportBitClear(MIDI_TRANSPORT_PLAY), 0);
    ASSERT_EQ(plugin->ClearTransportBits(MIDI_TRANSPORT_PLAY), S_OK);
    EXPECT_EQ(Word(), MIDI_TRANSPORT_LOOP);

    host->faults.Fail(L"Get", 1, E_ACCESSDENIED);
    // The error code comes back in place of 0 or 1, so the result must not be used as a plain yes
    // or no.
    EXPECT_EQ(plugin->IsTransportBitClear(MIDI_TRANSPORT_PLAY), E_ACCESSDENIED);
    // SetTransportBits reads the word, adds its bits and writes the whole word back. If it went on
    // after a failed read, it could wipe the loop bit that the host holds.
    host->faults.Fail(L"Get", 1, E_ACCESSDENIED);
    EXPECT_EQ(plugin->SetTransportBits(MIDI_TRANSPORT_PLAY), E_ACCESSDENIED);
    EXPECT_EQ(Word(), MIDI_TRANSPORT_LOOP);   // nothing written after a failed read
    host->faults.Fail(L"Set", 1, E_FAIL);
    EXPECT_EQ(plugin->SetTransportBits(MIDI_TRANSPORT_PLAY), E_FAIL);
}

TEST_F(TransportTest, GetLoopRegion)
{
    Attach();
    // Neither value can result from the regions set below, so an output that was not filled is
    // noticed.
    LONGLONG start = -5, length = -5;
    SetLoop(480, 1440);
    SetWord(0);
    // The return value tells whether the loop is on: 0 for on, 1 for off. The length is 1440 - 480
    // = 960.
    EXPECT_EQ(plugin->GetLoopRegion(&start, &length), 1);   // loop off, region still filled
    EXPECT_EQ(start, 480);
    EXPECT_EQ(length, 960);
    SetWord(MIDI_TRANSPORT_LOOP | MIDI_TRANSPORT_PLAY);
    EXPECT_EQ(plugin->GetLoopRegion(&start, &length), 0);

    // A host region that ends before it starts has no length (not the start time).
    SetLoop(1920, 960);
    EXPECT_EQ(plugin->GetLoopRegion(&start, &length), 0);
    EXPECT_EQ(start, 1920);
    // 960 - 1920 would be -960, so the length stops at 0 while the start is still reported as
    // held.
    EXPECT_EQ(length, 0);

    host->faults.Fail(L"Get", 1, E_FAIL);
    EXPECT_EQ(plugin->GetLoopRegion(&start, &length), E_FAIL);
}

TEST_F(TransportTest, SetLoopRegion)
{
    Attach();
    // The held values and the word are what the host has before the call. A start or length of -1
    // means that it is not given. The wanted values are the host's state afterwards.
    struct Case {
        LONGLONG heldStart, heldEnd;
        DWORD word;
        LONGLONG start, length;
        BOOL on;
        LONGLONG wantStart, wantEnd;
        bool regionWritten;
        DWORD wantWord;
    } cases[] = {
        // only the switch: loop turned on, region untouched
        {0, 960, 0, -1, -1, TRUE, 0, 960, false, MIDI_TRANSPORT_LOOP},
        // start and length: end follows the new start
        {0, 960, MIDI_TRANSPORT_PLAY, 480, 960, FALSE, 480, 1440, true, MIDI_TRANSPORT_PLAY},
        // the same region again writes nothing and turns the loop off
        {480, 1440, MIDI_TRANSPORT_LOOP, 480, 960, FALSE, 480, 1440, false, 0},
        // a length alone measures from the start the host holds
        {960, 1920, MIDI_TRANSPORT_LOOP, -1, 480, TRUE, 960, 1440, true, MIDI_TRANSPORT_LOOP},
        // a start alone keeps the end
        {0, 1920, 0, 960, -1, FALSE, 960, 1920, true, 0},
    };
    // The region and the loop bit are decided separately. In the second case the end becomes 480 +
    // 960 = 1440 and the play bit survives. In the fourth the start stays 960, so the end is 960 +
    // 480 = 1440.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        SetLoop(c.heldStart, c.heldEnd);
        SetWord(c.word);
        // Cleared after the two setup writes, so that LoopWrites sees just what SetLoopRegion
        // does.
        host->ClearSetLog();
        EXPECT_EQ(plugin->SetLoopRegion(c.start, c.length, c.on), 0);
        MidiLoopRegion l = Loop();
        EXPECT_EQ(l.start, c.wantStart);
        EXPECT_EQ(l.end, c.wantEnd);
        EXPECT_EQ(l.unit, (DWORD)MIDI_UNIT_TICKS);
        EXPECT_EQ(LoopWrites(), c.regionWritten ? 1u : 0u);
        EXPECT_EQ(Word(), c.wantWord);
    }
}

TEST_F(TransportTest, PositionTickScaleTransposeAndTheOtherValues)
{
    Attach();
    MidiPosition p = {1920, MIDI_UNIT_TICKS, 0};
    ASSERT_EQ(plugin->SetPosition(&p), S_OK);
    MidiPosition q;
    // Filled with junk, so the checks pass only if GetPosition writes both the time and the unit.
    memset(&q, 0xCC, sizeof q);
    ASSERT_EQ(plugin->GetPosition(&q), S_OK);
    EXPECT_EQ(q.time, 1920);
    EXPECT_EQ(q.unit, (DWORD)MIDI_UNIT_TICKS);

    DWORD scale[3] = {1, 2, 4};
    ASSERT_EQ(plugin->SetTickScale(scale), S_OK);
    DWORD back[3] = {9, 9, 9};
    ASSERT_EQ(plugin->GetTickScale(back), S_OK);
    EXPECT_EQ(back[2], 4u);

    // A negative value shows that the sign survives the way to the host and back.
    ASSERT_EQ(plugin->SetGlobalTranspose(-3), S_OK);
    LONG t = 0;
    ASSERT_EQ(plugin->GetGlobalTranspose(&t), S_OK);
    EXPECT_EQ(t, -3);

    // The two values differ in the second key alone. Reading 11 after 12 was stored shows that
    // this key takes part in the choice.
    ASSERT_EQ(plugin->SetKeyedProperty(11, 1, 2), S_OK);
    ASSERT_EQ(plugin->SetKeyedProperty(12, 1, 3), S_OK);
    DWORD v = 0;
    ASSERT_EQ(plugin->GetKeyedProperty(&v, 1, 2), S_OK);
    EXPECT_EQ(v, 11u);
    ASSERT_EQ(plugin->GetKeyedProperty(&v, 1, 3), S_OK);
    EXPECT_EQ(v, 12u);
    ASSERT_EQ(plugin->SetUnkeyedProperty(77), S_OK);
    ASSERT_EQ(plugin->GetUnkeyedProperty(&v), S_OK);
    EXPECT_EQ(v, 77u);

    BYTE rec[MIDIPROP_RECORD_SIZE];
    memset(rec, 0xAB, sizeof rec);
    BYTE stored[MIDIPROP_RECORD_SIZE];
    // Each byte is set from its index, so a shifted or incomplete copy shows against the 0xAB fill
    // of the target.
    for (int i = 0; i < MIDIPROP_RECORD_SIZE; ++i) stored[i] = (BYTE)i;
    host->SetProperty(MidiProp_Record, 0, 0, stored, sizeof stored);
    ASSERT_EQ(plugin->GetRecordProperty(rec), S_OK);
    EXPECT_EQ(memcmp(rec, stored, sizeof rec), 0);
}

TEST_F(TransportTest, SeekAndAdvancePostOnePositionMessageUntilHandled)
{
    Attach();
    ShowPage();
    MidiPosition p = {960, MIDI_UNIT_TICKS, 0};
    ASSERT_EQ(plugin->SetPosition(&p), S_OK);   // the host reports the seek
    // The seek and the two advances make three reports before the page handles anything. The first
    // posts the message and sets the flag, and while the flag is set the later ones post nothing.
    testhost::Advance(host, 120);
    testhost::Advance(host, 120);
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_POSITION_CHANGED), 1);
    EXPECT_TRUE(plugin->m_stateFlags & KWPLUGIN_POSITION_POSTED);
    // Handling the message clears the flag, which lets the next report post again.
    page->Pump();
    EXPECT_EQ(page->positionChanged, 1);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_POSITION_POSTED);

    MidiPosition now;
    ASSERT_EQ(plugin->GetPosition(&now), S_OK);
    // 960 + 120 + 120 = 1200. The position is read from the host when it is needed, so the reports
    // that posted nothing lose nothing.
    EXPECT_EQ(now.time, 1200);

    // Handled: the next report posts again, from any thread.
    std::thread worker([&] { testhost::Advance(host, 10); });
    // Joined before pumping, so that the worker's message is already waiting when Pump looks for
    // it.
    worker.join();
    page->Pump();
    EXPECT_EQ(page->positionChanged, 2);
}

// ShowPage is not called. The flag has to stay clear, because without a window no message would be
// handled to clear it, and reports would stay blocked once a page is shown.
TEST_F(TransportTest, NoPostWithoutAWindow)
{
    Attach();
    testhost::Advance(host, 10);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_POSITION_POSTED);
}

}  // namespace
