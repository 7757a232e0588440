// stb_image_resize2 with its SSE2 paths (the build defines KW_PEER_STBIR2 when the header is there).
#include "bench/peer_resizers.h"

#ifdef KW_PEER_STBIR2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize2.h>
#pragma GCC diagnostic pop

#ifndef STBIR_SSE2
#error "stb_image_resize2 must be built with its SSE2 paths"
#endif

// The job keeps the library's descriptor by value, and stbir_resize_init stores the source and
// destination pointers in it, so both pixel buffers must outlive the job.
struct PeerNewJob {
    STBIR_RESIZE resize;
};

bool PeerNewAvailable() { return true; }

PeerNewJob *PeerNewPrepare(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh,
                           PeerFilter f, bool endAligned)
{
    PeerNewJob *job = new PeerNewJob;
    STBIR_RESIZE *r = &job->resize;
    // Four channels without alpha weighting: every channel filtered alike, as ours.
    stbir_resize_init(r, src, sw, sh, sw * 4, dst, dw, dh, dw * 4, STBIR_4CHANNEL, STBIR_TYPE_UINT8);
    const stbir_filter filter =
        f == kPeerTriangle ? STBIR_FILTER_TRIANGLE : (f == kPeerCatmullRom ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX);
    stbir_set_filters(r, filter, filter);
    stbir_set_edgemodes(r, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP);
    // A one-pixel width or height has no separate first and last sample and would divide by zero
    // below, so such a target keeps the centre-aligned mapping.
    if (endAligned && dw > 1 && dh > 1) {
        // Destination centre x + 1/2 maps to source centre x (sw - 1) / (dw - 1) + 1/2.
        const double ax = (double)(sw - 1) / (dw - 1), ay = (double)(sh - 1) / (dh - 1);
        // For sw = 4 and dw = 7, ax is 0.5, s0 is 0.25 / 4 = 0.0625 and the right edge is 0.0625 +
        // 3.5 / 4 = 0.9375. The first destination centre then falls on source 0.25 + 0.25 = 0.5
        // and the last on 0.25 + 3.25 = 3.5, the centres of the outer source pixels.
        const double s0 = (0.5 - 0.5 * ax) / sw, t0 = (0.5 - 0.5 * ay) / sh;
        stbir_set_input_subrect(r, s0, t0, s0 + ax * dw / sw, t0 + ay * dh / sh);
    }
    // Samplers depend on the sizes, filters, edge modes and subrect, so they are built after all
    // of these are set. On failure the caller gets null and has nothing to free.
    if (!stbir_build_samplers(r)) {
        delete job;
        return nullptr;
    }
    return job;
}

// As the samplers exist already, the library reuses them and leaves them in place for the next
// round. The job must not be null.
void PeerNewRun(PeerNewJob *job) { stbir_resize_extended(&job->resize); }

void PeerNewFree(PeerNewJob *job)
{
    if (!job)
        return;
    // The samplers hang from the descriptor inside the job, so they go first.
    stbir_free_samplers(&job->resize);
    delete job;
}
#else
// Without the header the interface still links: PeerNewAvailable returns false, Prepare returns
// null, and Run and Free accept that null.
struct PeerNewJob {};
bool PeerNewAvailable() { return false; }
PeerNewJob *PeerNewPrepare(const unsigned char *, int, int, unsigned char *, int, int, PeerFilter, bool)
{
    return nullptr;
}
void PeerNewRun(PeerNewJob *) {}
void PeerNewFree(PeerNewJob *) {}
#endif
