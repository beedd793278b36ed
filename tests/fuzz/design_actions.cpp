// Coefficient design and the control mappings alone, checked after every step.
//
// One instance is opened at any sample rate (a second one may be opened at
// another rate, as a host with two instances does: it must change nothing the
// first reads); then any filter type, direct designs with any frequency,
// bandwidth and gain, and one-frame calls of the four designing routines with
// any control samples. Built against the checked tables, every table read is
// proven in bounds; the checks here add that every design of types 0 to 6
// gives finite coefficients, that one from the same samples gives the same
// bits, and that other types leave the coefficients alone. Built against
// Veltrane Exact's filter (veltrane_fuzz_actions_exact) the same actions run
// its double design and exact mappings, which share no tables at all.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "actions.h"
#include "fp_environment.h"
#include "tests/support/host_fp.h"
#include "filter/shared/fp_control.h"
#include "filter/module/module.h"
#include "fuzz_input.h"
#include "host_words.h"

namespace veltrane_fuzz {

namespace {

using veltrane::Module;

constexpr int32_t max_opens = 4;  // besides the first

struct Coefficients {
    unsigned char bits[5 * sizeof(veltrane::Real)];
    bool operator==(const Coefficients& other) const
    {
        return std::memcmp(bits, other.bits, sizeof bits) == 0;
    }
    bool operator!=(const Coefficients& other) const { return !(*this == other); }
};

Coefficients coefficients_of(const Module& m)
{
    Coefficients c;
    const veltrane::Real values[5] = {m.m_coefficients.a0, m.m_coefficients.a1, m.m_coefficients.a2, m.m_coefficients.b1, m.m_coefficients.b2};
    std::memcpy(c.bits, values, sizeof c.bits);
    return c;
}

bool all_finite(const Module& m)
{
    return std::isfinite(m.m_coefficients.a0) && std::isfinite(m.m_coefficients.a1) && std::isfinite(m.m_coefficients.a2) &&
           std::isfinite(m.m_coefficients.b1) && std::isfinite(m.m_coefficients.b2);
}

bool designs(const Module& m) { return is_designed(m.filter_type()); }

class DesignRun {
public:
    explicit DesignRun(FuzzInput& in) : m_in(in) {}

    std::string run()
    {
        m_module = std::make_unique<Module>(nullptr);
        open(*m_module, m_in.number());
        while (m_failure.empty() && !m_in.empty()) {
            switch (m_in.byte() % 7) {
            case 0: m_module->m_filter_type = m_in.integer(); break;
            case 1: design(); break;
            case 2: routine(&Module::process_economy_volts, "process_economy_volts", true); break;
            case 3: routine(&Module::process_fast_volts, "process_fast_volts", true); break;
            case 4: routine(&Module::process_economy_plain, "process_economy_plain", false); break;
            case 5: routine(&Module::process_fast_plain, "process_fast_plain", false); break;
            default:
                if (++m_opens > max_opens) {
                    // Opening is the costliest step there is.
                } else if (m_in.byte() & 1) {
                    // Another instance at another rate, opened meanwhile.
                    Module other(nullptr);
                    open(other, m_in.number());
                } else {
                    open(*m_module, m_in.number());
                }
                break;
            }
        }
        host_rounding_mode(0);
        return m_failure;
    }

private:
    void fail(const char* what, float f, float b, float g)
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s (type %d, controls %a, %a, %a)", what,
                      m_module->m_filter_type, static_cast<double>(f), static_cast<double>(b),
                      static_cast<double>(g));
        m_failure = text;
    }

    void open(Module& m, float rate)
    {
        // The host's own rounding mode, in force at open and from then on.
        host_rounding_mode(m_in.byte());
        m.handle_opcode(OP_SAMPLE_RATE, 0, 0, 0, rate);
        m.handle_opcode(OP_OPEN, 0, 0, 0, 0.0f);
    }

    // A frequency: any number, or one a few steps of the float grid from the
    // Nyquist frequency (scaled by `unit`), where the limits and the cosine
    // read meet.
    float frequency(float unit)
    {
        const uint8_t tag = m_in.byte();
        if (tag < 0xC0)
            return m_in.number();
        const auto steps = static_cast<int8_t>(m_in.byte());
        float f = static_cast<float>(static_cast<double>(m_module->m_nyquist) * unit);
        const float toward = steps < 0 ? 0.0f : std::numeric_limits<float>::infinity();
        for (int k = 0; k < std::abs(static_cast<int>(steps)); ++k)
            f = std::nextafter(f, toward);
        return f;
    }

    void design()
    {
        const float f = frequency(1.0f);
        const float b = m_in.number();
        const float g = m_in.number();
        const Coefficients before = coefficients_of(*m_module);
        {
            // The regime the module's own calls design under.
            veltrane::Variant::CallScope call;
            veltrane::Variant::DesignScope design;
            m_module->design_coefficients(f, b, g);
        }
        if (!designs(*m_module)) {
            if (coefficients_of(*m_module) != before)
                fail("a type without a design changed the coefficients", f, b, g);
        } else if (!all_finite(*m_module)) {
            fail("design_coefficients gave a non-finite coefficient", f, b, g);
        }
    }

    // One frame through a designing routine, with the change test made to fire;
    // then the same again, which must design the same bits.
    void routine(void (Module::*process)(int32_t, int32_t), const char* name, bool volts)
    {
        float input = m_in.number();
        // Plain units read the frequency in tens of hertz.
        float freq = volts ? m_in.number() : frequency(0.1f);
        float bandwidth = m_in.number();
        float gain = m_in.number();
        float output = 0.0f;
        Module& m = *m_module;
        m.m_input_ptr = &input;
        m.m_freq_ptr = &freq;
        m.m_bandwidth_ptr = &bandwidth;
        m.m_gain_ptr = &gain;
        m.m_output_ptr = &output;

        const Coefficients before = coefficients_of(m);
        Coefficients first{};
        for (int pass = 0; pass < 2 && m_failure.empty(); ++pass) {
            m.m_last_filter_type = ~m.m_filter_type;
            const HostWords words_before = host_words();
            (m.*process)(0, 1);
            char what[96];
            if (!designs(m)) {
                if (coefficients_of(m) != before) {
                    std::snprintf(what, sizeof what, "%s changed the coefficients", name);
                    fail(what, freq, bandwidth, gain);
                }
            } else if (!all_finite(m)) {
                std::snprintf(what, sizeof what, "%s designed a non-finite coefficient", name);
                fail(what, freq, bandwidth, gain);
            } else if (pass == 0) {
                first = coefficients_of(m);
            } else if (coefficients_of(m) != first) {
                std::snprintf(what, sizeof what, "%s designed differently from the same samples",
                              name);
                fail(what, freq, bandwidth, gain);
            }
            if (!words_due_in_force(words_before)) {
                std::snprintf(what, sizeof what, "%s left the control words due out of force", name);
                fail(what, freq, bandwidth, gain);
            }
        }
        m.m_input_ptr = m.m_freq_ptr = m.m_bandwidth_ptr = m.m_gain_ptr = m.m_output_ptr =
            nullptr;
    }

    FuzzInput& m_in;
    std::unique_ptr<Module> m_module;
    std::string m_failure;
    int32_t m_opens = 0;
};

}  // namespace

std::string run_design_actions(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    DesignRun run(in);
    return run.run();
}

}  // namespace veltrane_fuzz
