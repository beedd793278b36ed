// describe_ports.cpp - writes the ports of a plug-in's Turtle from its built
// module file, at build time.
//
//   veltrane_lv2_ports MODULE_FILE PLUGIN_URI FLAVOUR OUTPUT
//
// Loads the module file through host/, reads its pin descriptions and writes
// to OUTPUT the end of the plug-in's statement (its main input and output
// groups where it has them, and lv2:port) and the port groups its ports
// name: for every row of the flavour's port table (ports.h: cv, mono or
// stereo) the pin's name, its default, its range (from the range text,
// unless the table gives LV2's own) and a list's items as scale points, with
// what the table adds. CMake configures this into the Turtle (plugin.ttl.in).
// Fails, writing nothing, unless the module describes the pin layout the
// plug-in drives.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_file.h"
#include "host/pin_layout.h"
#include "lv2/ports.h"

namespace {

using veltrane_lv2::Flavour;
using veltrane_lv2::PortKind;
using veltrane_lv2::PortRow;

struct Failure {
    std::string why;
};

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!text.empty() && text.back() == ',')
        fields.emplace_back();
    return fields;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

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

// A number of a pin's text as a Turtle decimal ("3" is 3.0).
std::string decimal(const std::string& text, const std::string& what)
{
    const std::string number = trimmed(text);
    char* end = nullptr;
    errno = 0;
    std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || errno != 0)
        throw Failure{what + " \"" + text + "\" is not a number"};
    if (number.find_first_of(".eE") == std::string::npos)
        return number + ".0";
    return number;
}

// An item index of a list pin's text as a Turtle integer.
std::string integer(const std::string& text, const std::string& what)
{
    const std::string number = trimmed(text);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || errno != 0 || value < 0)
        throw Failure{what + " \"" + text + "\" is not an item index"};
    return std::to_string(value);
}

// The statements of one port, in the order they are written.
std::vector<std::string> describe(uint32_t index, const PortRow& row, const std::vector<host::PinInfo>& pins,
                                  const host::PinLayout& layout, const std::string& uri, int channels)
{
    int32_t pin_index = -1;
    switch (row.kind) {
    case PortKind::audio_in: pin_index = layout.input; break;
    case PortKind::audio_out: pin_index = layout.output; break;
    case PortKind::list: pin_index = layout.lists[row.which]; break;
    case PortKind::control:
    case PortKind::cv: pin_index = layout.controls[row.which]; break;
    case PortKind::enabled: break;  // LV2's own, no pin
    }
    const std::string pin_name = pin_index >= 0 ? trimmed(pins[static_cast<size_t>(pin_index)].name) : "";
    // The name a host shows: the pin's; a CV port's with " CV"; a stereo
    // channel's with L or R.
    std::string name = pin_name;
    if (row.kind == PortKind::cv)
        name += " CV";
    if ((row.kind == PortKind::audio_in || row.kind == PortKind::audio_out) && channels > 1)
        name += row.which == 0 ? " L" : " R";
    if (row.kind == PortKind::enabled)
        name = "Enabled";

    std::vector<std::string> lines;
    switch (row.kind) {
    case PortKind::audio_in: lines.push_back("a lv2:AudioPort , lv2:InputPort"); break;
    case PortKind::audio_out: lines.push_back("a lv2:AudioPort , lv2:OutputPort"); break;
    case PortKind::list:
    case PortKind::control:
    case PortKind::enabled: lines.push_back("a lv2:ControlPort , lv2:InputPort"); break;
    case PortKind::cv: lines.push_back("a lv2:CVPort , lv2:InputPort"); break;
    }
    lines.push_back("lv2:index " + std::to_string(index));
    lines.push_back("lv2:symbol " + quoted(row.symbol));
    lines.push_back("lv2:name " + quoted(name));
    if (row.comment != nullptr)
        lines.push_back("rdfs:comment " + quoted(row.comment));
    if (row.group != nullptr)
        lines.push_back("pg:group <" + uri + "#" + row.group + ">");
    if (row.designation != nullptr)
        lines.push_back(std::string("lv2:designation ") + row.designation);
    if (row.kind == PortKind::enabled) {
        lines.push_back("lv2:default 1");
        lines.push_back("lv2:minimum 0");
        lines.push_back("lv2:maximum 1");
        lines.push_back("lv2:portProperty lv2:toggled");
        return lines;
    }
    const host::PinInfo& pin = pins[static_cast<size_t>(pin_index)];

    if (row.kind == PortKind::list) {
        const std::vector<std::string> items = split(pin.range_text);
        lines.push_back("lv2:default " + integer(pin.default_text, name + " default"));
        lines.push_back("lv2:minimum 0");
        lines.push_back("lv2:maximum " + std::to_string(items.size() - 1));
        lines.push_back("lv2:portProperty lv2:integer , lv2:enumeration");
        std::string points = "lv2:scalePoint ";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                points += " ,\n                       ";
            points += "[ rdfs:label " + quoted(items[i]) + " ; rdf:value " + std::to_string(i) + " ]";
        }
        lines.push_back(points);
    }
    if (row.kind == PortKind::control) {
        // The range text is "upper,lower,upper,lower".
        const std::vector<std::string> range = pin.has_range ? split(pin.range_text) : std::vector<std::string>{};
        if ((row.minimum == nullptr || row.maximum == nullptr) && range.size() < 2)
            throw Failure{name + " has no range text and the port table gives none"};
        lines.push_back("lv2:default " + decimal(pin.default_text, name + " default"));
        lines.push_back("lv2:minimum " +
                        (row.minimum != nullptr ? std::string(row.minimum) : decimal(range[1], name + " lower")));
        lines.push_back("lv2:maximum " +
                        (row.maximum != nullptr ? std::string(row.maximum) : decimal(range[0], name + " upper")));
        if (row.unit != nullptr)
            lines.push_back(std::string("units:unit units:") + row.unit);
    }
    if (row.kind == PortKind::cv)
        lines.push_back("lv2:portProperty lv2:connectionOptional");
    return lines;
}

bool names_group(const Flavour& flavour, const char* group)
{
    for (uint32_t p = 0; p < flavour.port_count; ++p)
        if (flavour.ports[p].group != nullptr && std::string(flavour.ports[p].group) == group)
            return true;
    return false;
}

std::string describe_ports(const std::vector<host::PinInfo>& pins, const host::PinLayout& layout,
                           const std::string& uri, const Flavour& flavour)
{
    std::string out;
    // A stereo flavour's channels: its main input and output are the pairs.
    if (names_group(flavour, "in"))
        out += "    pg:mainInput <" + uri + "#in> ;\n";
    if (names_group(flavour, "out"))
        out += "    pg:mainOutput <" + uri + "#out> ;\n";
    out += "    lv2:port [\n";
    for (uint32_t p = 0; p < flavour.port_count; ++p) {
        if (p > 0)
            out += "\n    ] , [\n";
        const std::vector<std::string> lines = describe(p, flavour.ports[p], pins, layout, uri, flavour.channels);
        for (size_t i = 0; i < lines.size(); ++i)
            out += "        " + lines[i] + (i + 1 < lines.size() ? " ;\n" : "");
    }
    out += "\n    ] .\n";
    for (const veltrane_lv2::GroupRow& group : veltrane_lv2::group_table) {
        if (!names_group(flavour, group.symbol))
            continue;
        out += "\n<" + uri + "#" + group.symbol + ">\n    a " + group.classes + " ;\n";
        if (std::string(group.symbol) == "out" && names_group(flavour, "in"))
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
    const Flavour* flavour = veltrane_lv2::find_flavour(argv[3]);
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
    std::string text;
    {
        host::Instance probe(file->entry());
        if (!probe.valid()) {
            std::cerr << "veltrane_lv2_ports: " << module_path << " makes no instance\n";
            return 1;
        }
        probe.open();
        host::PinLayout layout;
        if (!host::read_layout(probe.pins(), layout, error)) {
            std::cerr << "veltrane_lv2_ports: " << module_path << ": " << error << "\n";
            return 1;
        }
        try {
            text = describe_ports(probe.pins(), layout, uri, *flavour);
        } catch (const Failure& failure) {
            std::cerr << "veltrane_lv2_ports: " << module_path << ": " << failure.why << "\n";
            return 1;
        }
    }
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
