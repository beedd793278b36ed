// A second, straightforward implementation of the designing routines, written
// from the description of the filter rather than from the module's code, run
// side by side with the module on the same buffers: every output sample must
// carry the same bits (NaN compares as NaN).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rig.h"

namespace veltrane::test {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// True for zeros and subnormals of either sign, whose exponent bits are all clear. Callers replace
// such a value with +0, so -0 becomes +0 as well.
bool zero_exponent(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b & 0x7F800000u) == 0;
}

// One filter for one stream: the tables, the last controls seen, the coefficients and the frame
// history all live here and carry over between blocks. The caller sets `type`, then calls
// `economy` or `fast` for consecutive blocks.
class Reference {
public:
    explicit Reference(float rate)
    {
        const float pi = 3.14159274f;
        two_pi_ = static_cast<float>(pi * 2.0);
        // A quarter turn in sine table positions, at 100 elements per radian: about 157.08.
        // `design` adds it to a position to read the cosine from the same table.
        quarter_turn_ = static_cast<float>(pi * 0.5 * 100.0);
        half_ln2_ = static_cast<float>(std::log(2.0) * 0.5);

        rate_ = rate;
        nyquist_ = rate * 0.5f;
        radians_per_hz_ = two_pi_ / rate;

        const double cap = static_cast<double>(nyquist_) * static_cast<double>(0.99f);
        // 500 elements to the octave, so element 7500 (a sample of 0.5) is 440 Hz and element
        // 10000 is 14080 Hz. The cap is compared as a double and rounded only when stored.
        for (int i = 0; i < 11000; ++i) {
            const float d = static_cast<float>(std::pow(2.0, (i - 5000) * 0.002 - 5.0) * 440.0);
            pitch_[i] = cap > d ? d : static_cast<float>(cap);
        }
        level_[0] = -40.0f;
        // Element i stands for a sample of i / 1000: element 500 is 0 dB, and the -40 dB floor
        // holds up to element 199. Element 0 is set apart, as its logarithm has no finite value.
        for (int i = 1; i < 1000; ++i) {
            const float c = static_cast<float>(std::log10(i * 0.002) * 20.0 * 5.0);
            level_[i] = c > -40.0f ? c : -40.0f;
        }
        for (int i = 0; i < 473; ++i)  // 471 elements and the two that continue them
            sine_[i] = static_cast<float>(std::sin(i / 100.0));
        // Steps of 0.1. `design` holds the argument at 85, position 850, so elements 850 and 851
        // are the last ones it reads.
        for (int i = 0; i < 870; ++i)
            sinh_[i] = static_cast<float>(std::sinh(i / 10.0));
        for (int i = 0; i < 800; ++i)
            amp_[i] = static_cast<float>(std::pow(10.0, (i - 400) * 0.0025));

        // A first design, before any control is seen: low pass, 1000 Hz, 3 octaves, 0 dB. The last
        // controls stay 0, so a first block whose controls and type are all 0 runs on these
        // coefficients. It truncates like every later design.
        std::fesetround(FE_TOWARDZERO);
        design(1000.0f, 3.0f, 0.0f);
        std::fesetround(FE_TONEAREST);
    }

    int32_t type = 0;

    // Only the first frame's controls count, and the whole block runs on one set of coefficients,
    // so n must be at least 1. The design truncates, but the frames themselves are rounded to
    // nearest.
    void economy(bool volts, const float* in, float* out, const float* f, const float* b,
                 const float* g, int n)
    {
        if (changed(f[0], b[0], g[0])) {
            if (volts) {
                // Rounded to nearest; volatile, so that the compiler cannot move the
                // rounding past the change of mode.
                const volatile float p = static_cast<float>(5000.0 * f[0] + 5000.0);
                std::fesetround(FE_TOWARDZERO);
                update_volts(f[0], p, b[0], g[0]);
            } else {
                std::fesetround(FE_TOWARDZERO);
                update_plain(f[0], b[0], g[0]);
            }
            std::fesetround(FE_TONEAREST);
        }
        for (int k = 0; k < n; ++k)
            out[k] = frame(in[k]);
    }

    // Controls are checked at every frame, and the whole block truncates: the pitch position, the
    // design and each output sample. The same controls can therefore give other bits here than in
    // `economy`.
    void fast(bool volts, const float* in, float* out, const float* f, const float* b,
              const float* g, int n)
    {
        std::fesetround(FE_TOWARDZERO);
        for (int k = 0; k < n; ++k) {
            if (changed(f[k], b[k], g[k])) {
                if (volts)
                    update_volts(f[k], static_cast<float>(5000.0 * f[k] + 5000.0), b[k], g[k]);
                else
                    update_plain(f[k], b[k], g[k]);
            }
            out[k] = frame(in[k]);
        }
        std::fesetround(FE_TONEAREST);
    }

private:
    // A NaN sample never asks for a design. A NaN can still be stored when another control changes
    // in the same frame; after that, any number in its place counts as a change. 0 and -0 are
    // equal here.
    static bool differs(float sample, float last)
    {
        if (std::isnan(sample))
            return false;
        if (std::isnan(last))
            return true;
        return sample != last;
    }

    bool changed(float f, float b, float g) const
    {
        return differs(f, last_f_) || differs(b, last_b_) || differs(g, last_g_) ||
               type != last_type_;
    }

    // Stores the raw samples, before scaling, because `changed` compares raw samples. A sample of
    // 100 is 1000 Hz, 0.3 is 3 octaves and 1.2 is 12 dB.
    void update_plain(float f, float b, float g)
    {
        last_f_ = f;
        last_b_ = b;
        last_g_ = g;
        design(10.0f * f, 10.0f * b, 10.0f * g);
        last_type_ = type;
    }

    // Index and fraction of a position, the index clamped after the fraction.
    static void split(float position, int max_index, int& index, float& frac)
    {
        // NaN and positions outside the range of int are settled first, since converting them to
        // int would be undefined. A pitch sample of 5e5 gives 2.5e9 and takes the last index with
        // no fraction.
        if (std::isnan(position) || position <= -2147483648.0f) {
            index = 0;
            frac = 0.0f;
            return;
        }
        if (position >= 2147483648.0f) {
            index = max_index;
            frac = 0.0f;
            return;
        }
        index = static_cast<int>(position);
        // The fraction outlives the clamp: position 10999.756 gives index 10998 with 0.756. It
        // also keeps its sign, so a position near -0.25 gives index 0 and extrapolates a little
        // below the first element.
        frac = position - static_cast<float>(index);
        if (index > max_index)
            index = max_index;
        if (index < 0)
            index = 0;
    }

    // Works in double and rounds once, on return, in the rounding mode then in force. Element i +
    // 1 must exist, which is why the callers' largest index is two less than the table size.
    static float lerp(const float* t, int i, float frac)
    {
        return static_cast<float>(t[i] + (static_cast<double>(t[i + 1]) - t[i]) * frac);
    }

    // The pitch position p comes from the caller because the two routines round it differently;
    // everything else here is computed under truncation.
    void update_volts(float f, float p, float b, float g)
    {
        last_f_ = f;
        int i;
        float r;
        split(p, 10998, i, r);
        const float hz = lerp(pitch_, i, r);

        last_b_ = b;
        const float w = static_cast<float>(10.0 * b + 1.0);
        // A sample of 0 gives 20 octaves, 0.3 gives 3.5 and 1.0 gives 0, which `design` raises to
        // 1e-6. NaN, or a w at or below 0, gives 20.
        const float octaves = w > 0.0f ? static_cast<float>(22.0 / w - 2.0) : 20.0f;

        last_g_ = g;
        float db = -40.0f;
        // NaN fails this test too and stays at -40 dB. A sample of 1.0 gives position 1000 and
        // reads element 998 with no fraction, while 0.99999994 keeps its fraction and lands close
        // to element 999.
        if (g > 0.0f) {
            int j;
            float t;
            split(1000.0f * g, 998, j, t);
            db = lerp(level_, j, t);
        }
        design(hz, octaves, db);
        last_type_ = type;
    }

    // No clamping here: the caller must keep the position inside the table. A position between -1
    // and 0 truncates to index 0 and extrapolates downward.
    static float read(const float* t, float position)
    {
        const int i = static_cast<int>(position);
        return lerp(t, i, position - static_cast<float>(i));
    }

    // The square root of the linear gain, 10^(dB / 40): 12 dB is position 520, about 1.995. NaN
    // gives 1, 39.9 dB and above give the last element, and -40.1 dB and below give one step under
    // the first, about 0.0994.
    float amplitude(float gain) const
    {
        const float d = static_cast<float>(gain * 10.0 + 400.0);
        if (std::isnan(d))
            return amp_[400];
        if (d >= 799.0f)
            return amp_[799];
        if (d <= -1.0f)
            return static_cast<float>(amp_[0] - (static_cast<double>(amp_[1]) - amp_[0]));
        return read(amp_, d);
    }

    // Must run under truncation to give the module's bits. A type outside 0 to 6 leaves the
    // previous coefficients in place.
    void design(float freq, float bw, float gain)
    {
        if (type < 0 || type > 6)
            return;
        // Written as a negation so that NaN takes this branch along with zero and negatives; the
        // bandwidth test below does the same.
        if (!(freq > 0.0f))
            freq = 1e-6f;
        else if (freq >= nyquist_)
            freq = static_cast<float>(nyquist_ - 1.0);
        if (!(bw > 0.0f))
            bw = 1e-6f;
        else if (bw > 20.0f)
            bw = 20.0f;

        const float w0 = freq * radians_per_hz_;
        // At 44100 Hz, 1000 Hz is about 0.1425 radians, position 14.25, and its cosine is read
        // near 171.33. Below Nyquist p stays under about 314.2, so the cosine read ends at
        // elements 471 and 472.
        const float p = w0 * 100.0f;
        const float s = read(sine_, p);
        const float c = read(sine_, quarter_turn_ + p);
        // A sine read as 0, or just below it, gives no bandwidth term and alpha 0.
        float term = 0.0f;
        if (s > 0.0f)
            term = static_cast<float>(half_ln2_ * static_cast<double>(bw) * w0 / s);
        // Near Nyquist the sine goes to 0 and this term grows without limit; held at 85, the
        // position stays inside the sinh table.
        if (term > 85.0f)
            term = 85.0f;
        const float sh = read(sinh_, term * 10.0f);
        const float alpha = s > 0.0f ? s * sh : 0.0f;

        // k0 to k2 are the numerator, k3 and k4 the feedback terms, and d the common divisor. The
        // k values are rounded to float here, while d stays double until its reciprocal is taken.
        float k0, k1, k2, k3, k4;
        double d;
        // Over the enumeration without a default, so that a type added to it
        // is a compile error here until the reference knows its formulas.
        switch (static_cast<FilterType>(type)) {
        case FilterType::custom: return;  // not designed; held out above
        case FilterType::lp:
        case FilterType::hp:
        case FilterType::bp:
        case FilterType::notch: {
            if (type == 0) {
                k0 = static_cast<float>((1.0 - c) * 0.5);
                k1 = static_cast<float>(1.0 - c);
                k2 = k0;
            } else if (type == 1) {
                k0 = static_cast<float>((1.0 + c) * 0.5);
                k1 = static_cast<float>(-1.0 - c);
                k2 = k0;
            } else if (type == 2) {
                k0 = alpha;
                k1 = 0.0f;
                k2 = -alpha;
            } else {
                k0 = 1.0f;
                k1 = static_cast<float>(-2.0 * c);
                k2 = 1.0f;
            }
            k3 = static_cast<float>(-2.0 * c);
            k4 = static_cast<float>(1.0 - alpha);
            d = 1.0 + alpha;
            break;
        }
        case FilterType::eq_peak: {
            const float A = amplitude(gain);
            const float over = alpha / A;
            k0 = static_cast<float>(1.0 + static_cast<double>(alpha) * A);
            k1 = static_cast<float>(-2.0 * c);
            k2 = static_cast<float>(1.0 - static_cast<double>(alpha) * A);
            k3 = k1;
            k4 = static_cast<float>(1.0 - over);
            d = 1.0 + over;
            break;
        }
        case FilterType::low_shelf:
        case FilterType::high_shelf: {
            const double A = amplitude(gain);
            // The shelves use neither alpha nor the bandwidth: their slope is fixed by this term.
            // At 0 dB, A is 1, am is 0, and numerator and denominator are equal.
            const float beta = static_cast<float>(std::sqrt(A + A) * s);
            const float am = static_cast<float>(A - 1.0);
            const float ap = static_cast<float>(A + 1.0);
            const float amc = am * c;
            const float apc = ap * c;
            const double sign = type == 5 ? 1.0 : -1.0;  // the high shelf mirrors the low
            k0 = static_cast<float>(A * (ap - sign * amc + beta));
            k1 = static_cast<float>(sign * 2.0 * A * (am - sign * apc));
            k2 = static_cast<float>(A * (ap - sign * amc - beta));
            k3 = static_cast<float>(-sign * 2.0 * (am + sign * apc));
            k4 = static_cast<float>(ap + sign * amc - beta);
            d = ap + sign * amc + beta;
            break;
        }
        }
        // The reciprocal is rounded to float before it multiplies anything. Dividing each k by d
        // directly could change the last bit.
        float norm = static_cast<float>(1.0 / d);
        if (zero_exponent(norm))
            norm = 0.0f;
        a0_ = static_cast<float>(static_cast<double>(k0) * norm);
        a1_ = static_cast<float>(static_cast<double>(k1) * norm);
        a2_ = static_cast<float>(static_cast<double>(k2) * norm);
        b1_ = static_cast<float>(static_cast<double>(k3) * norm);
        b2_ = static_cast<float>(static_cast<double>(k4) * norm);
    }

    float frame(float x)
    {
        // The order of the terms is part of the result: the sum is in double, and another order
        // could round differently. It is rounded to float once, below.
        const double sum = static_cast<double>(a2_) * x2_ + static_cast<double>(a1_) * x1_ +
                           static_cast<double>(a0_) * x - static_cast<double>(b2_) * y2_ -
                           static_cast<double>(b1_) * y1_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        float y = static_cast<float>(sum);
        if (zero_exponent(y))
            y = 0.0f;
        y1_ = y;
        // NaN or infinity would otherwise circulate through the feedback for good. The bad sample
        // is still returned, but the next frame starts from a cleared history.
        if (!std::isfinite(y))
            x1_ = x2_ = y1_ = y2_ = 0.0f;
        return y;
    }

    float pitch_[11000], level_[1000], sine_[473], sinh_[870], amp_[800];
    float two_pi_, quarter_turn_, half_ln2_;
    float rate_, nyquist_, radians_per_hz_;
    float last_f_ = 0, last_b_ = 0, last_g_ = 0;
    int32_t last_type_ = 0;
    float a0_ = 0, a1_ = 0, a2_ = 0, b1_ = 0, b2_ = 0;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every platform.
// `uniform` keeps the top 24 bits, which a float holds exactly, and so stays in [0, 1).
struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    float uniform() { return static_cast<float>(next() >> 8) / 16777216.0f; }
    template <class T, size_t N>
    T pick(const T (&values)[N]) { return values[next() % N]; }
};

// The four sample vectors have one entry per frame, and the blocks add up to the number of frames.
struct Signals {
    std::vector<float> input, freq, bandwidth, gain;
    std::vector<int32_t> blocks;
};

// Noise through held controls that jump every few thousand frames (values
// inside and outside every limit), a stretch of per-frame modulation, and
// calls of irregular length.
Signals make_signals(bool volts, int32_t frames, uint32_t seed)
{
    Lcg rng{seed};
    Signals s;
    s.input.resize(static_cast<size_t>(frames));
    for (float& x : s.input)
        x = rng.uniform() - 0.5f;
    // Tenths of hertz, octaves and dB. 2204.99 and 2205 straddle Nyquist at 44100 Hz, and 3.9999
    // is a gain past the last position of the amplitude table.
    const float plain_f[] = {100, 30, 500, 2000, 2204.99f, 2205, 5000, 0, -3, 3.7f, nan, 1200, 1e-7f};
    const float plain_b[] = {0.3f, 0.1f, 0.05f, 0, 2.5f, nan, 0.01f, 1.0f, -1};
    const float plain_g[] = {0, 1.2f, -1.8f, 3.5f, 5, -6, nan, 0.45f, inf, -inf, 3.9999f};
    // 1.199951171875 puts the pitch position at 10999.756, past the last index but with a
    // fraction; -1.00005 puts it just below 0, and 5e5 beyond the range of int.
    const float volts_f[] = {0.5f, 0.3f, 0.8f, 1.2f, -1.5f, -1.00005f, 1.199951171875f, nan,
                             0.0f, 0.95f, 5e5f, 1.1f};
    const float volts_b[] = {0.3f, 0.1f, 0, 1.0f, -0.05f, -0.2f, nan, 0.55f, -0.09f};
    const float volts_g[] = {0.5f, 0, 0.25f, 0.8f, 1.0f, 0.99999994f, nan, 0.62f, -0.3f, inf};
    int32_t n = 0;
    while (n < frames) {
        const int32_t length = 1500 + static_cast<int32_t>(rng.next() % 9000);
        const bool sweep = rng.next() % 4 == 0;
        // All three are drawn even when a sweep replaces two of them, so each stretch takes the
        // same number of draws. The bandwidth stays held during a sweep.
        const float f = volts ? rng.pick(volts_f) : rng.pick(plain_f);
        const float b = volts ? rng.pick(volts_b) : rng.pick(plain_b);
        const float g = volts ? rng.pick(volts_g) : rng.pick(plain_g);
        for (int32_t k = 0; k < length && n < frames; ++k, ++n) {
            float fk = f;
            float gk = g;
            if (sweep) {  // every frame a new value
                fk = volts ? 0.2f + 0.9f * static_cast<float>(k) / static_cast<float>(length)
                           : 3.0f + 2200.0f * static_cast<float>(k) / static_cast<float>(length);
                gk = volts ? 0.1f + 0.001f * static_cast<float>(k % 700)
                           : -3.0f + 0.01f * static_cast<float>(k % 600);
            }
            s.freq.push_back(fk);
            s.bandwidth.push_back(b);
            s.gain.push_back(gk);
        }
    }
    for (int32_t done = 0; done < frames;) {
        // At least one frame, as `economy` reads the first control of its block.
        int32_t block = 1 + static_cast<int32_t>(rng.next() % 700);
        if (done + block > frames)
            block = frames - done;
        s.blocks.push_back(block);
        done += block;
    }
    return s;
}

struct Path {
    const char* name;
    Routine routine;
    bool volts, fast;
};

const Path paths[] = {
    {"economy_plain", &Module::process_economy_plain, false, false},
    {"fast_plain", &Module::process_fast_plain, false, true},
    {"economy_volts", &Module::process_economy_volts, true, false},
    {"fast_volts", &Module::process_fast_volts, true, true},
};

// Runs module and reference; `type_changes` cycles the type every ~0.4 s.
void compare(const Path& path, float rate, int32_t type, bool type_changes)
{
    const int32_t frames = static_cast<int32_t>(rate * 3);
    const Signals s = make_signals(path.volts, frames, 1234u + static_cast<uint32_t>(type));
    Rig rig(rate, frames);
    rig.input = s.input;
    rig.freq = s.freq;
    rig.bandwidth = s.bandwidth;
    rig.gain = s.gain;
    rig.bind();
    Reference ref(rate);
    std::vector<float> expected(static_cast<size_t>(frames));

    int32_t offset = 0;
    int32_t current = type;
    for (int32_t block : s.blocks) {
        // 17640 frames are 0.4 s at 44100 Hz only: 96000 Hz changes type more often, and 8000 Hz
        // just once in its 24000 frames. A block that reaches a multiple of 17640 has the new type
        // from its first frame.
        if (type_changes && offset / 17640 != (offset + block) / 17640)
            current = (current + 1) % 7;
        rig.m.m_filter_type = current;
        ref.type = current;
        rig.run(path.routine, offset, block);
        const size_t o = static_cast<size_t>(offset);
        if (path.fast)
            ref.fast(path.volts, &s.input[o], &expected[o], &s.freq[o], &s.bandwidth[o],
                     &s.gain[o], block);
        else
            ref.economy(path.volts, &s.input[o], &expected[o], &s.freq[o], &s.bandwidth[o],
                        &s.gain[o], block);
        offset += block;
    }
    for (int32_t n = 0; n < frames; ++n) {
        const size_t k = static_cast<size_t>(n);
        // Stops at the first difference, since feedback would carry it into later frames. A
        // failure returns from this function only, so the calling test goes on to its next case.
        ASSERT_TRUE(same_sample(rig.output[k], expected[k]))
            << path.name << " rate " << rate << " type " << type
            << (type_changes ? " (changing)" : "") << ": first difference at frame " << n
            << ", module " << rig.output[k] << " reference " << expected[k];
    }
}

TEST(Reference, EveryTypeEveryDesigningRoutineBitForBit)
{
    for (const Path& path : paths)
        for (int32_t type : designed_items())
            compare(path, 44100.0f, type, false);
}

// At 8000 Hz many of the held frequencies lie above Nyquist or the pitch cap, so the limits are
// exercised far more than at 44100 Hz.
TEST(Reference, OtherRatesAndChangingTypes)
{
    for (const Path& path : paths) {
        compare(path, 44100.0f, 0, true);
        compare(path, 96000.0f, 4, true);
        compare(path, 8000.0f, 5, true);
    }
}

}  // namespace
}  // namespace veltrane::test
