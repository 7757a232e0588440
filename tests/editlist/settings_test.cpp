// The editor's settings in the host's stream, through the plug-in's IPersistStream.
#include "dll_fixture.h"

#include <string.h>
#include <vector>

using namespace dlltest;

namespace {

// The 72 bytes of the stream as 18 words.
typedef std::vector<DWORD> Words;

const GUID kInGuid = {0x22, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
const GUID kOtherGuid = {0x22, 0, 0, {0, 0, 0, 0, 0, 0, 0, 8}};

Words FreshWords()
{
    // version, byte count, block size, block size again, auto-advance, step size, step duration,
    // current track, reserved, shown kinds, channel mask, GUID (4 words), last kind, last data, Monitor
    return {1, 64, 60, 60, 1, 2, 2, 0xFFFFFFFF, 0, 0x3F0FFF, 0xFFFFFFFF, 0, 0, 0, 0, 0x40, 0, 0};
}

void PutGuid(Words &w, const GUID &g)
{
    memcpy(&w[11], &g, sizeof g);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = new TestHost();
        host->inputPorts = {{7, kInGuid, L"In A"}, {9, kOtherGuid, L"In B"}};
        host->outputPorts = {{1, {0x11, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, L"Out A"}};
        BuildSampleSong(host->Store());
        output = new TestOutput();
    }
    void TearDown() override
    {
        ReleasePersists();
        output->Release();
        host->Release();
    }

    // A plug-in object's persistence face; the face holds the object.
    IPersistStream *Persist(bool attach)
    {
        IMidiPlugIn *p = CreatePlugIn();
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        if (attach) {
            DWORD caps = 0;
            EXPECT_EQ(p->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
        }
        IPersistStream *ps = nullptr;
        EXPECT_EQ(p->QueryInterface(IID_IPersistStream, (void **)&ps), S_OK);
        p->Release();
        if (ps) persists.push_back(ps);
        return ps;
    }

    static IStream *Stream(const void *bytes = nullptr, size_t size = 0)
    {
        IStream *s = nullptr;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
        if (size) {
            ULONG n = 0;
            s->Write(bytes, (ULONG)size, &n);
            Rewind(s);
        }
        return s;
    }
    static IStream *Stream(const Words &w) { return Stream(w.data(), w.size() * 4); }
    static void Rewind(IStream *s, LONGLONG to = 0)
    {
        LARGE_INTEGER li;
        li.QuadPart = to;
        s->Seek(li, STREAM_SEEK_SET, nullptr);
    }
    static ULONGLONG Position(IStream *s)
    {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        ULARGE_INTEGER at;
        s->Seek(zero, STREAM_SEEK_CUR, &at);
        return at.QuadPart;
    }
    // Everything the stream holds, as words.
    static Words Contents(IStream *s)
    {
        STATSTG st;
        s->Stat(&st, STATFLAG_NONAME);
        Words w((size_t)(st.cbSize.QuadPart / 4));
        Rewind(s);
        ULONG n = 0;
        s->Read(w.data(), (ULONG)(w.size() * 4), &n);
        return w;
    }
    Words Saved(IPersistStream *ps)
    {
        IStream *s = Stream();
        EXPECT_EQ(ps->Save(s, TRUE), S_OK);
        EXPECT_EQ(Position(s), 72u);
        Words w = Contents(s);
        s->Release();
        return w;
    }

    void ReleasePersists()
    {
        for (IPersistStream *ps : persists) ps->Release();
        persists.clear();
    }

    TestHost *host = nullptr;
    TestOutput *output = nullptr;
    std::vector<IPersistStream *> persists;
};

TEST_F(SettingsTest, AFreshObjectSavesTheDefaults)
{
    IPersistStream *ps = Persist(false);
    ASSERT_NE(ps, nullptr);
    ULARGE_INTEGER size;
    ASSERT_EQ(ps->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 72u);
    EXPECT_EQ(ps->IsDirty(), S_FALSE);
    EXPECT_EQ(Saved(ps), FreshWords());

    // Attached with ports: the chosen input port is the first, saved by its GUID.
    IPersistStream *attached = Persist(true);
    Words want = FreshWords();
    PutGuid(want, kInGuid);
    EXPECT_EQ(Saved(attached), want);
}

TEST_F(SettingsTest, RoundTripKeepsTrackKindsMonitorAndThePortByGuid)
{
    Words w = FreshWords();
    w[4] = 0;            // no auto-advance
    w[5] = 4;            // step size
    w[6] = 5;            // step duration
    w[7] = 1;            // current track
    w[8] = 0x5555;       // reserved: not restored
    w[9] = 0x40 | 0x100; // notes and controllers shown
    w[10] = 0x0003;      // channels 1 and 2
    PutGuid(w, kOtherGuid);
    w[15] = 0x100;       // last inserted: a controller
    w[16] = 7;
    w[17] = 0xFFFFFFFF;  // Monitor on

    IPersistStream *a = Persist(true);
    IStream *s = Stream(w);
    EXPECT_EQ(a->Load(s), S_OK);
    EXPECT_EQ(Position(s), 72u);
    s->Release();
    Words want = w;
    want[8] = 0;
    EXPECT_EQ(Saved(a), want);

    // Another host lists the same port under another id: found by its GUID.
    host->inputPorts = {{40, kInGuid, L"In A"}, {41, kOtherGuid, L"In B"}};
    IPersistStream *b = Persist(true);
    s = Stream(want);
    EXPECT_EQ(b->Load(s), S_OK);
    s->Release();
    EXPECT_EQ(Saved(b), want);

    // Not attached: no port listed, answer 1, the rest still loaded.
    IPersistStream *c = Persist(false);
    s = Stream(want);
    EXPECT_EQ(c->Load(s), 1);
    s->Release();
    Words noPort = want;
    PutGuid(noPort, GUID_NULL);
    EXPECT_EQ(Saved(c), noPort);
}

TEST_F(SettingsTest, AnotherVersionLoadsNothingAndRewinds)
{
    IPersistStream *ps = Persist(false);
    Words w = FreshWords();
    w[0] = 2;
    w[7] = 3;
    // The load starts mid-stream: it is rewound to there, not to 0.
    std::vector<DWORD> bytes = {0xAAAA};
    bytes.insert(bytes.end(), w.begin(), w.end());
    IStream *s = Stream(bytes);
    Rewind(s, 4);
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 4u);
    s->Release();
    EXPECT_EQ(Saved(ps), FreshWords());
}

TEST_F(SettingsTest, AByteCountOfZeroEndsTheLoad)
{
    IPersistStream *ps = Persist(false);
    Words w = FreshWords();
    w[1] = 0;
    w[7] = 3;
    IStream *s = Stream(w);
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 8u);
    s->Release();
    EXPECT_EQ(Saved(ps), FreshWords());
}

TEST_F(SettingsTest, AShortBlockRestoresWhatItCoversAndZeroForTheRest)
{
    IPersistStream *ps = Persist(false);
    Words w = FreshWords();
    w[2] = 20;           // size word, auto-advance, step size, step duration, current track
    w[4] = 0;
    w[5] = 6;
    w[6] = 7;
    w[7] = 2;
    IStream *s = Stream(w);
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 72u);   // the byte count is honoured: the whole record is consumed
    s->Release();
    Words want = {1, 64, 60, 60, 0, 6, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Saved(ps), want);
}

TEST_F(SettingsTest, AnOversizedBlockIsReadToSixtyBytesAndTheRestSkipped)
{
    IPersistStream *ps = Persist(false);
    Words w = FreshWords();
    w[1] = 4 + 400;      // the byte count covers a 400-byte block
    w[2] = 400;
    w[7] = 1;
    w.resize(3 + 100, 0xEEEEEEEE);   // 340 bytes of junk after the 60 that count
    w.push_back(0x12345678);          // the next item in the host's stream
    IStream *s = Stream(w);
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 8u + 404u);
    DWORD next = 0;
    ULONG n = 0;
    s->Read(&next, 4, &n);
    EXPECT_EQ(next, 0x12345678u);
    s->Release();
    Words want = FreshWords();
    want[7] = 1;
    EXPECT_EQ(Saved(ps), want);

    // A block size beyond the byte count: only what the count holds is read.
    Words lying = FreshWords();
    lying[1] = 4 + 8;    // size word and two words
    lying[2] = 60;
    lying[4] = 0;
    lying[5] = 9;
    lying.resize(5 + 2);
    lying.push_back(0x12345678);
    s = Stream(lying);
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 20u);
    s->Release();
}

TEST_F(SettingsTest, ATruncatedStreamRewindsAndKeepsTheSettings)
{
    IPersistStream *ps = Persist(false);
    Words w = FreshWords();
    w[7] = 5;
    IStream *s = Stream(w.data(), 40);   // cut inside the block
    EXPECT_EQ(ps->Load(s), S_OK);         // the rewind's result
    EXPECT_EQ(Position(s), 0u);
    s->Release();
    EXPECT_EQ(Saved(ps), FreshWords());

    s = Stream(w.data(), 6);              // cut inside the byte count
    EXPECT_EQ(ps->Load(s), S_OK);
    EXPECT_EQ(Position(s), 0u);
    s->Release();
    EXPECT_EQ(ps->Load(nullptr), E_POINTER);
    EXPECT_EQ(ps->Save(nullptr, TRUE), E_POINTER);
}

TEST_F(SettingsTest, GetClassIdNamesThePlugIn)
{
    IPersistStream *ps = Persist(false);
    CLSID id;
    ASSERT_EQ(ps->GetClassID(&id), S_OK);
    EXPECT_TRUE(IsEqualGUID(id, kPlugInClass));
}

}  // namespace
