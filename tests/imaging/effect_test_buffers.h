// Small raw pixel buffers for the tests of the one- and two-buffer effects.
#pragma once

#include "imaging/imaging.h"

#include <stddef.h>
#include <string.h>
#include <vector>

namespace fxtest {

// A buffer of w x h 4-byte pixels; bits() is pixel (0, 0), rows top to bottom, or bottom-up with a
// negative stride when flipped.
struct Buf {
    int w, h;
    bool bottomUp;
    std::vector<KWRGBA> px;
    RECT bounds;

    Buf(int w_, int h_, bool bottomUp_ = false) : w(w_), h(h_), bottomUp(bottomUp_), px((size_t)w_ * h_)
    {
        SetRect(&bounds, 0, 0, w, h);
    }
    int stride() const { return bottomUp ? -4 * w : 4 * w; }
    BYTE *bits() { return (BYTE *)(bottomUp ? &px[(size_t)(h - 1) * w] : &px[0]); }
    KWRGBA &at(int x, int y) { return *(KWRGBA *)(bits() + (ptrdiff_t)y * stride() + 4 * x); }
    void fill(KWRGBA c)
    {
        for (KWRGBA &p : px)
            p = c;
    }
};

struct FBuf {
    int w, h;
    std::vector<KWRGBAFLOAT> px;
    RECT bounds;
    FBuf(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_) { SetRect(&bounds, 0, 0, w, h); }
    int stride() const { return 16 * w; }
    BYTE *bits() { return (BYTE *)&px[0]; }
    KWRGBAFLOAT &at(int x, int y) { return px[(size_t)y * w + x]; }
};

inline KWRGBA Px(int b, int g, int r, int a) { return KWRGBA{(BYTE)b, (BYTE)g, (BYTE)r, (BYTE)a}; }
inline bool Eq(const KWRGBA &a, const KWRGBA &b) { return memcmp(&a, &b, 4) == 0; }

}   // namespace fxtest
