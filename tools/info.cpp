/*
 * Prints a module's identity and description, then one table row per pin. The helpers turn a pin's
 * direction, type and range text into words, giving "?" for direction and type codes they do not
 * know. The values come from the loaded module; no audio is processed and nothing is stored.
 */
#include <iomanip>
#include <sstream>

#include "commands.h"

namespace tool {

namespace {

const char* direction_name(int32_t direction)
{
    switch (direction) {
    case PIN_DIR_INPUT: return "input";
    case PIN_DIR_OUTPUT: return "output";
    case PIN_DIR_SETTING: return "setting";
    default: return "?";
    }
}

const char* type_name(int32_t type)
{
    switch (type) {
    case PIN_TYPE_LIST: return "list";
    case PIN_TYPE_HOST: return "host";
    case PIN_TYPE_FLAG: return "flag";
    case PIN_TYPE_AUDIO: return "audio";
    case PIN_TYPE_WORD: return "word";
    default: return "?";
    }
}

// "20000,0,20000,0" (upper, lower, upper, lower) as "0 .. 20000 V"; a list's
// items as "0 LP, 1 HP, ...".
std::string range_column(const host::PinInfo& pin)
{
    // A pin without a range leaves the last column empty; the padding before it is trimmed from
    // the row later.
    if (!pin.has_range)
        return "";
    const std::vector<std::string> parts = split_items(pin.range_text);
    if (pin.data_type == PIN_TYPE_LIST) {
        std::string items;
        for (size_t i = 0; i < parts.size(); ++i)
            items += (i == 0 ? "" : ", ") + std::to_string(i) + " " + parts[i];
        return items;
    }
    // Only the first pair is used, turned round so the lower end comes first; text with fewer than
    // two parts is shown as it is.
    if (parts.size() >= 2)
        return parts[1] + " .. " + parts[0] + " V";
    return pin.range_text;
}

}  // namespace

void info(const LoadedModule& module, std::ostream& out)
{
    out << "name:        " << module.display_name << "\n"
        << "id:          " << module.id << "\n"
        << "version:     " << (module.version.empty() ? "(not stated)" : module.version) << "\n"
        << "module file: " << module.file->path() << "\n\n"
        << module.description << "\n\n"
        << "Pins (audio pins carry 1.0 = 10 V; under \"Hz/Octave/dB\" one volt is one hertz, octave or decibel):\n";
    out << std::left << std::setw(4) << "#" << std::setw(14) << "name" << std::setw(10) << "direction"
        << std::setw(7) << "type" << std::setw(9) << "default" << "range / items\n";
    for (const host::PinInfo& pin : module.pins) {
        const std::string default_text = pin.data_type == PIN_TYPE_LIST ? pin.default_text : pin.default_text + " V";
        std::ostringstream row;
        // setw holds for the next item alone and only pads, so the quoted name is joined first,
        // and an overlong text shifts the rest of its row.
        row << std::left << std::setw(4) << pin.index << std::setw(14) << ("\"" + pin.name + "\"")
            << std::setw(10) << direction_name(pin.direction) << std::setw(7) << type_name(pin.data_type)
            << std::setw(9) << default_text << range_column(pin);
        std::string line = row.str();
        // Each row starts with the pin's index, so a character other than a blank is found.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

}  // namespace tool
