// ports.h - what LV2 adds to the plug-ins' parameters (host/flavours.h) when
// the generator (describe_ports.cpp) writes them as the ports of the Turtle:
// the port groups and each port's group and designation.
//
// A port's index, symbol, name, default, range, items, unit and comment are
// its parameter's, in its flavour's order (host/parameters.h).
#pragma once

#include "host/flavours.h"

namespace veltrane_lv2 {

// A port group a flavour's ports may name.
struct GroupRow {
    const char* symbol;
    const char* classes;  // its Turtle classes
    const char* name;
};

constexpr GroupRow group_table[] = {
    {"controls", "pg:Group", "Filter"},
    {"custom", "pg:Group", "Custom coefficients"},
    {"modulation", "pg:Group", "Modulation (CV in volts, added to the control)"},
    {"in", "pg:InputGroup , pg:StereoGroup", "Input"},
    {"out", "pg:OutputGroup , pg:StereoGroup", "Output"},
};

// The LV2 words of the port of the parameter `symbol`.
struct PortRow {
    const char* symbol;
    const char* group;        // port group symbol (group_table), or null
    const char* designation;  // the port's lv2:designation (a Turtle name), or null
};

constexpr PortRow port_table[] = {
    {"in", nullptr, nullptr},
    {"out", nullptr, nullptr},
    {"in_l", "in", "pg:left"},
    {"in_r", "in", "pg:right"},
    {"out_l", "out", "pg:left"},
    {"out_r", "out", "pg:right"},
    {"filter_type", "controls", nullptr},
    {"input_mode", "controls", nullptr},
    {"quality", "controls", nullptr},
    {"freq", "controls", nullptr},
    {"bandwidth", "controls", nullptr},
    {"gain", "controls", nullptr},
    {"a0", "custom", nullptr},
    {"a1", "custom", nullptr},
    {"a2", "custom", nullptr},
    {"b1", "custom", nullptr},
    {"b2", "custom", nullptr},
    {"freq_cv", "modulation", nullptr},
    {"bandwidth_cv", "modulation", nullptr},
    {"gain_cv", "modulation", nullptr},
    {"q", nullptr, nullptr},
    {"glide", nullptr, nullptr},
    {"enabled", nullptr, "lv2:enabled"},
};

// The row of the parameter `symbol`, or null.
constexpr const PortRow* port_of(const char* symbol)
{
    for (const PortRow& row : port_table)
        if (host::same_text(row.symbol, symbol))
            return &row;
    return nullptr;
}

constexpr bool is_group(const char* symbol)
{
    if (symbol == nullptr)
        return true;
    for (const GroupRow& group : group_table)
        if (host::same_text(group.symbol, symbol))
            return true;
    return false;
}

// The group the port of `row` is in, in `flavour`: a DAW flavour's control
// ports are in none, since GStreamer's LV2 element takes every port of a
// group for an audio channel (and then links no pad); its audio ports keep
// theirs.
constexpr const char* group_in(const PortRow& row, const host::Flavour& flavour, host::ParameterKind kind)
{
    return flavour.daw && !host::is_stream(kind) ? nullptr : row.group;
}

// Whether every parameter of every flavour has a port row, naming only
// groups the group table has.
constexpr bool every_parameter_a_port()
{
    for (const host::Flavour& f : host::flavours)
        for (uint32_t p = 0; p < f.count; ++p)
            if (port_of(f.rows[p].symbol) == nullptr || !is_group(port_of(f.rows[p].symbol)->group))
                return false;
    return true;
}
static_assert(every_parameter_a_port(), "a port row for every parameter, in groups the group table has");

}  // namespace veltrane_lv2
