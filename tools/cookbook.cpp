/*
 * Computes the exact reference filter that the module's own design is measured against. Settings
 * become hertz, octaves and decibels, are clamped to the module's limits, and go to the shared
 * cookbook code for coefficients, which can then be evaluated at one frequency. Only each
 * control's `from` value counts for frequency, gain and coefficients, so a sweep must first be
 * reduced to constant settings.
 */
#include "cookbook.h"

#include <algorithm>
#include <cmath>

#include "filter/shared/curves.h"
#include "filter/shared/limits.h"

namespace tool {

namespace {

// The bandwidth as the module holds it (filter/shared/limits.h).
double held_octaves(double octaves)
{
    // The negated test also catches NaN.
    if (!(octaves > 0.0))
        return veltrane::limits::lowest_octaves;
    return octaves > veltrane::limits::highest_octaves ? veltrane::limits::highest_octaves : octaves;
}

}  // namespace

Biquad cookbook_design(int type, double hz, double octaves, double db, double rate)
{
    const double nyquist = rate * 0.5;
    // At Nyquist sin w0 is zero and the bandwidth formula divides by it, so at 44100 Hz a request
    // for 30000 becomes 22050 less the margin.
    if (!(hz > 0.0))
        hz = veltrane::limits::lowest_hz;
    else if (hz >= nyquist)
        hz = nyquist - veltrane::limits::below_nyquist_hz;
    octaves = held_octaves(octaves);

    return veltrane::cookbook::design(static_cast<veltrane::FilterType>(type), hz, octaves, db, rate);
}

Designed designed_values(const Settings& settings, double rate)
{
    Designed d;
    d.hz = designed_hz(settings.input_mode, settings.freq.from, rate);
    d.octaves = settings.pin_value(host::PinLayout::bandwidth, 0, 1, rate);
    d.db = settings.gain.from;
    if (settings.input_mode == MODE_VOLTS) {
        // 0 V is 20 octaves, 10 V is none.
        d.octaves = veltrane::curves::bandwidth_octaves_of_width(d.octaves + veltrane::curves::bandwidth_volts_offset);
        // 5 V is 0 dB, a factor of ten in voltage is 100 dB, floored at -40 dB.
        d.db = d.db > 0.0 ? std::max(veltrane::curves::level_floor_db,
                                      veltrane::curves::level_db_of_ratio(0.2 * std::min(d.db, 9.99)))
                           : veltrane::curves::level_floor_db;
    }
    // Must follow the volt mapping: 10 V gives 0 octaves, which is raised here to the lowest
    // width.
    d.octaves = held_octaves(d.octaves);
    return d;
}

Biquad exact_biquad(const Settings& settings, double rate)
{
    if (is_custom(settings.filter_type)) {
        // Custom's a0 to a2 are the numerator and its b1, b2 the feedback terms, the reverse of
        // Biquad's naming.
        const auto& k = settings.coefficients;
        return Biquad{k[0].from, k[1].from, k[2].from, k[3].from, k[4].from};
    }
    const Designed d = designed_values(settings, rate);
    return cookbook_design(settings.filter_type, d.hz, d.octaves, d.db, rate);
}

std::complex<double> frequency_response(const Biquad& q, double hz, double rate)
{
    return veltrane::cookbook::response(q, hz, rate);
}

}  // namespace tool
