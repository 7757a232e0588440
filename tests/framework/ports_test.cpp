// The plug-in's port lists: refreshes that keep the chosen port by GUID, lookups, sending.
#include "host_fixture.h"

using namespace hosttest;

namespace {

class PortsTest : public HostFixture {
protected:
    // Changes the host's side only. The plug-in goes on using its own lists until a refresh or a
    // port change notification makes it read these.
    void SetPorts(std::vector<TestPort> out, std::vector<TestPort> in)
    {
        host->outputPorts = std::move(out);
        host->inputPorts = std::move(in);
    }
};

TEST_F(PortsTest, NothingBeforeAttachAndFirstPortChosenAfterRefresh)
{
    EXPECT_EQ(plugin->GetPortId(TRUE), -1);
    EXPECT_EQ(plugin->GetPortId(FALSE), -1);
    EXPECT_EQ(plugin->RefreshOutputPorts(), 1);   // no host
    // The id went from -1, its value before any refresh, to 0, its value after a refresh that
    // found no ports. Both mean that no port is chosen.
    EXPECT_EQ(plugin->GetPortId(TRUE), 0);

    SetPorts({{7, PortGuid(1), L"Out A"}, {9, PortGuid(2), L"Out B"}}, {{3, PortGuid(10), L"In A"}});
    Attach();
    ASSERT_EQ(plugin->RefreshOutputPorts(), S_OK);
    ASSERT_EQ(plugin->RefreshInputPorts(), S_OK);
    EXPECT_EQ(plugin->GetPortCount(TRUE), 2);
    EXPECT_EQ(plugin->GetPortCount(FALSE), 1);
    // With no earlier choice to keep, each direction takes the first port of its list, here ids 7
    // and 3.
    EXPECT_EQ(plugin->GetPortId(TRUE), 7);
    EXPECT_EQ(plugin->GetPortId(FALSE), 3);

    MidiPortEntry e;
    ASSERT_EQ(plugin->GetOutputPort(1, &e), 0);
    EXPECT_EQ(e.id, 9u);
    EXPECT_STREQ(e.name, L"Out B");
    // Indexes run from 0 to count - 1. With two ports, both 2 and -1 are out of range and return
    // 1, which is not a failure code, so callers must compare with 0.
    EXPECT_EQ(plugin->GetOutputPort(2, &e), 1);
    EXPECT_EQ(plugin->GetOutputPort(-1, &e), 1);
    EXPECT_EQ(plugin->GetInputPort(0, &e), 0);
    EXPECT_EQ(plugin->GetInputPort(1, &e), 1);
}

TEST_F(PortsTest, SelectionFollowsTheGuidAcrossRefreshes)
{
    SetPorts({{7, PortGuid(1), L"A"}, {9, PortGuid(2), L"B"}}, {});
    Attach();
    plugin->RefreshOutputPorts();
    // Picks the second port, so that keeping the choice can be told apart from falling back to the
    // first.
    ASSERT_EQ(plugin->SetPortId(TRUE, 9), 0);

    // B moves to the front and gets a new id: still chosen.
    SetPorts({{21, PortGuid(2), L"B"}, {22, PortGuid(1), L"A"}, {23, PortGuid(3), L"C"}}, {});
    ASSERT_EQ(plugin->RefreshOutputPorts(), S_OK);
    // Id 9 is gone from the host's list. The match is made on PortGuid(2), and the stored id is
    // then replaced by the new one, 21.
    EXPECT_EQ(plugin->GetPortId(TRUE), 21);

    // An id that now names another port does not carry the choice over.
    SetPorts({{40, PortGuid(1), L"A"}, {21, PortGuid(4), L"D"}}, {});
    ASSERT_EQ(plugin->RefreshOutputPorts(), S_OK);
    EXPECT_EQ(plugin->GetPortId(TRUE), 40);   // B is gone: the first port

    // A failing refresh leaves an empty list and id 0.
    host->faults.Fail(L"GetPorts", 1, E_FAIL);
    // The host's error comes back unchanged, and the old list is dropped instead of being kept as
    // stale data.
    EXPECT_EQ(plugin->RefreshOutputPorts(), E_FAIL);
    EXPECT_EQ(plugin->GetPortCount(TRUE), 0);
    EXPECT_EQ(plugin->GetPortId(TRUE), 0);

    // No ports: id 0.
    SetPorts({}, {});
    EXPECT_EQ(plugin->RefreshOutputPorts(), S_OK);
    EXPECT_EQ(plugin->GetPortId(TRUE), 0);
}

TEST_F(PortsTest, FindById_AndByGuid)
{
    SetPorts({{7, PortGuid(1), L"A"}}, {{3, PortGuid(10), L"In"}, {4, PortGuid(11), L"In 2"}});
    Attach();
    plugin->RefreshOutputPorts();
    plugin->RefreshInputPorts();
    MidiPortEntry e;
    EXPECT_EQ(plugin->FindPortById(4, &e, FALSE), 0);
    EXPECT_TRUE(IsEqualGUID(e.guid, PortGuid(11)));
    // Id 4 exists among the inputs, but the last argument limits the search to outputs.
    EXPECT_EQ(plugin->FindPortById(4, &e, TRUE), 1);   // not an output
    // The entry still held the port found just before, so these checks show that a failed lookup
    // clears it.
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.name, nullptr);
    EXPECT_EQ(plugin->FindPortByGuid(PortGuid(1), &e, TRUE), 0);
    EXPECT_EQ(e.id, 7u);
    EXPECT_EQ(plugin->FindPortByGuid(PortGuid(99), &e, FALSE), 1);
    EXPECT_TRUE(IsEqualGUID(e.guid, GUID_NULL));
}

TEST_F(PortsTest, SendEventUsesTheChosenOutputForPortZero)
{
    // With no output the call returns before it needs the record, so even a null record is
    // accepted here.
    EXPECT_EQ(plugin->SendEvent(nullptr, 0), 1);   // no output yet
    SetPorts({{7, PortGuid(1), L"A"}, {9, PortGuid(2), L"B"}}, {});
    Attach();
    // Being attached is not enough: an output counts as available only after a refresh has listed
    // a port.
    EXPECT_EQ(plugin->IsOutputUnavailable(), 1);   // no port listed yet
    plugin->RefreshOutputPorts();
    EXPECT_EQ(plugin->IsOutputUnavailable(), 0);
    plugin->SetPortId(TRUE, 9);

    MidiEventRecord r = NoteAt(0, 60);
    // A non-zero value in this field shows that the record sent has it cleared, while the second
    // argument of SendEvent arrives unchanged as the flag.
    r.host20 = 0x1234;
    ASSERT_EQ(plugin->SendEvent(&r, 5), S_OK);
    r.port = 7;
    // A port set in the record wins over the chosen one: this goes to 7 although 9 is selected.
    ASSERT_EQ(plugin->SendEvent(&r, 0), S_OK);
    auto sent = output->SentRecords();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record.port, 9u);
    EXPECT_EQ(sent[0].record.host20, 0u);
    EXPECT_EQ(sent[0].flag, 5u);
    EXPECT_EQ(sent[1].record.port, 7u);

    output->faults.Fail(L"Send", 1, E_ABORT);
    EXPECT_EQ(plugin->SendEvent(&r, 0), E_ABORT);

    // "(None)" (-1) is no port: a record without its own port is not sent at all.
    plugin->SetPortId(TRUE, -1);
    output->ClearSent();
    MidiEventRecord none = NoteAt(0, 60);
    // The result is 1 and not a failure code, so a caller checking only FAILED will not notice
    // that nothing was sent.
    EXPECT_EQ(plugin->SendEvent(&none, 0), 1);
    EXPECT_TRUE(output->SentRecords().empty());
}

TEST_F(PortsTest, PortChangeNotificationReloadsBothLists)
{
    SetPorts({{7, PortGuid(1), L"A"}}, {{3, PortGuid(10), L"In"}});
    Attach();
    plugin->RefreshOutputPorts();
    plugin->RefreshInputPorts();
    SetPorts({{8, PortGuid(5), L"New"}, {17, PortGuid(1), L"A"}}, {{30, PortGuid(10), L"In"}, {31, PortGuid(12), L"X"}});
    // The notification arrives on the test's own thread, so both lists are reloaded before the
    // call returns.
    auto results = testhost::NotifyPortsChanged(host);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(plugin->GetPortCount(TRUE), 2);
    EXPECT_EQ(plugin->GetPortCount(FALSE), 2);
    // The refresh rule holds here too: PortGuid(1) is now second in the list with id 17 and stays
    // chosen, although PortGuid(5) comes first.
    EXPECT_EQ(plugin->GetPortId(TRUE), 17);
    EXPECT_EQ(plugin->GetPortId(FALSE), 30);
    EXPECT_TRUE(plugin->m_stateFlags & KWPLUGIN_REFRESH_PENDING);   // no page to post to
}

TEST_F(PortsTest, PortChangeFromAnotherThreadWaitsForTheWindow)
{
    SetPorts({{7, PortGuid(1), L"A"}}, {});
    Attach();
    plugin->RefreshOutputPorts();
    // Provides a window to post to. The work can then be moved from the notifying thread to the
    // thread that owns the window.
    ShowPage();
    SetPorts({{8, PortGuid(5), L"B"}, {9, PortGuid(6), L"C"}}, {{1, PortGuid(20), L"In"}});
    testhost::SendNotifyFromThread(host, testhost::NotifyRecord(MidiNotify_PortsChanged));
    EXPECT_EQ(plugin->GetPortCount(TRUE), 1);   // the window reads the tables: not touched yet
    // The other thread left one posted message and did nothing else. Reloading there would change
    // the tables while the window might be reading them.
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 1);
    // Handles the message on this thread; only now are both lists read again. PortGuid(1) is no
    // longer offered, so the first output, id 8, is chosen.
    page->Pump();
    EXPECT_EQ(page->dataChanged, 1);
    EXPECT_EQ(plugin->GetPortCount(TRUE), 2);
    EXPECT_EQ(plugin->GetPortCount(FALSE), 1);
    EXPECT_EQ(plugin->GetPortId(TRUE), 8);
}

// The result is 60,000,000 / bpm, rounded to the nearest microsecond: 180 gives 333333.33, so
// 333333, and 7 gives 8571428.57, so 8571429. Zero and negative rates give 0 and are never divided
// by.
TEST(BpmToTempo, RoundsToMicroseconds)
{
    EXPECT_EQ(MidiText_BpmToTempo(120.0), 500000u);
    EXPECT_EQ(MidiText_BpmToTempo(180.0), 333333u);
    EXPECT_EQ(MidiText_BpmToTempo(7.0), 8571429u);
    EXPECT_EQ(MidiText_BpmToTempo(0.0), 0u);
    EXPECT_EQ(MidiText_BpmToTempo(-3.0), 0u);
}

}  // namespace
