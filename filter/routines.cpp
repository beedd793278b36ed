// The six sample routines: one kernel (difference equation + flush),
// instantiated for coefficient source (plain units, 0-10 V, custom pins) and
// refresh rate (Economy: once per call; Fast: every frame). The choice between
// them is made once per pin change, so the per-frame loops test no mode.
#include <cstring>

#include "fp_control.h"
#include "module.h"
#include "tables.h"

namespace veltrane {

namespace {

inline float f32(double value) { return static_cast<float>(value); }

constexpr uint32_t exponent_field = 0x7F800000u;

struct Coefficients {
    float a0, a1, a2, b1, b2;
};

struct History {
    float x1, x2, y1, y2;
};

// y[n] = a2 x[n-2] + a1 x[n-1] + a0 x[n] - b2 y[n-2] - b1 y[n-1], summed in this
// order in double and rounded to float once. A result whose exponent field is
// zero (either zero, a subnormal) becomes +0.0. A non-finite result is output
// as it is, and the history is cleared so that the filter recovers once its
// input and coefficients are finite again.
inline float filter_frame(const Coefficients& k, History& h, float x)
{
    double s = static_cast<double>(k.a2) * h.x2;
    h.x2 = h.x1;
    s = s + static_cast<double>(k.a1) * h.x1;
    h.x1 = x;
    s = s + static_cast<double>(k.a0) * x;
    s = s - static_cast<double>(k.b2) * h.y2;
    h.y2 = h.y1;
    s = s - static_cast<double>(k.b1) * h.y2;  // h.y2 now holds the previous y1
    float y = f32(s);
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const uint32_t exponent = bits & exponent_field;
    if (exponent == 0)
        y = 0.0f;
    h.y1 = y;
    if (exponent == exponent_field)
        h = History{0.0f, 0.0f, 0.0f, 0.0f};
    return y;
}

// A change test in which a NaN sample is never a change, +0.0 equals -0.0, and
// a number replacing a stored NaN is a change.
inline bool differs(float sample, float last)
{
    return sample == sample && !(sample == last);
}

// A table position split into index and fraction, the index clamped to
// [0, max_index] only after the fraction was taken. A NaN position, and
// positions beyond the 32-bit integer range (floats that large have no fraction),
// get in-bounds indices: NaN and the far negative side read element 0, the far
// positive side element max_index, all with fraction 0.
struct TablePosition {
    int32_t index;
    float frac;
};

inline TablePosition clamped_position(float position, int32_t max_index)
{
    if (!(position == position))
        return {0, 0.0f};
    if (position >= 2147483648.0f)
        return {max_index, 0.0f};
    if (position < -2147483648.0f)
        return {0, 0.0f};
    int32_t i = static_cast<int32_t>(position);
    const float frac = f32(static_cast<double>(position) - i);
    if (i > max_index)
        i = max_index;
    else if (i < 0)
        i = 0;
    return {i, frac};
}

inline float read_at(const float* table, TablePosition at)
{
    VELTRANE_CHECK_TABLE_READ(table, at.index);
    const double lo = table[at.index];
    return f32((static_cast<double>(table[at.index + 1]) - lo) * at.frac + lo);
}

// Frequency position of a "Center Freq" sample in 0-10 V mode: 500 entries a volt.
inline float pitch_position(float f) { return f32(5000.0 * f + 5000.0); }

}  // namespace

bool Module::controls_changed(float f, float b, float g) const
{
    return differs(f, m_last_freq) || differs(b, m_last_bandwidth) || differs(g, m_last_gain) ||
           m_filter_type != m_last_filter_type;
}

// Plain units: one volt is one hertz, one octave, one decibel.
void Module::update_plain(float f, float b, float g)
{
    m_last_gain = g;
    m_last_bandwidth = b;
    m_last_freq = f;
    design_coefficients(f32(10.0 * f), f32(10.0 * b), f32(10.0 * g));
    m_last_filter_type = m_filter_type;
}

// 0-10 V: one volt an octave with 5 V at 440 Hz; bandwidth 0 V = 20 octaves
// down to 10 V = 0; gain on the level scale (5 V = 0 dB, -40 dB at or below 0 V).
// `p` is the frequency position, already rounded by the caller.
void Module::update_volts(float f, float p, float b, float g)
{
    m_last_freq = f;
    const float hz =
        read_at(volts_to_hz_table, clamped_position(p, volts_to_hz_length - 2));

    m_last_bandwidth = b;
    const float w = f32(10.0 * b + 1.0);
    const float octaves = w > 0.0f ? f32(22.0 / w - 2.0) : 20.0f;

    m_last_gain = g;
    float db = -40.0f;
    if (g > 0.0f) {
        const float q = f32(1000.0 * g);
        db = read_at(level_to_db_table, clamped_position(q, level_to_db_length - 2));
    }

    design_coefficients(hz, octaves, db);
    m_last_filter_type = m_filter_type;
}

namespace {

// Custom: each coefficient is its pin sample in volts.
inline Coefficients custom_at(const Module& m, int32_t frame)
{
    return Coefficients{f32(10.0 * m.m_a0_ptr[frame]), f32(10.0 * m.m_a1_ptr[frame]),
                        f32(10.0 * m.m_a2_ptr[frame]), f32(10.0 * m.m_b1_ptr[frame]),
                        f32(10.0 * m.m_b2_ptr[frame])};
}

}  // namespace

void Module::load_custom(int32_t frame)
{
    const Coefficients k = custom_at(*this, frame);
    m_a0 = k.a0;
    m_a1 = k.a1;
    m_a2 = k.a2;
    m_b1 = k.b1;
    m_b2 = k.b2;
}

template <Module::Source source, Module::Refresh refresh>
void Module::run(int32_t buffer_offset, int32_t sampleFrames)
{
    if (sampleFrames < 1) {
        // No frame, no read. A Fast designing routine still leaves the saved
        // word in force, as it does after any call.
        if constexpr (refresh == Refresh::fast && source != Source::custom)
            fp_control::load_saved();
        return;
    }
    const float* in = m_input_ptr + buffer_offset;
    float* out = m_output_ptr + buffer_offset;
    History h{m_x1, m_x2, m_y1, m_y2};

    if constexpr (refresh == Refresh::economy) {
        if constexpr (source == Source::custom) {
            load_custom(buffer_offset);
        } else {
            const float f = m_freq_ptr[buffer_offset];
            const float b = m_bandwidth_ptr[buffer_offset];
            const float g = m_gain_ptr[buffer_offset];
            if (controls_changed(f, b, g)) {
                if constexpr (source == Source::plain) {
                    fp_control::load_truncating();
                    update_plain(f, b, g);
                } else {
                    // The position is rounded before the switch; the volatile keeps
                    // the compiler from moving that rounding past it.
                    const volatile float p = pitch_position(f);
                    fp_control::load_truncating();
                    update_volts(f, p, b, g);
                }
                fp_control::load_saved();
            }
        }
        const Coefficients k{m_a0, m_a1, m_a2, m_b1, m_b2};
        for (int32_t n = 0; n < sampleFrames; ++n)
            out[n] = filter_frame(k, h, in[n]);
    } else if constexpr (source == Source::custom) {
        // Every frame's coefficients straight from the pins into the difference
        // equation; the fields get those of the call's last frame, read before
        // that frame's output is written (the output may share a pin's buffer).
        const int32_t last = sampleFrames - 1;
        for (int32_t n = 0; n < last; ++n)
            out[n] = filter_frame(custom_at(*this, buffer_offset + n), h, in[n]);
        load_custom(buffer_offset + last);
        out[last] = filter_frame(Coefficients{m_a0, m_a1, m_a2, m_b1, m_b2}, h, in[last]);
    } else {
        fp_control::load_truncating();
        for (int32_t n = 0; n < sampleFrames; ++n) {
            const int32_t frame = buffer_offset + n;
            const float f = m_freq_ptr[frame];
            const float b = m_bandwidth_ptr[frame];
            const float g = m_gain_ptr[frame];
            if (controls_changed(f, b, g)) {
                if constexpr (source == Source::plain)
                    update_plain(f, b, g);
                else
                    update_volts(f, pitch_position(f), b, g);
            }
            // The coefficients are read from the fields at every frame, not kept
            // in a local copy: the 32-bit DLL has eight SSE registers, and with a
            // copy held in them the filter history went to the stack, onto the
            // recursion's critical path (Fast with still controls took 1.6 times
            // as long as on x86-64). The loads cost nothing on the path.
            out[n] = filter_frame(Coefficients{m_a0, m_a1, m_a2, m_b1, m_b2}, h, in[n]);
        }
        fp_control::load_saved();
    }

    m_x1 = h.x1;
    m_x2 = h.x2;
    m_y1 = h.y1;
    m_y2 = h.y2;
}

void Module::process_economy_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::plain, Refresh::economy>(buffer_offset, sampleFrames);
}

void Module::process_economy_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::volts, Refresh::economy>(buffer_offset, sampleFrames);
}

void Module::process_economy_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::custom, Refresh::economy>(buffer_offset, sampleFrames);
}

void Module::process_fast_plain(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::plain, Refresh::fast>(buffer_offset, sampleFrames);
}

void Module::process_fast_volts(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::volts, Refresh::fast>(buffer_offset, sampleFrames);
}

void Module::process_fast_custom(int32_t buffer_offset, int32_t sampleFrames)
{
    run<Source::custom, Refresh::fast>(buffer_offset, sampleFrames);
}

}  // namespace veltrane
