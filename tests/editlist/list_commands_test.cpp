// The list window's input helper, linked statically: pending system-exclusive input of the chosen
// input port is read and dropped without leaking its buffers.
#include "dll_fixture.h"

#include "editlist/grid_rows.h"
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

// The rows a selected range holds, for the dialogs that act on the selection: in a long song the
// rows from 0xFF00 up and row 0xFFFF are rows, and only the header marker stands for all rows.
TEST(GridRangeRows, RowsOfShortAndLongLists)
{
    const UINT H = KWSP_HEADER, W = KWSP_WHOLEROW, kLong = 70000;
    struct Case {
        const char *name;
        KwSpreadRange range;
        UINT rows;
        bool any;
        UINT first, last;
    } cases[] = {
        {"a few rows", {2, 5, 6, 5}, 20, true, 2, 6},
        {"backwards", {6, 5, 2, 5}, 20, true, 2, 6},
        {"past the end", {18, 5, 40, 5}, 20, true, 18, 19},
        {"outside the list", {25, 5, 30, 5}, 20, false, 0, 0},
        {"a whole column", {H, 5, H, 5}, 20, true, 0, 19},
        {"a whole column, 32-bit marker", {W, 5, W, 5}, 20, true, 0, 19},
        {"no rows", {0, 5, 0, 5}, 0, false, 0, 0},
        {"past 0xFF00 in a long song", {0xFF10, 5, 0xFF12, 5}, kLong, true, 0xFF10, 0xFF12},
        {"row 0xFFFF in a long song", {H, 5, H, 5}, kLong, true, 0xFFFF, 0xFFFF},
        {"up to row 0xFFFF", {0xFFF0, 5, H, 5}, kLong, true, 0xFFF0, 0xFFFF},
        {"a whole column of a long song", {W, 5, W, 5}, kLong, true, 0, kLong - 1},
    };
    for (const Case &c : cases) {
        UINT first = 0, last = 0;
        bool any = GridRangeRows(c.range, c.rows, &first, &last);
        EXPECT_EQ(any, c.any) << c.name;
        if (!any || !c.any) continue;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
    }
}

}  // namespace
