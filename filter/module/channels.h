// channels.h - an instance that filters several channels with the same
// controls: one design a frame for all of them, the recursions side by side
// in SIMD lanes (filter/module/lanes.h), each channel bit for bit what a
// one-channel instance gives for it.
//
// It is the module with more audio pins: the thirteen pins of the
// one-channel instance (its "Input" and "  Output" are channel 1's), then
// for each further channel c (2, 3, ...) an audio input "Input c" and an
// audio output "  Output c", pin 13 + 2 (c - 2) and the one after it. The
// controls, lists, status reports, routine selection and sleep are the
// one-channel instance's; pin 0's status stands for every channel's input.
// A host makes one through the module file's second entry, `main_channels`
// (host_sdk/host_abi.h), never through `main`, whose instances stay one
// channel each.
#pragma once

#include <cstdint>

#include "filter/module/lanes.h"
#include "filter/module/module.h"

namespace veltrane {

class ChannelsModule : public Module {
public:
    static constexpr int32_t max_channels = 64;

    // `channels` from 1 to max_channels (the entry refuses others).
    ChannelsModule(HostCallback host_callback, int32_t channels);

    void on_pin_change(Pin& pin) override;
    void on_open() override;
    bool describe_pin(uint32_t index, PinDescription* description) override;

    int32_t channels() const { return m_channels; }

    // The six sample routines of the one-channel instance over every channel.
    void channels_economy_plain(int32_t buffer_offset, int32_t sampleFrames);
    void channels_economy_volts(int32_t buffer_offset, int32_t sampleFrames);
    void channels_economy_custom(int32_t buffer_offset, int32_t sampleFrames);
    void channels_fast_plain(int32_t buffer_offset, int32_t sampleFrames);
    void channels_fast_volts(int32_t buffer_offset, int32_t sampleFrames);
    void channels_fast_custom(int32_t buffer_offset, int32_t sampleFrames);
    // The selected one, with the one-channel instance's sleep countdown.
    void channels_with_sleep(int32_t buffer_offset, int32_t sampleFrames);

private:
    // Every channel's buffers for one call.
    struct Buffers {
        const float* in[max_channels];
        float* out[max_channels];
    };
    void buffers(Buffers& b) const;
    // This instance's routine for the one a one-channel instance would run.
    SampleRoutine channel_routine(SampleRoutine one_channel) const;

    // The routines' bodies inside the call's scope, as the one-channel ones.
    template <Source source>
    void economy(const fp_control::ControlWords& in_force, int32_t buffer_offset, int32_t sampleFrames);
    template <Source source>
    void fast_designing(const fp_control::ControlWords& in_force, int32_t buffer_offset,
                        int32_t sampleFrames);
    template <Source source>
    void moving(const Buffers& b, int32_t first, int32_t frames);
    void fast_custom(const fp_control::ControlWords& in_force, int32_t buffer_offset, int32_t sampleFrames);
    template <lanes::Rounding rounding, class Coefs>
    void filter(const Buffers& b, int32_t offset, int32_t frames, const Coefs& coefs)
    {
        lanes::run<rounding>(m_history, b.in, b.out, m_channels, offset, frames, coefs);
    }

    int32_t m_channels;
    // Channels 2 and up: the buffer addresses their pins' variables hold
    // (element c is channel c + 1's; element 0 is unused, channel 1 has the
    // one-channel pins).
    float* m_channel_input[max_channels];
    float* m_channel_output[max_channels];
    lanes::PairHistory m_history[max_channels / 2];  // channel c in its lane of pair c / 2
};

// A new N-channel instance's record, null if `channels` is out of range or
// the object cannot be made; as create_instance, it neither opens nor calls
// the host.
HostRecord* create_channels_instance(HostCallback host_callback, int32_t channels);

}  // namespace veltrane
