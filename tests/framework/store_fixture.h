// A plug-in object over the framework's base, wired straight to a TestEventStore and a
// small time converter, with a task-memory spy: every test built on StoreFixture ends with
// no task memory left over, no bracket open and no bracket rule broken.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "host/event_store.h"
#include "host/testhost.h"

// gtest needs == to compare locators, also inside vectors, and << to print them when a comparison
// fails. Both stand outside storetest, beside the type, where argument-dependent lookup finds them
// from within gtest.
inline bool operator==(const MidiEventLocator &a, const MidiEventLocator &b) {
    return a.track == b.track && a.block == b.block && a.event == b.event;
}
inline std::ostream &operator<<(std::ostream &os, const MidiEventLocator &l) {
    return os << "{" << l.track << "," << l.block << "," << l.event << "}";
}

namespace storetest {

// Counts the task memory alive, through the test host's one process-wide malloc spy.
class TaskMemSpy {
public:
    // The function-local static installs the spy on the first call and not again. SetUp makes that
    // call before it creates the store and the plug-in, so their allocations are seen.
    static TaskMemSpy &Instance() {
        static TaskMemSpy spy;
        return spy;
    }
    bool Registered() const { return testhost::MallocSpyInstalled(); }
    size_t Live() { return (size_t)testhost::TaskMemOutstanding(); }
    std::set<void *> Snapshot() { return testhost::TaskMemSnapshot(); }

private:
    TaskMemSpy() { testhost::InstallMallocSpy(); }
};

// 480 ticks a quarter, 4/4 throughout, 120 beats a minute: a quarter is 5,000,000 time units.
class FixedTimeConverter final : public IMidiTimeConverter {
public:
    enum { kTicksPerQuarter = 480, kUnitsPerQuarter = 5000000 };
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiTimeConverter)) {
            *ppv = static_cast<IMidiTimeConverter *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&m_ref);
        if (!n) delete this;
        return (ULONG)n;
    }
    // Equal units pass straight through, whatever the unit. The divisions drop the remainder: 1
    // tick is 5,000,000 / 480 = 10,416 units, and 10,416 units convert back to 0 ticks, so a round
    // trip is exact just for values that divide evenly. An unknown pair leaves *out untouched.
    STDMETHODIMP ConvertTime(LONGLONG time, DWORD unit, LONG, LONGLONG *out, DWORD target, LONG) override {
        if (unit == target) *out = time;
        else if (unit == MIDI_UNIT_TIME && target == MIDI_UNIT_TICKS) *out = time * kTicksPerQuarter / kUnitsPerQuarter;
        else if (unit == MIDI_UNIT_TICKS && target == MIDI_UNIT_TIME) *out = time * kUnitsPerQuarter / kTicksPerQuarter;
        else return E_INVALIDARG;
        return S_OK;
    }
    // Measures and beats count from 1, ticks from 0. At 2405 ticks, 2405 / 1920 gives measure 2,
    // the remaining 485 / 480 gives beat 2, and 5 ticks are left.
    STDMETHODIMP ToMeasures(LONGLONG time, DWORD unit, LONG base, LONG *m, LONG *b, LONG *t) override {
        LONGLONG ticks;
        HRESULT hr = ConvertTime(time, unit, base, &ticks, MIDI_UNIT_TICKS, base);
        if (FAILED(hr)) return hr;
        *m = (LONG)(ticks / (4 * kTicksPerQuarter)) + 1;
        *b = (LONG)(ticks % (4 * kTicksPerQuarter) / kTicksPerQuarter) + 1;
        *t = (LONG)(ticks % kTicksPerQuarter);
        return S_OK;
    }
    // The inverse of ToMeasures: measure 2, beat 2, tick 5 is (1 * 4 + 1) * 480 + 5 = 2405.
    // Nothing is range checked, so beat 5 of measure 1 carries to tick 1920, the start of measure
    // 2.
    STDMETHODIMP FromMeasures(LONG m, LONG b, LONG t, LONGLONG *out, DWORD unit, LONG base) override {
        LONGLONG ticks = ((LONGLONG)(m - 1) * 4 + (b - 1)) * kTicksPerQuarter + t;
        return ConvertTime(ticks, MIDI_UNIT_TICKS, base, out, unit, base);
    }
    STDMETHODIMP GetValue(DWORD which, LONG *value) override {
        if (which != MIDI_VALUE_TICKS_PER_QUARTER) return E_INVALIDARG;
        *value = kTicksPerQuarter;
        return S_OK;
    }

private:
    // The count starts at the creator's reference, so a new converter needs no AddRef before it is
    // handed over.
    LONG m_ref = 1;
};

// The least concrete plug-in: the base with a page list.
class TestPlugIn : public CMidiPlugInBase {
public:
    // The object is built by placement new in memory from KwPlugIn_AllocObject, so a failed
    // FinalConstruct is undone through DeleteThis and not a plain delete. The AddRef comes after
    // construction has succeeded and is the caller's reference, which TearDown releases.
    static TestPlugIn *Create() {
        void *mem = KwPlugIn_AllocObject(sizeof(TestPlugIn));
        if (!mem) return nullptr;
        TestPlugIn *p = new (mem) TestPlugIn();
        if (FAILED(p->FinalConstruct())) {
            p->DeleteThis(TRUE);
            return nullptr;
        }
        p->AddRef();
        return p;
    }
    HRESULT GetPages(CAUUID *pages) override {
        pages->cElems = 0;
        // With no pages there is no array, so the caller gets null and has nothing to free.
        pages->pElems = nullptr;
        return S_OK;
    }

private:
    TestPlugIn() : CMidiPlugInBase(nullptr) {}
};

// ---- record builders
inline MidiEventRecord Ev(DWORD kind, LONGLONG time, DWORD channel = 0, BYTE d0 = 0, BYTE d1 = 0, DWORD length = 0) {
    MidiEventRecord r;
    // Zeroing first gives the fields that no builder sets a known value.
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.time = time;
    r.unit = MIDI_UNIT_TICKS;
    r.channel = channel;
    r.data[0] = d0;
    r.data[1] = d1;
    r.length = length;
    return r;
}
// For a note, length holds the duration in ticks; for a meta event the same field holds the byte
// count.
inline MidiEventRecord Note(LONGLONG time, BYTE key, DWORD duration, DWORD channel = 0, BYTE velocity = 100) {
    return Ev(MIDI_KIND_NOTE, time, channel, key, velocity, duration);
}
// A meta event; the store copies the bytes, so the caller's stay on the stack.
inline MidiEventRecord Meta(LONGLONG time, std::vector<BYTE> &bytes) {
    // A meta event belongs to no MIDI channel, so the channel is all ones and not 0, which is a
    // real channel.
    MidiEventRecord r = Ev(MIDI_KIND_META, time, (DWORD)-1);
    r.length = (DWORD)bytes.size();
    // The record borrows the vector's storage, so the vector must stay alive and unresized until
    // the store has taken the event. The non-const reference parameter keeps temporaries out.
    r.buffer = bytes.data();
    return r;
}
inline MidiEventLocator L(DWORD t, DWORD b = 0, DWORD e = 0) {
    MidiEventLocator l = {t, b, e};
    return l;
}

// Each wide character is cut to one char, so just ASCII text comes through unchanged.
inline std::string Narrow(const std::wstring &w) { return std::string(w.begin(), w.end()); }

// One undo operation as text: "Insert 3 {t,b,e} 0x0".
inline std::string OpText(const TestEventStore::UndoOp &op) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s %lu 0x%lx", Narrow(TestEventStore::MethodName(op.method)).c_str(),
             (unsigned long)op.level, (unsigned long)op.mask);
    return buf;
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TaskMemSpy::Instance().Registered());
        // Taken before the store and the plug-in exist, so task memory they allocate and keep
        // counts as left over.
        m_before = TaskMemSpy::Instance().Snapshot();
        store = new TestEventStore;
        plugin = TestPlugIn::Create();
        // A failed ASSERT leaves SetUp, yet gtest still runs TearDown, which is why TearDown tests
        // both pointers for null.
        ASSERT_NE(plugin, nullptr);
        converter = new FixedTimeConverter;
        // The assignment to m_eventStore is a raw copy, so this extra reference is the plug-in's;
        // the one from new stays with the fixture until TearDown.
        store->AddRef();
        plugin->m_eventStore = store;
        plugin->m_timeConverter = converter;   // the plug-in takes the creator's reference
    }

    void TearDown() override {
        if (plugin) {
            EXPECT_EQ(plugin->m_undoNesting, 0) << "undo nesting left open";
            // The pending lists go while the plug-in is still alive, ahead of the memory check
            // below.
            plugin->DestroyPendingLists();
            plugin->Release();
        }
        if (store) {
            EXPECT_EQ(store->Depth(), 0) << "bracket left open";
            // A test that breaks bracket rules on purpose sets expectCleanBrackets to false; the
            // depth check above applies to it all the same.
            if (expectCleanBrackets) {
                std::wstring all;
                for (const auto &v : store->Violations()) all += v + L"; ";
                EXPECT_TRUE(store->Violations().empty()) << Narrow(all);
            }
            store->Release();
        }
        // This snapshot must follow both releases, or memory the plug-in and the store free as
        // they go would count as left over. Blocks that were already there before the test are
        // left out by address.
        std::set<void *> after = TaskMemSpy::Instance().Snapshot();
        size_t leaked = 0;
        for (void *p : after)
            if (!m_before.count(p)) leaked++;
        EXPECT_EQ(leaked, 0u) << "task memory left over";
    }

    // Builds the lists as a page would on activation.
    void Rebuild() { ASSERT_EQ(plugin->RebuildTrackList(TRUE), S_OK); }

    // Locators come back in row order, so a test can compare the whole list with an expected one
    // in a single check.
    std::vector<MidiEventLocator> Rows() {
        std::vector<MidiEventLocator> v;
        int n = plugin->GetRowCount();
        for (int i = 0; i < n; ++i) {
            MidiEventLocator l;
            EXPECT_EQ(plugin->GetRowLocator(i, &l), S_OK);
            v.push_back(l);
        }
        return v;
    }

    std::vector<std::string> OpTexts(const TestEventStore::UndoGroup &g) {
        std::vector<std::string> v;
        for (const auto &op : g.ops) v.push_back(OpText(op));
        return v;
    }

    TestEventStore *store = nullptr;
    TestPlugIn *plugin = nullptr;
    // Borrowed: the converter's single reference went to the plug-in, so TearDown does not release
    // it and it is good no longer than the plug-in is.
    FixedTimeConverter *converter = nullptr;
    bool expectCleanBrackets = true;

private:
    std::set<void *> m_before;
};

}  // namespace storetest
