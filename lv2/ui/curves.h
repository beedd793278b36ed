// curves.h - the responses the picture draws for one plug-in: the design its
// module makes, as it sounds, measured from the module file's impulse
// response (host/response.h), and, for Veltrane's table design, the exact
// cookbook's response of the same controls beside it (cookbook/), so that
// its low-frequency miss shows.
//
// Not real-time: create loads the module file and update measures (a few
// milliseconds), on the thread that draws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cookbook/exact_cookbook.h"
#include "host/response.h"
#include "view.h"

namespace veltrane_ui {

class Curves {
public:
    // `reference`: the exact cookbook's curve is drawn beside the module's.
    // Null, with `error` saying why, where the module file does not load or
    // does not design at `rate`.
    static std::unique_ptr<Curves> create(const std::string& module_path, double rate, bool reference,
                                          std::string& error);

    double rate() const { return m_response->rate(); }
    // The type list's names, by item.
    const std::vector<std::string>& type_names() const { return m_type_names; }

    // Measures the curves at `controls` where they differ from the last;
    // whether there is a curve to draw.
    bool update(const Controls& controls);
    // The module's response in dB at `hz`, as it sounds.
    double sounds_db(double hz) const { return m_response->db_at(hz); }
    // Whether the exact cookbook's curve is drawn beside it, and its response.
    bool has_reference() const { return m_reference; }
    double exact_db(double hz) const;

private:
    Curves() = default;
    std::unique_ptr<host::Response> m_response;
    bool m_reference = false;
    bool m_measured = false;  // a curve was measured at m_settings
    host::DawSettings m_settings;
    veltrane::cookbook::Biquad m_exact;
    std::vector<std::string> m_type_names;
};

}  // namespace veltrane_ui
