/*
 * Settles which libsndfile format a rendered file gets and words the messages about it.
 * output_format picks the container first, because the sample format depends on it, then takes the
 * requested subtype, the input's own or a usual one, and last decides between the plain and the
 * extensible WAV header. The two tables translate between user words and libsndfile constants, and
 * valid asks the library itself by opening a writer on an in-memory sink, so no output file is
 * touched. Calls share nothing but the constant tables.
 */
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "settings.h"

namespace tool {

namespace {

// One container users can name. Both names must be lower case, since container_named lowers only
// the text it is given.
struct Container {
    const char* name;
    const char* other_extension;  // or null
    int major;
};

const Container containers[] = {
    {"wav", nullptr, SF_FORMAT_WAV},   {"aiff", "aif", SF_FORMAT_AIFF}, {"flac", nullptr, SF_FORMAT_FLAC},
    {"ogg", "oga", SF_FORMAT_OGG},     {"caf", nullptr, SF_FORMAT_CAF},
};

// One sample encoding, found by subtype or by the pair of family and bits, so each pair may stand
// in the table once. A bits of 0 marks a codec without a fixed sample size.
struct Encoding {
    const char* description;
    int subtype;
    int bits;
    enum Family { integer, unsigned_integer, floating, mu_law, a_law, vorbis, opus } family;
};

// The row order is the order in which takes lists the encodings.
const Encoding encodings[] = {
    {"8-bit integer", SF_FORMAT_PCM_S8, 8, Encoding::integer},
    {"8-bit unsigned integer", SF_FORMAT_PCM_U8, 8, Encoding::unsigned_integer},
    {"16-bit integer", SF_FORMAT_PCM_16, 16, Encoding::integer},
    {"24-bit integer", SF_FORMAT_PCM_24, 24, Encoding::integer},
    {"32-bit integer", SF_FORMAT_PCM_32, 32, Encoding::integer},
    {"32-bit float", SF_FORMAT_FLOAT, 32, Encoding::floating},
    {"64-bit float", SF_FORMAT_DOUBLE, 64, Encoding::floating},
    {"u-law", SF_FORMAT_ULAW, 8, Encoding::mu_law},
    {"A-law", SF_FORMAT_ALAW, 8, Encoding::a_law},
    {"Vorbis", SF_FORMAT_VORBIS, 0, Encoding::vorbis},
    {"Opus", SF_FORMAT_OPUS, 0, Encoding::opus},
};

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for bytes above 127, hence the cast to unsigned char.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Matches either name of a container regardless of case: OGA and ogg give the same row. An empty
// or unknown name gives null, which callers must test.
const Container* container_named(const std::string& name)
{
    const std::string key = lower(name);
    for (const Container& c : containers) {
        if (key == c.name || (c.other_extension != nullptr && key == c.other_extension))
            return &c;
    }
    return nullptr;
}

// Treats both WAV headers as one container, so the table needs no row for the extensible one.
const Container* container_of(int major)
{
    if (major == SF_FORMAT_WAVEX)
        major = SF_FORMAT_WAV;
    for (const Container& c : containers) {
        if (c.major == major)
            return &c;
    }
    return nullptr;
}

const Encoding* encoding_of(int subtype)
{
    for (const Encoding& e : encodings) {
        if (e.subtype == subtype)
            return &e;
    }
    return nullptr;
}

// Where a probe writes: nothing is kept, only the position and the length.
struct Sink {
    sf_count_t position = 0, length = 0;
};

sf_count_t sink_length(void* sink) { return static_cast<Sink*>(sink)->length; }
sf_count_t sink_tell(void* sink) { return static_cast<Sink*>(sink)->position; }
sf_count_t sink_read(void*, sf_count_t, void*) { return 0; }
// Moves the position without touching the length; seeking past the end lengthens the sink only
// once something is written there.
sf_count_t sink_seek(sf_count_t offset, int whence, void* data)
{
    Sink& sink = *static_cast<Sink*>(data);
    sink.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.position : sink.length) + offset;
    return sink.position;
}
// Only a write beyond the end lengthens the sink: with 44 bytes written, going back to 4 and
// writing 4 leaves position 8 and length 44, as when a header is patched.
sf_count_t sink_write(const void*, sf_count_t count, void* data)
{
    Sink& sink = *static_cast<Sink*>(data);
    sink.position += count;
    sink.length = std::max(sink.length, sink.position);
    return count;
}

// Whether libsndfile writes `format` at the input's rate and channel count.
// sf_format_check alone is not enough: it passes combinations whose writer
// then refuses them, such as WAV holding MPEG Layer III, or Opus at a rate
// Opus does not take; so the writer is also opened, on a sink that keeps
// nothing.
bool valid(int format, const SF_INFO& input)
{
    SF_INFO probe{};
    probe.samplerate = input.samplerate;
    probe.channels = input.channels;
    probe.format = format;
    if (sf_format_check(&probe) == 0)
        return false;
    // The callbacks stand in the order of SF_VIRTUAL_IO's members: length, seek, read, write,
    // tell. The sink must outlive the open file, as sf_close may still write through it.
    SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
    Sink sink;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &probe, &sink);
    if (file == nullptr)
        return false;
    sf_close(file);
    return true;
}

// libsndfile's name for a sample encoding: "MPEG Layer III", "IMA ADPCM".
std::string library_name(int subtype)
{
    SF_FORMAT_INFO info{};
    info.format = subtype;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "unnamed";
    return info.name;
}

// "16-bit integer, 24-bit integer, 32-bit float" for a container.
std::string takes(int major, const SF_INFO& input)
{
    std::string list;
    for (const Encoding& e : encodings) {
        if (valid(major | e.subtype, input))
            list += (list.empty() ? "" : ", ") + std::string(e.description);
    }
    return list.empty() ? "nothing at this rate and channel count" : list;
}

std::string name_of(int major)
{
    const Container* c = container_of(major);
    return c != nullptr ? lower(c->name) : "the input's format";
}

// The subtype --bits and --encoding ask for, or 0 when neither is given.
int requested_subtype(const FormatRequest& request, int major, int input_subtype)
{
    // 0 can mean no request because no libsndfile subtype has that value.
    if (request.bits.empty() && request.encoding.empty())
        return 0;
    int bits = 0;
    if (!request.bits.empty()) {
        bits = static_cast<int>(parse_count("--bits", request.bits, 1));
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
            throw UsageError("--bits: 8, 16, 24, 32 or 64, got " + request.bits);
    }
    // Null when the input's encoding has no row, as with MPEG; the guesses below then fall back to
    // fixed defaults.
    const Encoding* input = encoding_of(input_subtype);
    Encoding::Family family;
    if (!request.encoding.empty()) {
        const std::string e = lower(request.encoding);
        if (e == "int" || e == "integer" || e == "signed" || e == "signed-integer" || e == "pcm")
            family = Encoding::integer;
        else if (e == "unsigned" || e == "unsigned-integer")
            family = Encoding::unsigned_integer;
        else if (e == "float" || e == "floating-point")
            family = Encoding::floating;
        else if (e == "ulaw" || e == "u-law" || e == "mu-law")
            family = Encoding::mu_law;
        else if (e == "alaw" || e == "a-law")
            family = Encoding::a_law;
        else if (e == "vorbis")
            family = Encoding::vorbis;
        else if (e == "opus")
            family = Encoding::opus;
        else
            throw UsageError("--encoding: unknown encoding '" + request.encoding +
                             "' (choose int, unsigned, float, ulaw, alaw, vorbis, opus)");
    } else if (bits == 64 || (input != nullptr && input->family == Encoding::floating && bits == 32)) {
        // 64 bits exist only as float in the table, and 32 bits alone keep a float input float;
        // from a 24-bit integer input, 32 means integer.
        family = Encoding::floating;
    } else {
        family = Encoding::integer;
    }
    // With --encoding float, a 64-bit float input stays at 64 bits and a 24-bit integer input
    // gives 32.
    if (bits == 0) {  // --encoding alone: the input's size where it fits, else the usual one
        if (family == Encoding::floating)
            bits = input != nullptr && input->family == Encoding::floating ? input->bits : 32;
        else if (family == Encoding::integer)
            bits = input != nullptr && input->family == Encoding::integer ? input->bits : 24;
        else if (family == Encoding::vorbis || family == Encoding::opus)
            bits = 0;
        else
            bits = 8;
    }
    // WAV keeps 8-bit samples unsigned, the other containers signed.
    if (family == Encoding::integer && bits == 8 && major == SF_FORMAT_WAV)
        family = Encoding::unsigned_integer;
    for (const Encoding& e : encodings) {
        if (e.family == family && e.bits == bits)
            return e.subtype;
    }
    // Reached only when both options are given, since a lone one ends in a size and family that
    // have a row: --encoding ulaw with --bits 16 finds none.
    throw UsageError("--bits " + std::to_string(bits) + " does not go with --encoding " + request.encoding);
}

std::string input_description(int subtype)
{
    const Encoding* e = encoding_of(subtype);
    return e != nullptr ? e->description : library_name(subtype);
}

// The samples to write when the container cannot hold the input's and
// neither --bits nor --encoding says: for Ogg, Vorbis; for float input,
// float where the container takes it; for integer input, the same size;
// from a compressed or coded input (MPEG, Vorbis, Opus, ADPCM, u-law, ...),
// 16-bit integer, which is what it was made from or holds, or 24-bit from a
// lossless codec of more bits. Where that does not fit, 24-bit, then 16-bit.
int usual_subtype(int major, int input_subtype, const SF_INFO& input)
{
    if (major == SF_FORMAT_OGG)
        return SF_FORMAT_VORBIS;
    const Encoding* was = encoding_of(input_subtype);
    int wanted = SF_FORMAT_PCM_16;
    if (was != nullptr && was->family == Encoding::floating) {
        wanted = SF_FORMAT_FLOAT;
    } else if (was != nullptr && (was->family == Encoding::integer || was->family == Encoding::unsigned_integer)) {
        if (was->bits == 8)  // WAV keeps 8-bit samples unsigned, the other containers signed
            wanted = major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
        else
            wanted = input_subtype;
    } else if (input_subtype == SF_FORMAT_ALAC_20 || input_subtype == SF_FORMAT_ALAC_24 ||
               input_subtype == SF_FORMAT_ALAC_32 || input_subtype == SF_FORMAT_DWVW_24) {
        wanted = SF_FORMAT_PCM_24;
    }
    // The first one the library accepts wins. A 32-bit integer input going to FLAC, which
    // libsndfile writes at up to 24 bits, gets the second. A candidate may occur twice, which only
    // repeats a test.
    for (int subtype : {wanted, static_cast<int>(SF_FORMAT_PCM_24), static_cast<int>(SF_FORMAT_PCM_16)}) {
        if (valid(major | subtype, input))
            return subtype;
    }
    return SF_FORMAT_FLOAT;  // the caller reports what cannot be written
}

}  // namespace

std::string supported_containers()
{
    std::string list;
    for (const Container& c : containers) {
        list += (list.empty() ? "" : ", ") + std::string(c.name);
        if (c.other_extension != nullptr)
            list += std::string(" (") + c.other_extension + ")";
    }
    return list;
}

int output_format(const FormatRequest& request, const SF_INFO& input, bool input_has_channel_map,
                  std::string* chosen)
{
    // The container.
    const Container* by_extension = nullptr;
    std::string extension;
    if (request.output != "-") {
        const size_t dot = request.output.rfind('.');
        const size_t slash = request.output.rfind('/');
        // The dot must belong to the last path component and have text after it: "takes.d/out" and
        // "out." both leave the extension empty, which matches no container.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < request.output.size())
            extension = request.output.substr(dot + 1);
        by_extension = container_named(extension);
    }
    // The input's container is only a starting point: it survives just for a stream whose name has
    // no known extension and no --format.
    int major = input.format & SF_FORMAT_TYPEMASK;
    if (!request.format.empty()) {
        const Container* chosen = container_named(request.format);
        if (chosen == nullptr)
            throw UsageError("--format: unknown format '" + request.format + "' (choose " + supported_containers() + ")");
        // Compares containers, not spellings, so --format aiff with out.aif passes. An unknown
        // extension is no conflict: --format then decides alone.
        if (by_extension != nullptr && by_extension->major != chosen->major)
            throw UsageError("--format " + request.format + " and OUT's extension ." + extension +
                             " disagree: rename OUT or leave out --format");
        major = chosen->major;
    } else if (by_extension != nullptr) {
        major = by_extension->major;
    } else if (!request.stream) {
        if (extension.empty())
            throw UsageError("OUT has no extension: name it ." + std::string("wav, .aiff, .flac, .ogg or .caf") +
                             ", or choose the format with --format");
        throw UsageError("OUT's extension ." + extension + " is not a format veltrane writes (" +
                         supported_containers() + "; or choose one with --format)");
    }
    // Back to plain WAV for now, as the 8-bit rules in the helpers compare with SF_FORMAT_WAV; the
    // header is settled after the subtype.
    if (major == SF_FORMAT_WAVEX)
        major = SF_FORMAT_WAV;

    // The samples.
    const int input_subtype = input.format & SF_FORMAT_SUBMASK;
    int subtype = requested_subtype(request, major, input_subtype);
    if (subtype != 0) {
        if (!valid(major | subtype, input))
            throw UsageError(name_of(major) + " cannot hold " + encoding_of(subtype)->description +
                             " samples here (it takes " + takes(major, input) + ")");
    } else if (valid(major | input_subtype, input)) {
        subtype = input_subtype;
    } else {
        // The caller's string is written only on this path, so it stays as it was when the input's
        // encoding is kept or one was requested.
        subtype = usual_subtype(major, input_subtype, input);
        if (chosen != nullptr)
            *chosen = name_of(major) + " cannot hold the input's " + input_description(input_subtype) +
                      " samples: writing " + input_description(subtype) +
                      (major == SF_FORMAT_OGG ? " (--encoding opus chooses Opus)"
                                              : " (--bits or --encoding choose others)");
    }

    // 16-bit stereo without a channel map keeps the plain header; six channels or 32-bit float
    // switch to the extensible one.
    if (major == SF_FORMAT_WAV) {
        const Encoding* e = encoding_of(subtype);
        if ((e != nullptr && e->family == Encoding::floating) || input.channels > 2 || input_has_channel_map)
            major = SF_FORMAT_WAVEX;
    }
    // Tested once more because the header may have changed and usual_subtype's last resort comes
    // back untested.
    if (!valid(major | subtype, input))
        throw Failure("cannot write " + name_of(major) + " with " + std::to_string(input.channels) + " channels at " +
                      std::to_string(input.samplerate) + " Hz: " + request.output);
    return major | subtype;
}

std::string describe_format(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    std::string text = name_of(major);
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Uses the unfolded type, since name_of calls both headers wav.
    if (major == SF_FORMAT_WAVEX)
        text += " (extensible)";
    return text + ", " + input_description(format & SF_FORMAT_SUBMASK);
}

}  // namespace tool
