/*
 * Measures a filter's frequency response by running a unit impulse through a mono ChannelSet and
 * taking the Fourier transform of what comes out. create builds the set and connects two one-block
 * buffers that the later runs use, measure fills the magnitudes for one group of settings, and
 * db_at reads them at a given frequency.
 */
#include "response.h"

#include <cmath>

#include "host/arithmetic_scope.h"
#include "host/fft.h"
#include "host/flavours.h"

namespace host {

namespace {

constexpr uint32_t block = ChannelSet::buffer_frames;

bool index_of(const std::vector<Parameter>& parameters, const char* symbol, uint32_t& index)
{
    for (uint32_t p = 0; p < parameters.size(); ++p) {
        if (parameters[p].symbol == symbol) {
            index = p;
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<Response> Response::create(const std::string& module_path, double rate, std::string& error)
{
    std::unique_ptr<Response> self(new Response());
    self->m_rate = rate;
    self->m_set = ChannelSet::create(flavours[mono_flavour], module_path, rate, error);
    if (self->m_set == nullptr)
        return nullptr;
    const std::vector<Parameter>& p = self->m_set->parameters();
    if (!index_of(p, "filter_type", self->m_type) || !index_of(p, "freq", self->m_freq) ||
        !index_of(p, "q", self->m_q) || !index_of(p, "gain", self->m_gain) ||
        !index_of(p, "glide", self->m_glide) || !index_of(p, "enabled", self->m_enabled) ||
        !index_of(p, "in", self->m_in) || !index_of(p, "out", self->m_out)) {
        error = "the mono flavour lacks a control";
        return nullptr;
    }
    self->m_input.assign(block, 0.0f);
    self->m_output.assign(block, 0.0f);
    self->m_bins.assign(length, 0.0);
    // A magnitude of 1.0 reads as 0 dB until the first successful measure.
    self->m_magnitude.assign(length / 2 + 1, 1.0);
    self->m_set->connect(self->m_in, self->m_input.data());
    self->m_set->connect(self->m_out, self->m_output.data());
    return self;
}

bool Response::measure(const DawSettings& settings)
{
    // A new instance, told everything at once by its first run.
    m_set->activate();
    m_set->set(m_type, settings.type);
    m_set->set(m_freq, settings.hz);
    m_set->set(m_q, settings.q);
    m_set->set(m_gain, settings.db);
    m_set->set(m_glide, 0.0f);
    m_set->set(m_enabled, 1.0f);
    // `length` has to be a whole number of blocks, as each pass stores a full block in m_bins.
    for (uint32_t done = 0; done < length; done += block) {
        // The impulse is the first sample of the first block; later passes write zero over it.
        m_input[0] = done == 0 ? 1.0f : 0.0f;
        m_set->run(block);
        for (uint32_t i = 0; i < block; ++i) {
            // Leaving here keeps the magnitudes of the last successful measure.
            if (!std::isfinite(m_output[i]))
                return false;
            m_bins[done + i] = m_output[i];
        }
    }
    const ArithmeticScope host_arithmetic;
    fft(m_bins);
    // For real input the upper half of the bins mirrors the lower, so 0 to length / 2 is enough.
    for (uint32_t k = 0; k <= length / 2; ++k)
        m_magnitude[k] = std::abs(m_bins[k]);
    return true;
}

double Response::db_at(double hz) const
{
    const ArithmeticScope host_arithmetic;
    const double at = hz * static_cast<double>(length) / m_rate;
    if (!(at > 0.0))
        return 20.0 * std::log10(m_magnitude[0]);
    // Stopping at the last bin keeps k + 1 inside the array below.
    if (at >= static_cast<double>(length / 2))
        return 20.0 * std::log10(m_magnitude[length / 2]);
    const uint32_t k = static_cast<uint32_t>(at);
    const double t = at - static_cast<double>(k);
    // Interpolates the magnitude, not the decibels: halfway between 1.0 and 0.5 is 0.75, about
    // -2.5 dB.
    return 20.0 * std::log10(m_magnitude[k] + t * (m_magnitude[k + 1] - m_magnitude[k]));
}

}  // namespace host
