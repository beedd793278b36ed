// pin_buffers.h - sample buffers for every audio pin of a filter Module, for
// tests and benchmarks that drive a Module directly (without our host).
//
// connect() does what a host does when it hands out buffers: it stores each
// buffer's address in the pin's field. Resizing a vector moves its storage, so
// connect again after any resize.
#pragma once

#include <vector>

#include "filter/module/module.h"

namespace veltrane::support {

struct PinBuffers {
    std::vector<float> input, output, freq, bandwidth, gain, a0, a1, a2, b1, b2;

    void connect(Module& m)
    {
        m.m_input_ptr = input.data();
        m.m_output_ptr = output.data();
        m.m_freq_ptr = freq.data();
        m.m_bandwidth_ptr = bandwidth.data();
        m.m_gain_ptr = gain.data();
        m.m_a0_ptr = a0.data();
        m.m_a1_ptr = a1.data();
        m.m_a2_ptr = a2.data();
        m.m_b1_ptr = b1.data();
        m.m_b2_ptr = b2.data();
    }
};

}  // namespace veltrane::support
