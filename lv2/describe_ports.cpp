// describe_ports.cpp - writes the ports of a plug-in's Turtle from its built
// module file, at build time.
//
//   veltrane_lv2_ports MODULE_FILE PLUGIN_URI FLAVOUR OUTPUT
//
// Loads the module file through host/, describes the flavour's parameters
// from its pins (host/parameters.h, the description the plug-in itself
// runs by) and writes to OUTPUT the end of the plug-in's statement (its main
// input and output groups where it has them, and lv2:port) and the port
// groups its ports name: for every parameter its name, default, range, unit,
// scale and a list's items as scale points, with the group and designation
// of ports.h. CMake configures this into the Turtle (plugin.ttl.in). Fails,
// writing nothing, unless the module describes the pin layout the plug-in
// drives.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/flavours.h"
#include "host/instance.h"
#include "host/module_file.h"
#include "host/parameters.h"
#include "lv2/ports.h"

namespace {

using host::Parameter;
using host::ParameterKind;

// A Turtle string literal.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A number as a Turtle decimal: the fewest digits after the point, at least
// one, that read back as the number (3 is 3.0, 0.7071 stays 0.7071).
std::string decimal(double value)
{
    char text[800];
    for (int digits = 1; digits < 400; ++digits) {
        std::snprintf(text, sizeof text, "%.*f", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

std::string integer(double value) { return std::to_string(static_cast<long>(value)); }

// The units extension's term for a unit, or null.
const char* unit_term(host::Unit unit)
{
    switch (unit) {
    case host::Unit::none: return nullptr;
    case host::Unit::hertz: return "hz";
    case host::Unit::octaves: return "oct";
    case host::Unit::decibels: return "db";
    case host::Unit::milliseconds: return "ms";
    }
    return nullptr;
}

// The statements of one port, in the order they are written.
std::vector<std::string> describe(uint32_t index, const Parameter& p, const host::Flavour& flavour,
                                  const std::string& uri)
{
    const veltrane_lv2::PortRow& port = *veltrane_lv2::port_of(p.symbol.c_str());
    const char* group = veltrane_lv2::group_in(port, flavour, p.kind);
    std::vector<std::string> lines;
    switch (p.kind) {
    case ParameterKind::audio_in: lines.push_back("a lv2:AudioPort , lv2:InputPort"); break;
    case ParameterKind::audio_out: lines.push_back("a lv2:AudioPort , lv2:OutputPort"); break;
    case ParameterKind::list:
    case ParameterKind::control:
    case ParameterKind::toggle:
    case ParameterKind::host_control: lines.push_back("a lv2:ControlPort , lv2:InputPort"); break;
    case ParameterKind::cv: lines.push_back("a lv2:CVPort , lv2:InputPort"); break;
    }
    lines.push_back("lv2:index " + std::to_string(index));
    lines.push_back("lv2:symbol " + quoted(p.symbol));
    lines.push_back("lv2:name " + quoted(p.name));
    if (!p.comment.empty())
        lines.push_back("rdfs:comment " + quoted(p.comment));
    if (group != nullptr)
        lines.push_back("pg:group <" + uri + "#" + group + ">");
    if (port.designation != nullptr)
        lines.push_back(std::string("lv2:designation ") + port.designation);
    switch (p.kind) {
    case ParameterKind::audio_in:
    case ParameterKind::audio_out: break;
    case ParameterKind::toggle:
        lines.push_back("lv2:default " + integer(p.default_value));
        lines.push_back("lv2:minimum " + integer(p.minimum));
        lines.push_back("lv2:maximum " + integer(p.maximum));
        lines.push_back("lv2:portProperty lv2:toggled");
        break;
    case ParameterKind::list: {
        lines.push_back("lv2:default " + integer(p.default_value));
        lines.push_back("lv2:minimum " + integer(p.minimum));
        lines.push_back("lv2:maximum " + integer(p.maximum));
        lines.push_back("lv2:portProperty lv2:integer , lv2:enumeration");
        std::string points = "lv2:scalePoint ";
        for (size_t i = 0; i < p.items.size(); ++i) {
            if (i > 0)
                points += " ,\n                       ";
            points += "[ rdfs:label " + quoted(p.items[i]) + " ; rdf:value " + std::to_string(i) + " ]";
        }
        lines.push_back(points);
        break;
    }
    case ParameterKind::control:
    case ParameterKind::host_control:
        lines.push_back("lv2:default " + decimal(p.default_value));
        lines.push_back("lv2:minimum " + decimal(p.minimum));
        lines.push_back("lv2:maximum " + decimal(p.maximum));
        if (unit_term(p.unit) != nullptr)
            lines.push_back(std::string("units:unit units:") + unit_term(p.unit));
        break;
    case ParameterKind::cv: lines.push_back("lv2:portProperty lv2:connectionOptional"); break;
    }
    switch (p.scale) {
    case host::Scale::linear: break;
    case host::Scale::logarithmic:
        lines.push_back("lv2:portProperty <http://lv2plug.in/ns/ext/port-props#logarithmic>");
        break;
    }
    return lines;
}

bool names_group(const std::vector<Parameter>& parameters, const host::Flavour& flavour, const char* group)
{
    for (const Parameter& p : parameters) {
        const char* named = veltrane_lv2::group_in(*veltrane_lv2::port_of(p.symbol.c_str()), flavour, p.kind);
        if (named != nullptr && std::string(named) == group)
            return true;
    }
    return false;
}

std::string describe_ports(const std::vector<Parameter>& parameters, const host::Flavour& flavour,
                           const std::string& uri)
{
    std::string out;
    // A stereo flavour's channels: its main input and output are the pairs.
    if (names_group(parameters, flavour, "in"))
        out += "    pg:mainInput <" + uri + "#in> ;\n";
    if (names_group(parameters, flavour, "out"))
        out += "    pg:mainOutput <" + uri + "#out> ;\n";
    out += "    lv2:port [\n";
    for (uint32_t p = 0; p < parameters.size(); ++p) {
        if (p > 0)
            out += "\n    ] , [\n";
        const std::vector<std::string> lines = describe(p, parameters[p], flavour, uri);
        for (size_t i = 0; i < lines.size(); ++i)
            out += "        " + lines[i] + (i + 1 < lines.size() ? " ;\n" : "");
    }
    out += "\n    ] .\n";
    for (const veltrane_lv2::GroupRow& group : veltrane_lv2::group_table) {
        if (!names_group(parameters, flavour, group.symbol))
            continue;
        out += "\n<" + uri + "#" + group.symbol + ">\n    a " + group.classes + " ;\n";
        if (std::string(group.symbol) == "out" && names_group(parameters, flavour, "in"))
            out += "    pg:source <" + uri + "#in> ;\n";
        out += "    lv2:symbol " + quoted(group.symbol) + " ;\n    lv2:name " + quoted(group.name) + " .\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: veltrane_lv2_ports MODULE_FILE PLUGIN_URI FLAVOUR OUTPUT\n";
        return 2;
    }
    const std::string module_path = argv[1], uri = argv[2], output = argv[4];
    const host::Flavour* flavour = host::find_flavour(argv[3]);
    if (flavour == nullptr) {
        std::cerr << "veltrane_lv2_ports: no flavour " << argv[3] << " (cv, mono, stereo)\n";
        return 2;
    }
    std::string error;
    auto file = host::ModuleFile::open(module_path, error);
    if (file == nullptr) {
        std::cerr << "veltrane_lv2_ports: " << error << "\n";
        return 1;
    }
    std::vector<Parameter> parameters;
    {
        host::Instance probe(file->entry());
        if (!probe.valid()) {
            std::cerr << "veltrane_lv2_ports: " << module_path << " makes no instance\n";
            return 1;
        }
        probe.open();
        if (!host::describe_parameters(*flavour, probe.pins(), parameters, error)) {
            std::cerr << "veltrane_lv2_ports: " << module_path << ": " << error << "\n";
            return 1;
        }
    }
    const std::string text = describe_ports(parameters, *flavour, uri);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "veltrane_lv2_ports: cannot write " << output << "\n";
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
