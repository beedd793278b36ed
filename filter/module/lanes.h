// lanes.h - the difference equation of several channels with the same
// coefficients, side by side in SIMD lanes: what an N-channel instance
// (filter/module/channels.h) runs where a one-channel instance runs its
// frame loop.
//
// Each lane is one channel and gives, bit for bit, the variant's own
// filter_frame on that channel (filter/table/variant.h,
// filter/exact/variant.h): the same products and sums in double in the same
// order (filter/shared/difference_equation.h), the packed instructions
// rounding by MXCSR as the scalar ones do, under the same flush to zero and
// denormals as zero; the same rounding of the output to float, the same
// flush of tiny results and the same recovery of a channel whose result is
// not finite (that channel's history cleared, the others' kept). The checks
// for those rare cases sit beside the recursion, behind a branch, so that
// the recursion's own path is as short as a one-channel frame's.
//
// Two channels share an SSE2 register of two double lanes (every x86 build's
// baseline, so there is nothing to choose at run time), and two such pairs
// run in one frame loop, so that their recursions' latencies overlap; an odd
// last channel runs alone in the low lane, its input copied into the high
// one and that lane's result dropped. Without SSE2 every channel runs the
// variant's scalar frame.
#pragma once

#include <cstdint>

#include "filter/shared/design.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane::lanes {

// Two channels' history, channel 2p in element 0 and 2p + 1 in element 1 of
// pair p, as the lanes of a register hold them: input and output one and two
// frames back, each input a float's value (Veltrane: each output too). An odd
// last channel's pair holds a copy of it in element 1, which nothing reads.
struct PairHistory {
    alignas(16) double x1[2];
    alignas(16) double x2[2];
    alignas(16) double y1[2];
    alignas(16) double y2[2];
};

// How a lane rounds its sum to the float it outputs. `nearest_or_thread`:
// the conversion, by the thread's rounding (every routine may use it);
// `by_mask`: one AND where every lane's float is normal
// (filter/table/mask_rounding.h), only where the truncating word is in
// force (Veltrane's Fast designing routines). Veltrane Exact keeps y in
// double and ignores it.
enum class Rounding { conversion, by_mask };

// The coefficients of a stretch of frames: the same at every frame.
struct Still {
    const Coefficients& k;
    const Coefficients& at(int32_t) const { return k; }
    static constexpr bool per_frame = false;
};

// A design for every frame of the stretch: frame n has designed[n].
struct EachFrame {
    const Coefficients* designed;
    const Coefficients& at(int32_t n) const { return designed[n]; }
    static constexpr bool per_frame = true;
};

#if defined(__SSE2__)
namespace detail {

struct Broadcast {
    __m128d a0, a1, a2, b1, b2;
};

inline Broadcast broadcast(const Coefficients& k)
{
    return Broadcast{_mm_set1_pd(static_cast<double>(k.a0)), _mm_set1_pd(static_cast<double>(k.a1)),
                     _mm_set1_pd(static_cast<double>(k.a2)), _mm_set1_pd(static_cast<double>(k.b1)),
                     _mm_set1_pd(static_cast<double>(k.b2))};
}

// The 64-bit lanes where the low two 32-bit lanes of `m` are set.
inline __m128d widen_mask(__m128i m) { return _mm_castsi128_pd(_mm_unpacklo_epi32(m, m)); }

// Two channels' history in the two lanes of each register.
struct Pair {
    __m128d x1, x2, y1, y2;
};

inline Pair load_pair(const PairHistory& h)
{
    return Pair{_mm_load_pd(h.x1), _mm_load_pd(h.x2), _mm_load_pd(h.y1), _mm_load_pd(h.y2)};
}

inline void store_pair(const Pair& p, PairHistory& h)
{
    _mm_store_pd(h.x1, p.x1);
    _mm_store_pd(h.x2, p.x2);
    _mm_store_pd(h.y1, p.y1);
    _mm_store_pd(h.y2, p.y2);
}

// One frame of a pair: input x (two floats widened), the output's two floats
// in the low lanes of the result.
template <Rounding rounding>
inline __m128 frame(Pair& p, const Broadcast& k, __m128d x)
{
    const __m128i exponent_field = _mm_set1_epi32(0x7F800000);
    const __m128d sign = _mm_set1_pd(-0.0);
    // The sum in the order of sum_frame.
    __m128d s = _mm_mul_pd(k.a2, p.x2);
    p.x2 = p.x1;
    s = _mm_add_pd(s, _mm_mul_pd(k.a1, p.x1));
    p.x1 = x;
    s = _mm_add_pd(s, _mm_mul_pd(k.a0, x));
    s = _mm_sub_pd(s, _mm_mul_pd(k.b2, p.y2));
    p.y2 = p.y1;
    s = _mm_sub_pd(s, _mm_mul_pd(k.b1, p.y2));
    __m128 y;
    if constexpr (Variant::exact) {
        // Results below 2^-126 in magnitude are +0.0; y stays in double.
        const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(sign, s), _mm_set1_pd(1.17549435082228750797e-38));
        if (_mm_movemask_pd(tiny) != 0)
            s = _mm_andnot_pd(tiny, s);
        p.y1 = s;
        y = _mm_cvtpd_ps(s);
    } else {
        // The conversion by the thread's rounding; a result with a zero
        // exponent is +0.0.
        const auto converted = [&p, &s, exponent_field]() {
            __m128 c = _mm_cvtpd_ps(s);
            const __m128i e = _mm_and_si128(_mm_castps_si128(c), exponent_field);
            const __m128i zero = _mm_cmpeq_epi32(e, _mm_setzero_si128());
            if ((_mm_movemask_ps(_mm_castsi128_ps(zero)) & 3) != 0)
                c = _mm_andnot_ps(_mm_castsi128_ps(zero), c);  // +0.0
            p.y1 = _mm_cvtps_pd(c);
            return c;
        };
        if constexpr (rounding == Rounding::by_mask) {
            const __m128d magnitude = _mm_andnot_pd(sign, s);
            const __m128d normal =
                _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(1.17549435082228750797e-38)),
                           _mm_cmplt_pd(magnitude, _mm_set1_pd(340282366920938463463374607431768211456.0)));
            if (_mm_movemask_pd(normal) == 3) {
                p.y1 = _mm_and_pd(s, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~((1ull << 29) - 1)))));
                y = _mm_cvtpd_ps(p.y1);  // exact
            } else {
                y = converted();
            }
        } else {
            y = converted();
        }
    }
    // A lane whose float is not finite outputs it and starts again from silence.
    const __m128i e = _mm_and_si128(_mm_castps_si128(y), exponent_field);
    const __m128i full = _mm_cmpeq_epi32(e, exponent_field);
    if ((_mm_movemask_ps(_mm_castsi128_ps(full)) & 3) != 0) {
        const __m128d clear = widen_mask(full);
        p.x1 = _mm_andnot_pd(clear, p.x1);
        p.x2 = _mm_andnot_pd(clear, p.x2);
        p.y1 = _mm_andnot_pd(clear, p.y1);
        p.y2 = _mm_andnot_pd(clear, p.y2);
    }
    return y;
}

// Frames [0, frames) of `pairs` pairs of channels side by side, h[0], h[1],
// ... reading in[0], in[1], ... (the frame loop runs the pairs' recursions
// together, so that their latencies overlap). With `half`, the last pair
// holds one channel in its low lane (its input copied into the high one, that
// lane's result dropped).
template <int pairs, bool half, Rounding rounding, class Coefs>
inline void run_pairs(PairHistory* h, const float* const* in, float* const* out, int32_t offset,
                      int32_t frames, const Coefs& coefs)
{
    constexpr int channels = 2 * pairs - (half ? 1 : 0);
    const float* x[2 * pairs];
    float* y[2 * pairs];
    for (int c = 0; c < 2 * pairs; ++c) {
        const int from = c < channels ? c : channels - 1;
        x[c] = in[from] + offset;
        y[c] = out[from] + offset;
    }
    Pair p[pairs];
    for (int g = 0; g < pairs; ++g)
        p[g] = load_pair(h[g]);
    Broadcast k = broadcast(coefs.at(0));
    for (int32_t n = 0; n < frames; ++n) {
        if constexpr (Coefs::per_frame)
            k = broadcast(coefs.at(n));
        for (int g = 0; g < pairs; ++g) {
            const __m128 xf = _mm_unpacklo_ps(_mm_load_ss(x[2 * g] + n), _mm_load_ss(x[2 * g + 1] + n));
            const __m128 r = frame<rounding>(p[g], k, _mm_cvtps_pd(xf));
            _mm_store_ss(y[2 * g] + n, r);
            if (2 * g + 1 < channels)
                _mm_store_ss(y[2 * g + 1] + n, _mm_shuffle_ps(r, r, 1));
        }
    }
    for (int g = 0; g < pairs; ++g)
        store_pair(p[g], h[g]);
}

}  // namespace detail
#endif

// Frames [offset, offset + frames) of `channels` channels: channel c reads
// in[c], writes out[c] (each may be its own input's buffer) and keeps
// its lane of history[c / 2]. `rounding` as above.
template <Rounding rounding, class Coefs>
void run(PairHistory* history, const float* const* in, float* const* out, int32_t channels,
         int32_t offset, int32_t frames, const Coefs& coefs)
{
    if (frames < 1)
        return;
#if defined(__SSE2__)
    // Two pairs side by side while four channels are left, then what remains:
    // three as a pair beside a lone channel, two as a pair, one alone.
    int32_t c = 0;
    for (; channels - c >= 4; c += 4)
        detail::run_pairs<2, false, rounding>(history + c / 2, in + c, out + c, offset, frames, coefs);
    PairHistory* h = history + c / 2;
    switch (channels - c) {
    case 3: detail::run_pairs<2, true, rounding>(h, in + c, out + c, offset, frames, coefs); break;
    case 2: detail::run_pairs<1, false, rounding>(h, in + c, out + c, offset, frames, coefs); break;
    case 1: detail::run_pairs<1, true, rounding>(h, in + c, out + c, offset, frames, coefs); break;
    default: break;
    }
#else
    for (int32_t c = 0; c < channels; ++c) {
        struct {
            Real x1, x2, y1, y2;
        } h;
        PairHistory& pair = history[c / 2];
        const int lane = c % 2;
        h = {static_cast<Real>(pair.x1[lane]), static_cast<Real>(pair.x2[lane]), static_cast<Real>(pair.y1[lane]),
             static_cast<Real>(pair.y2[lane])};
        const float* x = in[c] + offset;
        float* y = out[c] + offset;
        for (int32_t n = 0; n < frames; ++n)
            y[n] = Variant::filter_frame(coefs.at(n), h, x[n]);
        pair.x1[lane] = h.x1;
        pair.x2[lane] = h.x2;
        pair.y1[lane] = h.y1;
        pair.y2[lane] = h.y2;
    }
#endif
}

}  // namespace veltrane::lanes
