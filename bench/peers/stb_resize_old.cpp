// Debian's stb_image_resize, the older, scalar peer.
#include "bench/peer_resizers.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

void PeerOldResize(const unsigned char *src, int sw, int sh, unsigned char *dst, int dw, int dh, PeerFilter f)
{
    // One filter serves both directions, and a value other than the first two falls to the box.
    const stbir_filter filter =
        f == kPeerTriangle ? STBIR_FILTER_TRIANGLE : (f == kPeerCatmullRom ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX);
    // Rows are packed, so a stride is width times 4. The linear colour space filters the bytes as
    // they are, with no sRGB conversion. Unlike PeerNewRun, this call also works out its filter
    // coefficients and allocates its work memory every time, so a timing includes both.
    stbir_resize_uint8_generic(src, sw, sh, sw * 4, dst, dw, dh, dw * 4, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                               STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR, NULL);
}
