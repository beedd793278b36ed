/*
 * Answers, for one set of controls, what level the module and the exact cookbook give at a
 * frequency. create loads the module's response; update then brings both responses to the same
 * controls, and the drawing code reads them back one frequency at a time.
 */
#include "curves.h"

#include <cmath>

#include "host/arithmetic_scope.h"
#include "host/daw_controls.h"

namespace veltrane_ui {

std::unique_ptr<Curves> Curves::create(const std::string& module_path, double rate, bool reference,
                                       std::string& error)
{
    std::unique_ptr<Curves> self(new Curves());
    self->m_response = host::Response::create(module_path, rate, error);
    if (self->m_response == nullptr)
        return nullptr;
    self->m_reference = reference;
    for (const host::Parameter& p : self->m_response->parameters())
        if (p.symbol == "filter_type")
            self->m_type_names = p.items;
    // The painter indexes these names by type item, so a shorter list would be read past its end;
    // a longer one passes.
    if (self->m_type_names.size() < type_count) {
        error = "the type list is not the DAW flavours'";
        return nullptr;
    }
    return self;
}

bool Curves::update(const Controls& controls)
{
    const host::DawSettings settings{static_cast<float>(controls.type), controls.hz, controls.q, controls.db};
    // A failed measurement leaves m_measured false, so the same controls are tried again at the
    // next call.
    if (m_measured && settings == m_settings)
        return true;
    m_settings = settings;
    m_measured = m_response->measure(settings);
    if (m_reference) {
        // The controls as the plug-in designs from them (daw_controls.h).
        const host::ArithmeticScope host_arithmetic;
        const double rate = m_response->rate();
        m_exact = veltrane::cookbook::design(static_cast<veltrane::FilterType>(controls.type),
                                             host::designed_hertz(controls.hz, rate),
                                             host::bandwidth_for_q(controls.q, controls.hz, rate), controls.db, rate);
    }
    return m_measured;
}

double Curves::exact_db(double hz) const
{
    const host::ArithmeticScope host_arithmetic;
    // Half the amplitude gives about -6 dB; a zero response gives minus infinity, which the
    // painter clamps.
    return 20.0 * std::log10(std::abs(veltrane::cookbook::response(m_exact, hz, m_response->rate())));
}

}  // namespace veltrane_ui
