// Raw pixel buffers with a guard band around them, for the scaler tests.
#pragma once

#include "imaging/scale_internal.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace scaletest {

// A w x h buffer of 4- or 16-byte pixels inside a guard band of g pixels on every side. Bits() is pixel (0, 0);
// with bottomUp the rows lie in memory last first and the stride is negative, as the copy engine passes DIBs.
class Plane {
public:
    Plane(int w, int h, int ps, int g = 3, bool bottomUp = false)
        : m_w(w), m_h(h), m_ps(ps), m_g(g), m_bottomUp(bottomUp), m_pitch((w + 2 * g) * ps),
          m_mem((size_t)m_pitch * (h + 2 * g))
    {
    }
    int W() const { return m_w; }
    int H() const { return m_h; }
    SIZE Size() const { return SIZE{m_w, m_h}; }
    int Stride() const { return m_bottomUp ? -m_pitch : m_pitch; }
    BYTE *Bits() { return Px(0, 0); }
    // x and y may reach into the guard band.
    BYTE *Px(int x, int y)
    {
        const int row = m_bottomUp ? (m_h - 1 - y) : y;
        return &m_mem[(size_t)(row + m_g) * m_pitch + (size_t)(x + m_g) * m_ps];
    }
    float *Pf(int x, int y) { return (float *)Px(x, y); }
    bool InGuard(int x, int y) const { return x < 0 || y < 0 || x >= m_w || y >= m_h; }

    // Every channel of the guard band (and of pixels outside keep, if given) gets the value.
    void FillOutside(float value, const RECT *keep = NULL)
    {
        for (int y = -m_g; y < m_h + m_g; ++y)
            for (int x = -m_g; x < m_w + m_g; ++x) {
                const bool inside = keep ? (x >= keep->left && x < keep->right && y >= keep->top && y < keep->bottom)
                                         : !InGuard(x, y);
                if (!inside)
                    SetAll(x, y, value);
            }
    }
    // The same value in all four channels: a byte for 4-byte pixels, a float for 16-byte ones.
    void SetAll(int x, int y, float value)
    {
        for (int ch = 0; ch < 4; ++ch)
            SetCh(x, y, ch, value);
    }
    void SetCh(int x, int y, int ch, float value)
    {
        if (m_ps == 16)
            Pf(x, y)[ch] = value;
        else
            Px(x, y)[ch] = (BYTE)value;
    }
    float Ch(int x, int y, int ch) { return m_ps == 16 ? Pf(x, y)[ch] : (float)Px(x, y)[ch]; }
    void FillAll(float value)
    {
        for (int y = -m_g; y < m_h + m_g; ++y)
            for (int x = -m_g; x < m_w + m_g; ++x)
                SetAll(x, y, value);
    }
    // Interior pixel (x, y), all channels from a function of (x, y, channel).
    template <class F>
    void Paint(F f)
    {
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    SetCh(x, y, ch, f(x, y, ch));
    }
    // The interior, row by row, as comparable values.
    std::vector<float> Interior()
    {
        std::vector<float> v;
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    v.push_back(Ch(x, y, ch));
        return v;
    }
    // True when no pixel of the guard band differs from value.
    bool GuardIs(float value)
    {
        for (int y = -m_g; y < m_h + m_g; ++y)
            for (int x = -m_g; x < m_w + m_g; ++x)
                if (InGuard(x, y))
                    for (int ch = 0; ch < 4; ++ch) {
                        const float c = Ch(x, y, ch);
                        if (!(c == value || (isnan(c) && isnan(value))))
                            return false;
                    }
        return true;
    }

private:
    int m_w, m_h, m_ps, m_g;
    bool m_bottomUp;
    int m_pitch;
    std::vector<BYTE> m_mem;
};

inline RECT Fixed(int l, int t, int r, int b) { return RECT{l, t, r, b}; }
inline RECT Pixels(int l, int t, int r, int b) { return RECT{l * 0x4000, t * 0x4000, r * 0x4000, b * 0x4000}; }

typedef HRESULT(WINAPI *ScaleProc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                                   const RECT *, int, BOOL, BOOL);

// One scale call of the guard-band check: rectangles in 18.14, all-zero meaning the whole buffer.
struct GuardCase {
    const char *name;
    int sw, sh, dw, dh;
    BOOL area;
    RECT srcRect, dstRect;
};

// The call reads nothing outside the source rectangle (rounded out) and writes nothing outside the
// destination: its result does not change with what lies around the source, a float NaN there never
// arrives, and the destination's guard band stays as it was. Both pixel sizes, both overwrite settings.
inline void ExpectNoReadOrWriteOutside(ScaleProc proc, const GuardCase &c)
{
    for (int ps : {4, 16})
        for (int overwrite = 0; overwrite < 2; ++overwrite) {
            SCOPED_TRACE(testing::Message() << c.name << " ps " << ps << " overwrite " << overwrite);
            const bool whole = c.srcRect.right == 0;
            const RECT *sr = whole ? NULL : &c.srcRect;
            const RECT *dr = whole ? NULL : &c.dstRect;
            RECT keep = {0, 0, c.sw, c.sh};
            if (sr)
                keep = RECT{KwFloor14(sr->left), KwFloor14(sr->top), KwCeil14(sr->right), KwCeil14(sr->bottom)};
            std::vector<float> results[2];
            const float outside[2] = {0.0f, ps == 16 ? NAN : 255.0f};
            const float old = ps == 16 ? 0.5f : 99.0f;
            for (int t = 0; t < 2; ++t) {
                Plane src(c.sw, c.sh, ps), dst(c.dw, c.dh, ps);
                src.FillAll(outside[t]);
                for (int y = keep.top; y < keep.bottom; ++y)
                    for (int x = keep.left; x < keep.right; ++x)
                        for (int ch = 0; ch < 4; ++ch)
                            src.SetCh(x, y, ch, ps == 16 ? ((x * 7 + y * 3 + ch) % 10) / 10.0f
                                                         : (float)((x * 29 + y * 13 + ch * 7) % 200 + 20));
                dst.FillAll(old);
                const SIZE ds = dst.Size(), ss = src.Size();
                proc(dst.Bits(), &ds, dst.Stride(), dr, src.Bits(), &ss, src.Stride(), sr, ps, c.area, overwrite);
                EXPECT_TRUE(dst.GuardIs(old));
                results[t] = dst.Interior();
                for (float v : results[t])
                    ASSERT_FALSE(isnan(v));
            }
            EXPECT_EQ(results[0], results[1]);
        }
}

}   // namespace scaletest
