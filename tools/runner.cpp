#include "runner.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace tool {

std::string own_folder()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "./";
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

std::string default_module_path(bool exact)
{
    const char* named = std::getenv("VELTRANE_MODULE");
    if (!exact && named != nullptr && *named != '\0')
        return named;
    // In the build tree the module file lies beside the tool; installed, it
    // lies in the library folder relative to the tool's folder.
    const std::string name = exact ? VELTRANE_EXACT_MODULE_FILE_NAME : VELTRANE_MODULE_FILE_NAME;
    const std::string beside = own_folder() + name;
    const std::string installed = own_folder() + VELTRANE_INSTALLED_MODULE_DIR + "/" + name;
    if (access(beside.c_str(), R_OK) != 0 && access(installed.c_str(), R_OK) == 0)
        return installed;
    return beside;
}

LoadedModule load_module(const std::string& path)
{
    if (access(path.c_str(), R_OK) != 0)
        throw Failure("cannot read module file: " + path +
                      " (name another with --module or the VELTRANE_MODULE environment variable)");
    LoadedModule module;
    std::string error;
    // A name without a folder would send the loader searching the library path.
    const std::string local = path.find('/') == std::string::npos ? "./" + path : path;
    module.file = host::ModuleFile::open(local, error);
    if (module.file == nullptr)
        throw Failure("not a module file: " + path + " (" + error + ")");

    host::Instance probe(module.file->entry());
    if (!probe.valid())
        throw Failure("the module file made no instance: " + path);
    ModuleDescription description{};
    if (probe.describe_module(description)) {
        module.display_name = description.display_name != nullptr ? description.display_name : "";
        module.id = description.id != nullptr ? description.id : "";
        module.about = description.about != nullptr ? description.about : "";
    }
    const size_t end = module.about.find('\n');
    const std::string identity = module.about.substr(0, end);
    const std::string& name = module.display_name;
    if (!name.empty() && identity.size() > name.size() + 1 && identity.compare(0, name.size(), name) == 0 &&
        identity[name.size()] == 'V') {
        module.version = identity.substr(name.size() + 1);
        module.description = end == std::string::npos ? "" : module.about.substr(end + 1);
    } else {
        module.description = module.about;
    }
    module.pins = probe.describe_pins();

    // The tool drives this module's pin layout; another module would be driven wrongly.
    host::PinLayout layout;
    std::string why;
    if (!host::read_layout(module.pins, layout, why))
        throw Failure("not the Veltrane module: " + path + " (" + why + ")");
    const auto items = [&](int list) {
        return split_items(module.pins[static_cast<size_t>(layout.lists[list])].range_text);
    };
    module.items.filter_types = items(host::PinLayout::filter_type);
    module.items.input_modes = items(host::PinLayout::input_mode);
    module.items.qualities = items(host::PinLayout::quality);
    return module;
}

Runner::Runner(const LoadedModule& module, const Settings& settings, double rate, int block,
               int channels, long long frames)
    : m_block(block)
{
    const size_t length = static_cast<size_t>(block);
    for (int c = 0; c < control_count; ++c) {
        if (settings.pin_streams(static_cast<ControlPin>(c))) {
            m_sweeps[c].assign(length, 0.0f);
            m_streams.emplace_back(settings, static_cast<ControlPin>(c), frames, rate);
        }
    }
    // One instance for every channel where the module file makes instances of
    // several channels (one design a frame, the channels side by side), else
    // one a channel; the same output either way.
    const ChannelsEntry lanes = module.file->channels_entry();
    const int instances = lanes != nullptr && channels > 1 ? 1 : channels;
    for (int c = 0; c < instances; ++c) {
        // Opening rewrites the module's shared tables, so every instance is
        // opened here, before any of them processes.
        std::string error;
        auto driver = instances == 1 && channels > 1
                          ? host::Driver::create_channels(lanes, channels, static_cast<float>(rate), error, block)
                          : host::Driver::create(module.file->entry(), static_cast<float>(rate), error, block);
        if (driver == nullptr)
            throw Failure(error + ": " + module.file->path());
        driver->set_item(host::PinLayout::filter_type, settings.filter_type);
        driver->set_item(host::PinLayout::input_mode, settings.input_mode);
        driver->set_item(host::PinLayout::quality, settings.quality);
        // A sweep streams the pin samples computed here, frame by frame.
        for (int control = 0; control < control_count; ++control) {
            if (m_sweeps[control].empty())
                driver->set_control(control, settings.pin_value(static_cast<ControlPin>(control), 0, frames, rate));
            else
                driver->stream_pin_samples(control, m_sweeps[control].data());
        }
        m_drivers.push_back(std::move(driver));
    }
    for (int c = 0; c < channels; ++c) {
        m_inputs.emplace_back(length, 0.0f);
        m_outputs.emplace_back(length, 0.0f);
        m_input_at.push_back(m_inputs.back().data());
        m_output_at.push_back(m_outputs.back().data());
    }
}

void Runner::run(int frames)
{
    PinStream* stream = m_streams.data();
    for (int c = 0; c < control_count; ++c) {
        if (!m_sweeps[c].empty())
            (stream++)->fill(m_sweeps[c].data(), frames);
    }
    // The module may ask to sleep (HOST_SLEEP) once nothing streams; this
    // host keeps calling it block after block all the same, which only
    // costs the filtering it would have skipped.
    size_t c = 0;
    for (const auto& driver : m_drivers) {
        driver->run(m_input_at.data() + c, m_output_at.data() + c, static_cast<uint32_t>(frames));
        c += static_cast<size_t>(driver->channels());
    }
    m_position += frames;
}

}  // namespace tool
