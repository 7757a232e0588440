// The peer resizers of the imaging benchmark, each compiled in a file of its own (their names clash).
// Pixels are 4 bytes, every channel filtered alike, edges clamped.
#pragma once

enum PeerFilter { kPeerTriangle, kPeerCatmullRom, kPeerBox };

// Debian's stb_image_resize (scalar).
void PeerOldResize(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh, PeerFilter f);

// The newer stb_image_resize2 with its SSE2 paths, when the benchmark was built with it.
bool PeerNewAvailable();
// A resize of fixed sizes whose samplers are built once, so that a round times the resampling only.
struct PeerNewJob;
// endAligned: the first and last samples fall on the first and last source pixels, as in our bilinear
// enlargement (for comparing pixels; the default, centre-aligned mapping is the one to time).
PeerNewJob *PeerNewPrepare(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh,
                           PeerFilter f, bool endAligned);
void PeerNewRun(PeerNewJob *job);
void PeerNewFree(PeerNewJob *job);
