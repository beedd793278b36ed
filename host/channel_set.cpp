#include "channel_set.h"

#include <new>

namespace host {

std::unique_ptr<ChannelSet> ChannelSet::create(const Flavour& flavour, const std::string& module_path, double rate,
                                               std::string& error)
{
    std::unique_ptr<ChannelSet> self(new (std::nothrow) ChannelSet());
    if (self == nullptr) {
        error = "no memory";
        return nullptr;
    }
    self->m_file = ModuleFile::open(module_path, error);
    if (self->m_file == nullptr)
        return nullptr;
    self->m_channels = flavour.channels;
    for (int c = 0; c < flavour.channels; ++c) {
        self->m_drivers[c] = Driver::create(self->m_file->entry(), rate, error);
        if (self->m_drivers[c] == nullptr)
            return nullptr;
    }
    if (!describe_parameters(flavour, self->m_drivers[0]->pins(), self->m_parameters, error))
        return nullptr;
    return self;
}

void ChannelSet::activate()
{
    if (!m_fresh) {
        for (int c = 0; c < m_channels; ++c)
            m_drivers[c]->restart();
    }
    m_fresh = false;
}

void ChannelSet::set(uint32_t index, float value)
{
    const Parameter& p = m_parameters[index];
    for (int c = 0; c < m_channels; ++c) {
        Driver& d = *m_drivers[c];
        switch (p.kind) {
        case ParameterKind::list: d.set_item(p.which, item_of(value, static_cast<int32_t>(p.items.size()))); break;
        case ParameterKind::control: d.set_control(p.which, value); break;
        case ParameterKind::toggle: d.set_bypassed(!runs_filter(value)); break;
        case ParameterKind::host_control:  // the DAW flavours' Q and glide: not applied yet
        case ParameterKind::audio_in:
        case ParameterKind::audio_out:
        case ParameterKind::cv: break;
        }
    }
}

void ChannelSet::connect(uint32_t index, float* buffer)
{
    const Parameter& p = m_parameters[index];
    switch (p.kind) {
    case ParameterKind::audio_in: m_input[p.which] = buffer; break;
    case ParameterKind::audio_out: m_output[p.which] = buffer; break;
    case ParameterKind::cv:
        for (int c = 0; c < m_channels; ++c)
            m_drivers[c]->connect_cv(p.which, buffer);
        break;
    case ParameterKind::list:
    case ParameterKind::control:
    case ParameterKind::toggle:
    case ParameterKind::host_control: break;
    }
}

void ChannelSet::run(uint32_t frames)
{
    for (int c = 0; c < m_channels; ++c)
        m_drivers[c]->run(m_input[c], m_output[c], frames);
}

}  // namespace host
