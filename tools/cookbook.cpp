#include "cookbook.h"

#include <algorithm>
#include <cmath>

namespace tool {

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

Biquad cookbook_design(int type, double hz, double octaves, double db, double rate)
{
    const double nyquist = rate * 0.5;
    if (!(hz > 0.0))
        hz = 1e-6;
    else if (hz >= nyquist)
        hz = nyquist - 1.0;
    if (!(octaves > 0.0))
        octaves = 1e-6;
    else if (octaves > 20.0)
        octaves = 20.0;

    const double w0 = 2.0 * pi * hz / rate;
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    // A band reaching far past Nyquist makes w0 / sin w0, and with it alpha,
    // overflow; 1e250 stands for infinity and leaves the normalised
    // coefficients at their limits instead of NaN (gains are held within
    // +-1000 dB for the same reason).
    const double alpha = std::min(s * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / s), 1e250);
    const double A = std::pow(10.0, std::clamp(db, -1000.0, 1000.0) / 40.0);
    const double beta = std::sqrt(2.0 * A) * s;  // 2 sqrt(A) alpha for shelf slope 1

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case LP:  // H(s) = 1 / (s^2 + s/Q + 1)
        b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case HP:  // H(s) = s^2 / (s^2 + s/Q + 1)
        b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case BP:  // H(s) = (s/Q) / (s^2 + s/Q + 1), 0 dB at the centre
        b0 = alpha; b1 = 0; b2 = -alpha;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case NOTCH:  // H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
        b0 = 1; b1 = -2 * c; b2 = 1;
        a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
        break;
    case EQ_PEAK:  // H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1)
        b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A;
        a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A;
        break;
    case LOW_SHELF:  // H(s) = A (s^2 + sqrt(A)/Q s + A) / (A s^2 + sqrt(A)/Q s + 1)
        b0 = A * ((A + 1) - (A - 1) * c + beta);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - beta);
        a0 = (A + 1) + (A - 1) * c + beta;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - beta;
        break;
    case HIGH_SHELF:  // H(s) = A (A s^2 + sqrt(A)/Q s + 1) / (s^2 + sqrt(A)/Q s + A)
        b0 = A * ((A + 1) + (A - 1) * c + beta);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - beta);
        a0 = (A + 1) - (A - 1) * c + beta;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - beta;
        break;
    default: break;
    }
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

Designed designed_values(const Settings& settings, double rate)
{
    Designed d;
    d.hz = designed_hz(settings.input_mode, settings.freq.from, rate);
    d.octaves = settings.pin_value(PIN_BANDWIDTH, 0, 1, rate);
    d.db = settings.gain.from;
    if (settings.input_mode == MODE_VOLTS) {
        // 0 V is 20 octaves, 10 V is none.
        const double w = d.octaves + 1.0;
        d.octaves = w > 0.0 ? 22.0 / w - 2.0 : 20.0;
        // 5 V is 0 dB, a factor of ten in voltage is 100 dB, floored at -40 dB.
        d.db = d.db > 0.0 ? std::max(-40.0, 100.0 * std::log10(0.2 * std::min(d.db, 9.99))) : -40.0;
    }
    if (!(d.octaves > 0.0))
        d.octaves = 1e-6;
    else if (d.octaves > 20.0)
        d.octaves = 20.0;
    return d;
}

Biquad exact_biquad(const Settings& settings, double rate)
{
    if (settings.filter_type == CUSTOM) {
        const auto& k = settings.coefficients;
        return Biquad{k[0].from, k[1].from, k[2].from, k[3].from, k[4].from};
    }
    const Designed d = designed_values(settings, rate);
    return cookbook_design(settings.filter_type, d.hz, d.octaves, d.db, rate);
}

std::complex<double> frequency_response(const Biquad& q, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate);  // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

}  // namespace tool
