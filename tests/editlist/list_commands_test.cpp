// The list window's input helper, linked statically: pending system-exclusive input of the chosen
// input port is read and dropped without leaking its buffers.
#include "dll_fixture.h"

#include "editlist/list_window.h"

#include <string.h>

namespace {

TEST(ListInput, DiscardSysexInputDrainsThePortAndFreesTheBuffers)
{
    struct Case {
        const char *name;
        bool port;             // an input port is chosen
        HRESULT firstFails;    // injected into First
        HRESULT result;
        size_t pendingAfter;
    } cases[] = {
        {"drained", true, S_OK, S_OK, 0},
        {"no input port", false, S_OK, S_OK, 3},
        {"a failing source", true, E_UNEXPECTED, E_FAIL, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        long memBefore = testhost::TaskMemOutstanding();
        TestHost *host = new TestHost();
        if (c.port) host->inputPorts = {{7, {0x2222, 0, 0, {1, 0, 0, 0, 0, 0, 0, 7}}, L"Keyboard"}};
        CEditListPlugIn *plugIn = nullptr;
        ASSERT_EQ(CEditListPlugIn::Create(&plugIn), S_OK);
        ASSERT_EQ(plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr), S_OK);
        TestInputSource *source = new TestInputSource();
        MidiEventRecord r;
        memset(&r, 0, sizeof(r));
        r.kind = MIDI_KIND_SYSEX;
        source->Queue(r, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        r.kind = MIDI_KIND_SYSEXCONT;
        source->Queue(r, {0x01, 0xF7});
        r.kind = MIDI_KIND_NOTE;
        r.data[0] = 60;
        source->Queue(r);
        if (FAILED(c.firstFails)) source->faults.Fail(L"First", 1, c.firstFails);
        EXPECT_EQ(EditList_DiscardSysexInput(plugIn, source), c.result);
        EXPECT_EQ(source->Pending(), c.pendingAfter);
        for (const auto &call : source->Calls()) EXPECT_EQ(call.size, sizeof(MidiEventRecord));
        source->Release();
        plugIn->Detach();
        EXPECT_EQ(plugIn->Release(), 0u);
        EXPECT_EQ(host->Release(), 0u);
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }
}

}  // namespace
