// The editor's row list over the test host at song sizes: building the rows, a host insert
// notification, 1,000 of them in one drain, finding the row at a time, deleting 1,000 selected
// rows and every row, in one track and block and in 16 tracks of 4 blocks. The host's share is
// shown as its calls per case.
#include "bench_song.h"
#include "bench_timer.h"
#include "editlist/plugin.h"
#include "host/testhost.h"
#include "kernel/kernel.h"

#include <stdio.h>
#include <string.h>

namespace {

// Shorter than the ten ticks between notes, so that a note ends before the next one begins.
const DWORD kNoteLength = 5;   // ticks

// Holds one reference to the host and one to the plug-in, which Free gives back. The pairs in
// blocks are what the insert cases use as parents.
struct Song {
    TestHost *host = nullptr;
    CEditListPlugIn *plugIn = nullptr;
    std::vector<std::pair<DWORD, DWORD>> blocks;   // track, block
};

// n notes ten ticks apart, dealt round the blocks.
void Make(Song &s, int n, int tracks, int blocksPerTrack)
{
    s.host = new TestHost();
    TestEventStore *store = s.host->Store();
    for (int t = 0; t < tracks; ++t) {
        DWORD track = store->AddTrack((DWORD)t + 1);
        for (int b = 0; b < blocksPerTrack; ++b) s.blocks.push_back({track, store->AddBlock(track)});
    }
    // The notes go in before the plug-in exists, so it meets them as a finished song and not as a
    // stream of insert notifications.
    BenchAddNotes(store, s.blocks, n, kNoteLength);
    CEditListPlugIn::Create(&s.plugIn);
    DWORD caps = 0;
    s.plugIn->Attach(s.host->Unknown(), nullptr, 1, 0, &caps);
    s.plugIn->RebuildTrackList(TRUE);
}

void Free(Song &s)
{
    // The plug-in is detached and released while the host is still alive. Resetting the struct
    // afterwards clears the pointers and the block list, so a second Free would do nothing.
    if (s.plugIn) {
        s.plugIn->Detach();
        s.plugIn->Release();
    }
    if (s.host) s.host->Release();
    s = Song();
}

// A running total since the store was made; the cases below take the difference from a value read
// just before the timed part.
size_t HostCalls(Song &s) { return s.host->Store()->CallTotal(); }

void Row(const char *name, int n, const BenchFigure &f, double calls)
{
    // The figures are in seconds. A median of 0.002 over 1,000 events prints as 2.000 ms and 2.000
    // us per event.
    printf("%-44s %9d %12.3f %12.3f %12.3f %10.1f\n", name, n, f.minimum * 1e3, f.median * 1e3,
           f.median * 1e6 / n, calls);
}

}  // namespace

int main()
{
    KwKernel_DllAttach(GetModuleHandleW(nullptr));
    printf("%-44s %9s %12s %12s %12s %10s\n", "case", "events", "min ms", "med ms", "us/event", "host calls");
    struct Layout { const char *name; int tracks, blocks; } layouts[] = {{"1 track, 1 block", 1, 1},
                                                                         {"16 tracks of 4 blocks", 16, 4}};
    for (const Layout &layout : layouts) {
        // The cases of one size share a song and change it in turn: the inserts lengthen it and
        // the deletes then empty it. Moving a case therefore changes what the later ones measure.
        for (int n : {1000, 10000, 100000, 1000000}) {
            // A million notes get three rounds to bound the running time; the short single-event
            // cases below multiply this by four, giving 12 or 20.
            int rounds = n >= 1000000 ? 3 : 5;
            Song s;
            Make(s, n, layout.tracks, layout.blocks);
            char name[96];
            size_t before = 0;

            // The preparation builds the rows with notes alone shown, then shows every kind again,
            // so the timed build follows a change of filter. The call count is read last, which
            // keeps the preparation's own host calls out of it.
            BenchFigure build = BenchRounds(
                rounds, [&] { s.plugIn->SetShownKinds(MIDI_KIND_NOTE); s.plugIn->BuildRows(-1, -1);
                              s.plugIn->SetShownKinds(MIDI_KINDS_ALL); before = HostCalls(s); },
                [&] { s.plugIn->BuildRows(-1, -1); });
            // Every note should give one row; a mismatch is printed and the run goes on, as the
            // figures would then describe a different list.
            if (s.plugIn->GetRowCount() != n) printf("rows: %d of %d\n", s.plugIn->GetRowCount(), n);
            sprintf(name, "build rows, %s", layout.name);
            Row(name, n, build, (double)(HostCalls(s) - before) / n);

            // A host insert in the middle of the song, queued by the sink and replayed.
            MidiEventLocator at = {s.blocks[0].first, s.blocks[0].second, 0};
            BenchFigure insert = BenchRounds(
                rounds * 4, [&] { before = HostCalls(s); },
                [&] {
                    TestEventStore *store = s.host->Store();
                    // A fresh copy each round, because Insert receives its address; every round
                    // thus starts from the same parent.
                    MidiEventLocator parent = at;
                    // Half of the 10n ticks the notes span, plus one: n = 1000 gives tick 5001.
                    MidiEventRecord r = BenchNote((LONGLONG)n * 5 + 1, 60, kNoteLength);
                    store->Begin(TRUE, L"Insert");
                    store->Insert(&parent, MIDI_LEVEL_EVENT, &r);
                    store->End(TRUE);
                    s.plugIn->DrainNotifyQueue(FALSE);
                });
            sprintf(name, "host insert notification, %s", layout.name);
            Row(name, 1, insert, (double)(HostCalls(s) - before));   // the last round's

            BenchFigure find = BenchRounds(
                rounds * 4, [&] { before = HostCalls(s); },
                [&] {
                    MidiEventLocator loc;
                    s.plugIn->FindRowAtTime(&loc, (LONGLONG)n * 5, MIDI_KINDS_ALL, 0xFFFF, 0);
                });
            sprintf(name, "find row at time, %s", layout.name);
            Row(name, 1, find, (double)(HostCalls(s) - before));

            // 1,000 events a host thread inserted, replayed in one drain of the queue.
            BenchFigure inserts = BenchRounds(
                rounds,
                [&] {
                    TestEventStore *store = s.host->Store();
                    for (int i = 0; i < 1000; ++i) {
                        // Inserts go round the blocks, so the layout of 16 tracks and 4 blocks
                        // touches all 64 of them.
                        auto &tb = s.blocks[(size_t)i % s.blocks.size()];
                        MidiEventLocator parent = {tb.first, tb.second, 0};
                        // The multiplier scatters the times over the song out of order. With n =
                        // 1000, i = 1 gives 7919 % 1001 = 912 and tick 9123, and i = 2 gives 823
                        // and tick 8233.
                        MidiEventRecord r = BenchNote((LONGLONG)(i * 7919 % (n + 1)) * 10 + 3, 62, kNoteLength);
                        store->Begin(TRUE, L"Insert");
                        store->Insert(&parent, MIDI_LEVEL_EVENT, &r);
                        store->End(TRUE);
                    }
                    // Read after the inserts, so that their own calls to the store are not charged
                    // to the drain.
                    before = HostCalls(s);
                },
                [&] { s.plugIn->DrainNotifyQueue(FALSE); });
            sprintf(name, "1,000 host inserts in one drain, %s", layout.name);
            Row(name, 1000, inserts, (double)(HostCalls(s) - before) / 1000);   // the last round's

            // The editor's delete of selected rows: the rows' own span, one undo group.
            BenchFigure del = BenchRounds(
                1, [&] { before = HostCalls(s); },
                [&] {
                    int first = s.plugIn->GetRowCount() / 2;
                    // Both ends belong to the span, so first to first + 999 is 1,000 rows. The
                    // drain is timed with the delete because the list is up to date only after it.
                    KwRowSpan span = {first, first + 999};
                    s.plugIn->DeleteRowSpans(&span, 1);
                    s.plugIn->DrainNotifyQueue(FALSE);
                });
            sprintf(name, "delete 1,000 selected rows, %s", layout.name);
            Row(name, 1000, del, (double)(HostCalls(s) - before) / 1000);

            int all = 0;
            BenchFigure every = BenchRounds(
                1, [&] { before = HostCalls(s); all = s.plugIn->GetRowCount(); },
                [&] {
                    KwRowSpan span = {0, all - 1};
                    s.plugIn->DeleteRowSpans(&span, 1);
                    s.plugIn->DrainNotifyQueue(FALSE);
                });
            sprintf(name, "select all and delete, %s", layout.name);
            // The divisor falls back to 1 for a list that was already empty.
            Row(name, all, every, (double)(HostCalls(s) - before) / (all ? all : 1));
            Free(s);
        }
    }
    KwKernel_Terminate(GetModuleHandleW(nullptr));
    return 0;
}
