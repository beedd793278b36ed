// fuzz_input.h - reads a fuzzer's bytes as the numbers a host action needs.
//
// Every read takes bytes from the front and yields 0 once the input is used
// up, so that any byte string is a valid action list. Numbers come either from
// a short list of values that sit on an edge (zeros of both signs, infinities,
// NaNs, subnormals, the largest floats, table ends) or raw from the bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace veltrane_fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    uint16_t u16()
    {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | static_cast<uint16_t>(byte()) << 8);
    }

    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }

    uint64_t u64()
    {
        const uint64_t lo = u32();
        return lo | static_cast<uint64_t>(u32()) << 32;
    }

    // A float: a tag byte of 0xF0 or more is followed by the four bytes of the
    // value; any other tag picks an edge value.
    float number()
    {
        const uint8_t tag = byte();
        if (tag >= 0xF0) {
            const uint32_t bits = u32();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        return edge_floats[tag % edge_float_count];
    }

    // A 32-bit integer: tag 0xF0 or more is followed by four raw bytes; any
    // other tag picks an edge value (small values first: they are the list
    // items, statuses and pin indices a host sends most).
    int32_t integer()
    {
        const uint8_t tag = byte();
        if (tag >= 0xF0)
            return static_cast<int32_t>(u32());
        return edge_integers[tag % edge_integer_count];
    }

    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    static constexpr float inf = std::numeric_limits<float>::infinity();
    static constexpr float edge_floats[] = {
        0.0f, -0.0f, 1.0f, -1.0f, nan, -nan, inf, -inf,
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(), 1.0e30f, -1.0e30f, 2147483648.0f,
        // Plain units: 1000 Hz, 3 octaves, 0 and +-12 dB, +-39.9 and +-40.1 dB.
        100.0f, 0.3f, 1.2f, -1.2f, 3.99f, -4.01f, 4.01f, -3.99f,
        // 0-10 V: 440 Hz, table ends and beyond, bandwidth and gain edges.
        0.5f, 1.2f, -1.0f, -1.5f, 0.1f, -0.05f, -0.1f, -0.2f, 0.9999f, 0.0001f,
        // Rates: zero to absurd, typical ones; frequencies near Nyquist in plain units.
        44100.0f, 48000.0f, 96000.0f, 192000.0f, 100.0f, 99.9f, 1.0e6f, 1.1e6f,
        2205.0f, 2204.9f, 4799.9f, 9599.9f, 1.0e-7f, 20000.0f, 0.25f, 0.75f};
    static constexpr size_t edge_float_count = sizeof edge_floats / sizeof edge_floats[0];

    static constexpr int32_t edge_integers[] = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, -2, 16, 64, 256, 1023, 1024,
        4096, 65535, 65536, 65537, std::numeric_limits<int32_t>::max(),
        std::numeric_limits<int32_t>::min()};
    static constexpr size_t edge_integer_count = sizeof edge_integers / sizeof edge_integers[0];

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace veltrane_fuzz
