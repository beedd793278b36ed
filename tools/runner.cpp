#include "runner.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace tool {

namespace {

bool is_audio(const host::PinInfo& pin) { return pin.data_type == PIN_TYPE_AUDIO; }
bool is_list(const host::PinInfo& pin) { return pin.data_type == PIN_TYPE_LIST; }

}  // namespace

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

    // The tool knows this module's pin layout; another module would be driven wrongly.
    const auto& p = module.pins;
    bool layout = p.size() == 13 && is_list(p[PIN_FILTER_TYPE]) && is_list(p[PIN_INPUT_MODE]) &&
                  is_list(p[PIN_QUALITY]) && p[PIN_OUTPUT].direction == PIN_DIR_OUTPUT;
    for (int pin : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10})
        layout = layout && is_audio(p[static_cast<size_t>(pin)]);
    if (!layout)
        throw Failure("not the Veltrane module: " + path + " (it describes " + std::to_string(p.size()) +
                      " pins of another layout)");
    module.items.filter_types = split_items(p[PIN_FILTER_TYPE].range_text);
    module.items.input_modes = split_items(p[PIN_INPUT_MODE].range_text);
    module.items.qualities = split_items(p[PIN_QUALITY].range_text);
    return module;
}

Runner::Runner(const LoadedModule& module, const Settings& settings, double rate, int block,
               int channels, long long frames)
    : m_settings(settings), m_rate(rate), m_block(block), m_frames(frames)
{
    for (int c = 0; c < channels; ++c) {
        auto instance = std::make_unique<host::Instance>(module.file->entry(), block);
        if (!instance->valid())
            throw Failure("the module file made no instance: " + module.file->path());
        instance->set_sample_rate(static_cast<float>(rate));
        instance->set_block_size(block);
        // Opening rewrites the module's shared tables, so every instance is
        // opened here, before any of them processes.
        instance->open();

        const uint32_t start = instance->host_clock;
        instance->queue_pin_update(start, PIN_FILTER_TYPE, STATUS_ONE_OFF, settings.filter_type);
        instance->queue_pin_update(start, PIN_INPUT_MODE, STATUS_ONE_OFF, settings.input_mode);
        instance->queue_pin_update(start, PIN_QUALITY, STATUS_ONE_OFF, settings.quality);
        for (int pin : control_pins) {
            const bool streams = settings.pin_streams(pin);
            if (!streams) {
                float* samples = instance->buffer(pin);
                const float value = pin_sample(settings.pin_value(pin, 0, frames, rate));
                for (int i = 0; i < block; ++i)
                    samples[i] = value;
            }
            instance->queue_pin_update(start, pin, streams ? STATUS_STREAMING : STATUS_ONE_OFF, 0);
        }
        instance->queue_pin_update(start, PIN_INPUT, STATUS_STREAMING, 0);
        m_instances.push_back(std::move(instance));
    }
}

void Runner::run(int frames)
{
    for (auto& instance : m_instances) {
        for (int pin : control_pins) {
            if (!m_settings.pin_streams(pin))
                continue;
            float* samples = instance->buffer(pin);
            for (int i = 0; i < frames; ++i)
                samples[i] = pin_sample(m_settings.pin_value(pin, m_position + i, m_frames, m_rate));
        }
        // The module may ask to sleep (HOST_SLEEP) once nothing streams; this
        // host keeps calling it block after block all the same, which only
        // costs the filtering it would have skipped.
        instance->process(0, frames);
    }
    m_position += frames;
}

}  // namespace tool
