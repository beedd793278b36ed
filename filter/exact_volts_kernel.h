// exact_volts_kernel.h - Veltrane Exact's 0-10 V mapping of "Center Freq" and
// "Gain" (volts_exact.h), written once over a unit's operations, as its design
// is (exact_kernel.h, whose traits it uses, with split_exponent besides):
// the pitch 440 x 2^(V - 5) Hz with V held in [-10, 30] volts and capped at
// the instance's cap, the level 100 log10(V / 5) dB, -40 dB at or below 0 V
// and at least -40 dB. A sample of 1.0 is 10 volts. The one-lane unit's
// mapping is volts::pitch_hz and volts::level_db (volts_exact.cpp); the
// routines map the frames of a Fast batch at once on the widest unit.
//
// In an unnamed namespace, as the design kernel is.
#pragma once

#include <cstdint>

#include "exact_math.h"
#include "volts_exact.h"

namespace veltrane::exact {
namespace {

template <class Unit>
struct VoltsKernel {
    using D = typename Unit::D;
    using M = Math<Unit>;
    static constexpr int width = Unit::width;

    static D k(double x) { return Unit::set(x); }

    // Hertz (double, to be rounded to float) of a pitch sample.
    static D pitch_hz(D sample, D cap)
    {
        constexpr double lowest_volts = -10.0;  // element 0 of Veltrane's pitch table
        constexpr double highest_volts = 30.0;  // far above any cap: 2^25 x 440 Hz
        const D v = Unit::mul(k(10.0), sample);
        const D held = Unit::select(Unit::gt(v, k(lowest_volts)),
                                    Unit::select(Unit::gt(v, k(highest_volts)), k(highest_volts), v),
                                    k(lowest_volts));
        const D hz = Unit::mul(M::exp2(Unit::sub(held, k(curves::pitch_reference_volts))),
                               k(curves::pitch_reference_hz));
        return Unit::select(Unit::lt(hz, cap), hz, cap);
    }

    // Decibels (double, to be rounded to float) of a level sample.
    static D level_db(D sample)
    {
        const auto positive = Unit::gt(sample, k(0.0));
        // V / 5 = 2 g; a lane at or below 0 V takes the log of 1, unused.
        const D ratio = Unit::select(positive, Unit::mul(k(2.0), sample), k(1.0));
        const D db = Unit::mul(k(100.0), M::log10(ratio));
        return Unit::select(Unit::bit_and(positive, Unit::gt(db, k(curves::level_floor_db))), db,
                            k(curves::level_floor_db));
    }

    // count frames (0 .. batch::max_designs) in place; the last register is
    // padded with 5 V.
    static void run(const volts::PitchCap& cap, int32_t count, float* hz, float* db)
    {
        for (int32_t i = 0; i < count; i += width) {
            const int32_t lanes = count - i < width ? count - i : width;
            float p[width], g[width];
            for (int l = 0; l < width; ++l) {
                p[l] = l < lanes ? hz[i + l] : 0.5f;
                g[l] = l < lanes ? db[i + l] : 0.5f;
            }
            alignas(alignof(D)) double to_hz[width], to_db[width];
            Unit::store(pitch_hz(Unit::load_floats(p), k(cap.hz)), to_hz);
            Unit::store(level_db(Unit::load_floats(g)), to_db);
            for (int l = 0; l < lanes; ++l) {
                hz[i + l] = static_cast<float>(to_hz[l]);
                db[i + l] = static_cast<float>(to_db[l]);
            }
        }
    }
};

}  // namespace
}  // namespace veltrane::exact
