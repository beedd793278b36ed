#include "file_header.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

// Writers that cannot go back to fill in the length (into a pipe) put the
// largest they can there instead: 0xFFFFFFFF, or sox's 0x7FFFF000. A data
// chunk of this many bytes or more is taken as one of unknown length.
constexpr uint64_t unknown_length = 0x7F000000;

// Chunks looked at before giving up on finding the two wanted.
constexpr int most_chunks = 64;

uint64_t number(const std::string& bytes, size_t at, size_t width, bool big_endian)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const uint64_t byte = static_cast<unsigned char>(bytes[at + (big_endian ? i : width - 1 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

// An 80-bit IEEE extended float, big-endian: sign, 15-bit exponent (bias
// 16383), 64-bit significand with its integer bit written out.
double extended(const std::string& bytes, size_t at)
{
    const uint64_t top = number(bytes, at, 2, true);
    const uint64_t significand = number(bytes, at + 2, 8, true);
    const int exponent = static_cast<int>(top & 0x7FFF);
    const double sign = (top & 0x8000) != 0 ? -1.0 : 1.0;
    if (exponent == 0x7FFF)
        return (significand << 1) == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(static_cast<double>(significand), exponent - 16383 - 63);
}

// Walks the chunks of a RIFF or IFF file from byte 12: a 4-byte id and a
// 4-byte size, each chunk padded to an even length. `chunk` gets the id, the
// offset of the chunk's body and its size; it returns false to stop.
template <typename Chunk>
void walk(const ReadBytes& read, bool big_endian, Chunk chunk)
{
    uint64_t at = 12;
    std::string head;
    for (int n = 0; n < most_chunks && read(at, 8, head); ++n) {
        const uint64_t size = number(head, 4, 4, big_endian);
        if (!chunk(head.substr(0, 4), at + 8, size))
            return;
        at += 8 + size + (size & 1);
    }
}

void read_wav(const ReadBytes& read, bool big_endian, DeclaredHeader& header)
{
    uint64_t frame_bytes = 0;  // 0: not known, or samples that are not one frame a block
    bool format_seen = false;
    walk(read, big_endian, [&](const std::string& id, uint64_t body, uint64_t size) {
        std::string fmt;
        if (id == "fmt " && size >= 16 && read(body, 16, fmt)) {
            format_seen = true;
            header.has_rate = true;
            header.rate = static_cast<double>(number(fmt, 4, 4, big_endian));
            // PCM, IEEE float, A-law, mu-law and extensible: one block a
            // frame. Compressed formats pack many frames in a block.
            const uint64_t tag = number(fmt, 0, 2, big_endian);
            const bool uncompressed = tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE;
            frame_bytes = uncompressed ? number(fmt, 12, 2, big_endian) : 0;
        } else if (id == "data") {
            header.has_frames = true;
            header.frames = frame_bytes > 0 && size < unknown_length ? static_cast<long long>(size / frame_bytes) : -1;
            return !format_seen;  // a file may put "fmt " after the data: look on
        }
        return !(format_seen && header.has_frames);
    });
}

void read_aiff(const ReadBytes& read, DeclaredHeader& header)
{
    walk(read, true, [&](const std::string& id, uint64_t body, uint64_t size) {
        std::string comm;
        if (id == "COMM" && size >= 18 && read(body, 18, comm)) {
            // channels (16 bits), frames (32), bits a sample (16), rate (80-bit float)
            const uint64_t frames = number(comm, 2, 4, true);
            const uint64_t frame_bytes = number(comm, 0, 2, true) * ((number(comm, 6, 2, true) + 7) / 8);
            header.has_rate = true;
            header.rate = extended(comm, 8);
            header.has_frames = true;
            header.frames = frames * frame_bytes < unknown_length ? static_cast<long long>(frames) : -1;
            return false;
        }
        return true;
    });
}

void read_caf(const ReadBytes& read, DeclaredHeader& header)
{
    // The desc chunk comes first: its id and 64-bit size at 8, then the rate, a double.
    std::string desc;
    if (!read(8, 20, desc) || desc.compare(0, 4, "desc") != 0)
        return;
    const uint64_t bits = number(desc, 12, 8, true);
    double rate;
    static_assert(sizeof rate == sizeof bits, "a double is 64 bits");
    std::memcpy(&rate, &bits, sizeof rate);
    header.has_rate = true;
    header.rate = rate;
}

}  // namespace

DeclaredHeader read_declared_header(const ReadBytes& read)
{
    DeclaredHeader header;
    std::string start;
    if (!read(0, 12, start))
        return header;
    const std::string form = start.substr(0, 4), kind = start.substr(8, 4);
    if ((form == "RIFF" || form == "RIFX") && kind == "WAVE")
        read_wav(read, form == "RIFX", header);
    else if (form == "FORM" && (kind == "AIFF" || kind == "AIFC"))
        read_aiff(read, header);
    else if (form == "caff")
        read_caf(read, header);
    return header;
}

std::string hertz_text(double hz)
{
    char text[64];
    if (hz == std::floor(hz) && std::fabs(hz) < 1e18) {
        std::snprintf(text, sizeof text, "%.0f", hz);
        return text;
    }
    // The shortest that reads back as the same double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, hz);
        if (std::strtod(text, nullptr) == hz || !std::isfinite(hz))
            break;
    }
    return text;
}

}  // namespace tool
