// Host actions on a real instance, checked after every step.
//
// The interpreter plays a host that keeps its contract (no zero frame counts,
// no event behind the module's clock, no pin update before open) and sends
// anything else: any rate, block size, pin count, clock, pin index, status,
// value and event kind, and pin buffers full of NaNs, infinities, subnormals,
// huge values and signed zeros. Beside the module it keeps its own account of
// what the module must hold: the sample clock, the queue in time order, the
// deferred calls due, the status reports due; and it surrounds every pin
// buffer with canaries (poisoned as well under AddressSanitizer) so that a
// processing call that writes or reads outside its frames is caught.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "actions.h"
#include "fp_environment.h"
#include "host_words.h"
#include "filter/module/entry.h"
#include "filter/shared/fp_control.h"
#include "tests/support/host_fp.h"
#include "filter/module/module.h"
#include "filter/module/pins.h"
#include "fuzz_input.h"
#include "host_sdk/host_abi.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELTRANE_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRANE_FUZZ_ASAN 1
#endif
#endif
#if defined(VELTRANE_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace veltrane_fuzz {

namespace {

// The host's own reading of its 32-bit clock, which wraps at 2^32: a stamp
// lies `ahead` frames after a clock modulo 2^32, and it is behind the clock
// when that distance is half the clock's range or more.
uint32_t ahead(uint32_t stamp, uint32_t clock) { return stamp - clock; }
bool behind(uint32_t stamp, uint32_t clock) { return ahead(stamp, clock) >= 0x80000000u; }

constexpr int32_t described_pins = veltrane::pin::count;
constexpr int32_t input_pin = veltrane::pin::input;
constexpr int32_t output_pin = veltrane::pin::output;
constexpr int32_t max_offset = 4096;
constexpr int32_t max_frames = 4096;
// Frames one input may process in all, so that every input runs quickly.
constexpr int64_t frame_budget = 1 << 16;
constexpr int32_t max_opens = 3;
// Canary floats on either side of every buffer's frames.
constexpr size_t guard_floats = 16;
// A signalling NaN: every value the filter computes is quiet, so no output
// sample can carry this pattern.
constexpr uint32_t canary_bits = 0x7FA5A5A5u;

uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float canary()
{
    float value;
    std::memcpy(&value, &canary_bits, sizeof value);
    return value;
}

void poison(const float* begin, size_t count)
{
#if defined(VELTRANE_FUZZ_ASAN)
    ASAN_POISON_MEMORY_REGION(begin, count * sizeof(float));
#else
    (void)begin;
    (void)count;
#endif
}

void unpoison(const float* begin, size_t count)
{
#if defined(VELTRANE_FUZZ_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(begin, count * sizeof(float));
#else
    (void)begin;
    (void)count;
#endif
}

struct DeferredRecord {
    bool called = false;
    bool due = false;        // delivered in the processing call now running
    uint32_t due_at = 0;     // the clock its delivery must see
};

class HostRun;
HostRun* current_run = nullptr;  // the callback and the deferred calls find their run here

int32_t host_callback(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                      intptr_t pointer, float fvalue);
void deferred_call(intptr_t call_arg);

class HostRun {
public:
    explicit HostRun(FuzzInput& in) : m_in(in) {}

    std::string run()
    {
        m_with_callback = (m_in.byte() & 7) != 0;
        current_run = this;
        m_record = veltrane::create_instance(m_with_callback ? &host_callback : nullptr);
        if (m_record == nullptr)
            return "create_instance gave no record";
        m_module = static_cast<veltrane::Module*>(
            static_cast<veltrane::ModuleBase*>(m_record->module_object));
        read_pin_variables();

        bool closed = false;
        while (m_failure.empty() && !m_in.empty() && !closed) {
            switch (m_in.byte() % 11) {
            case 0: set_rate(); break;
            case 1: set_block_size(); break;
            case 2: open(); break;
            case 3: queue_pin_update(); break;
            case 4: queue_data(); break;
            case 5: queue_deferred(); break;
            case 6: queue_other_kind(); break;
            case 7: resume(); break;
            case 8: process(); break;
            case 9: other_opcode(); break;
            case 10: close(); closed = true; break;
            }
            if (!closed)
                check_state("after an action");
        }
        if (!closed) {
            // No close from the host: the object goes the destructor's way, with
            // whatever is still queued.
            m_destroying = true;
            delete static_cast<veltrane::ModuleBase*>(m_module);
            m_destroying = false;
        }
        current_run = nullptr;
        host_rounding_mode(0);
        return m_failure;
    }

    // ---- the host callback ----
    int32_t answer(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                   intptr_t pointer)
    {
        if (record != m_record)
            fail("host callback with a foreign record");
        switch (opcode) {
        case HOST_SAMPLE_CLOCK: return static_cast<int32_t>(m_host_clock);
        case HOST_PIN_COUNT: return m_host_pin_count;
        case HOST_PIN_STATUS:
            if (index != output_pin)
                fail("status report for pin %d", index);
            if (value != STATUS_ONE_OFF && value != STATUS_STREAMING)
                fail("status report with status %d", value);
            m_status_reports.push_back(static_cast<uint32_t>(pointer));
            return 0;
        case HOST_SLEEP:
            if (!m_module->queue_empty())
                fail("sleep request with events queued");
            if (!m_processing)
                fail("sleep request outside a processing call");
            return 0;
        default: fail("unexpected host call %d", opcode); return 0;
        }
    }

    void deferred(intptr_t call_arg)
    {
        const auto id = static_cast<size_t>(call_arg);
        if (m_destroying) {
            fail("deferred call %zu called while the instance was destroyed", id);
            return;
        }
        if (id >= m_deferred.size()) {
            fail("deferred call with an unknown argument");
            return;
        }
        DeferredRecord& d = m_deferred[id];
        if (d.called)
            fail("deferred call %zu called twice", id);
        else if (!d.due)
            fail("deferred call %zu called before it was due", id);
        else if (m_module->SampleClock() != d.due_at)
            fail("deferred call %zu called at clock %u, due at %u", id, m_module->SampleClock(),
                 d.due_at);
        d.called = true;
    }

private:
    template <class... Args>
    void fail(const char* format, Args... args)
    {
        if (!m_failure.empty())
            return;
        if constexpr (sizeof...(Args) == 0) {
            m_failure = format;
        } else {
            char text[256];
            std::snprintf(text, sizeof text, format, args...);
            m_failure = text;
        }
    }

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
                     float fvalue = 0.0f)
    {
        return m_record->dispatcher(m_record, opcode, index, value, pointer, fvalue);
    }

    void read_pin_variables()
    {
        for (int32_t i = 0; i < described_pins; ++i) {
            PinDescription d{};
            if (dispatch(OP_DESCRIBE_PIN, i, 0, reinterpret_cast<intptr_t>(&d)) != 1) {
                fail("pin %d is not described", i);
                return;
            }
            m_variables.push_back(d.variable);
            m_types.push_back(d.data_type);
        }
    }

    // A clock value: small steps from the clock, raw values, and the ends.
    uint32_t clock_value()
    {
        switch (m_in.byte() % 6) {
        case 0: return m_clock + m_in.u16();
        case 1: return m_clock - m_in.u16();
        case 2: return m_in.u32();
        case 3: return 0xFFFFFFFFu - m_in.byte();
        case 5: return 0xFFFFFFFFu - m_in.u16();  // a few blocks before the wrap
        default: return m_host_clock;
        }
    }

    // A time stamp at or after the clock, less than 2^31 frames ahead of it;
    // near the wrap it may lie past it.
    uint32_t time_stamp()
    {
        const uint8_t tag = m_in.byte();
        uint32_t delta = tag;
        if (tag >= 0xF0)
            delta = m_in.u32();
        else if (tag >= 0xC0)
            delta = m_in.u16();
        else if (tag >= 0x80)
            delta = 0;
        return m_clock + std::min(delta, 0x7FFFFFFFu);
    }

    // True when some queued event would lie behind `clock`.
    bool queue_behind(uint32_t clock) const
    {
        for (const HostEvent& e : m_queue)
            if (behind(e.time_stamp, clock))
                return true;
        return false;
    }

    // ---- actions ----
    void set_rate()
    {
        const float rate = m_in.number();
        if (dispatch(OP_SAMPLE_RATE, 0, 0, 0, rate) != 0)
            fail("OP_SAMPLE_RATE answered non-zero");
        m_rate = rate;
    }

    void set_block_size()
    {
        const int32_t size = m_in.integer();
        if (dispatch(OP_BLOCK_SIZE, 0, size) != 0)
            fail("OP_BLOCK_SIZE answered non-zero");
        if (m_module->get_block_size() != size)
            fail("block size %d stored as %d", size, m_module->get_block_size());
    }

    void open()
    {
        // Each open refills the tables, the costliest step there is: a few per
        // input keep the fuzzer fast.
        if (++m_opens > max_opens)
            return;
        m_host_pin_count = static_cast<int8_t>(m_in.byte());
        m_host_clock = clock_value();
        // The host keeps its contract: the clock it reports at open lies behind
        // no queued event. Without a callback the module's clock starts at 0,
        // which the host cannot move: it does not open then.
        if (!m_with_callback && queue_behind(0))
            return;
        if (queue_behind(m_host_clock))
            m_host_clock = m_queue.front().time_stamp;
        // The host's own rounding mode, in force at open and from then on.
        host_rounding_mode(m_in.byte());
        m_words_before = host_words();
        if (dispatch(OP_OPEN) != 0)
            fail("OP_OPEN answered non-zero");
        m_opened = true;
        m_clock = m_with_callback ? m_host_clock : 0;
        m_pins = std::max(described_pins, m_with_callback ? m_host_pin_count : 0);
        if (m_module->SampleClock() != m_clock)
            fail("open set the clock to %u, the host said %u", m_module->SampleClock(), m_clock);

        // A sample rate the design cannot use falls back to 44100 Hz.
        const float rate = m_module->m_sample_rate;
        const bool usable = m_rate >= 100.0f && m_rate <= 1.0e6f;
        if (usable ? bits_of(rate) != bits_of(m_rate) : rate != 44100.0f)
            fail("rate %g opened as %g", static_cast<double>(m_rate), static_cast<double>(rate));
        if (is_designed(m_module->filter_type()))
            check_finite_coefficients("the design at open");
        check_saved_words("open");
    }

    void queue(HostEvent event)
    {
        // The host's own record: the module must copy it, so ours is spoilt afterwards.
        HostEvent host_copy = event;
        host_copy.next = reinterpret_cast<HostEvent*>(static_cast<uintptr_t>(0x5A5A5A5Au));
        if (dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&host_copy)) != 0)
            fail("OP_QUEUE_EVENT answered non-zero");
        std::memset(&host_copy, 0xA5, sizeof host_copy);

        event.next = nullptr;
        // Time order is the order of the distance from the clock.
        const uint32_t clock = m_clock;
        auto after = std::upper_bound(
            m_queue.begin(), m_queue.end(), event.time_stamp,
            [clock](uint32_t t, const HostEvent& e) {
                return ahead(t, clock) < ahead(e.time_stamp, clock);
            });
        m_queue.insert(after, event);
        if (dispatch(OP_QUEUE_EMPTY) != 0)
            fail("OP_QUEUE_EMPTY answered 1 with an event queued");
    }

    void queue_pin_update()
    {
        if (!m_opened)
            return;  // the contract: no pin update before open
        HostEvent e{};
        e.time_stamp = time_stamp();
        e.kind = EVENT_PIN_UPDATE;
        const uint8_t tag = m_in.byte();
        if (tag < 0xC0)
            e.target = tag % 20;
        else if (tag < 0xE0)
            e.target = -1 - (tag % 8);
        else if (tag < 0xF0)
            e.target = static_cast<int32_t>(m_in.u32());
        else
            e.target = static_cast<intptr_t>(m_in.u64());
        e.first_word = m_in.integer();
        e.second_word = m_in.integer();
        queue(e);
    }

    void queue_data()
    {
        HostEvent e{};
        e.time_stamp = time_stamp();
        e.kind = EVENT_DATA;
        e.first_word = m_in.integer();
        e.second_word = m_in.integer();
        e.target = static_cast<intptr_t>(m_in.u32());
        queue(e);
    }

    void queue_deferred()
    {
        HostEvent e{};
        e.time_stamp = time_stamp();
        e.kind = EVENT_DEFERRED_CALL;
        const uint8_t flavour = m_in.byte() % 8;
        if (flavour != 7) {
            auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
            if (call == nullptr)
                return;
            call->call_arg = static_cast<intptr_t>(m_deferred.size());
            call->call_fn = flavour == 6 ? nullptr : &deferred_call;
            m_deferred.emplace_back();
            e.target = reinterpret_cast<intptr_t>(call);
        }
        queue(e);
    }

    void queue_other_kind()
    {
        HostEvent e{};
        e.time_stamp = time_stamp();
        e.kind = m_in.integer();
        if (e.kind == EVENT_PIN_UPDATE || e.kind == EVENT_DATA || e.kind == EVENT_DEFERRED_CALL)
            e.kind += 4;  // 4, 6, 7: kinds the module does not know
        e.first_word = m_in.integer();
        e.second_word = m_in.integer();
        e.target = static_cast<intptr_t>(m_in.u64());  // never followed
        queue(e);
    }

    void resume()
    {
        const uint32_t previous_host_clock = m_host_clock;
        m_host_clock = clock_value();
        const uint32_t clock = m_with_callback ? m_host_clock : 0;
        // The host keeps its stamps within 2^31 frames of its clock: it does not
        // resume where an event it queued would lie that far ahead, so that the
        // events a resume finds overdue are the first ones of the queue.
        bool ahead_seen = false;
        for (const HostEvent& e : m_queue) {
            if (!behind(e.time_stamp, clock))
                ahead_seen = true;
            else if (ahead_seen) {
                m_host_clock = previous_host_clock;
                return;
            }
        }
        if (dispatch(OP_RESUME) != 0)
            fail("OP_RESUME answered non-zero");
        m_clock = clock;
        for (HostEvent& e : m_queue)
            if (behind(e.time_stamp, m_clock))
                e.time_stamp = m_clock;
    }

    // Fills frames [offset, offset + frames) of an input buffer.
    void fill(float* samples, int32_t frames)
    {
        switch (m_in.byte() % 4) {
        case 0: {
            const float v = m_in.number();
            std::fill(samples, samples + frames, v);
            break;
        }
        case 1: {
            const float a = m_in.number();
            const float b = m_in.number();
            for (int32_t n = 0; n < frames; ++n)
                samples[n] = (n & 1) ? b : a;
            break;
        }
        case 2: {
            float pattern[8];
            const int32_t length = 1 + m_in.byte() % 8;
            for (int32_t k = 0; k < length; ++k)
                pattern[k] = m_in.number();
            for (int32_t n = 0; n < frames; ++n)
                samples[n] = pattern[n % length];
            break;
        }
        default: {
            const float a = m_in.number();
            const float b = m_in.number();
            const int32_t step = m_in.u16() % frames;
            for (int32_t n = 0; n < frames; ++n)
                samples[n] = n < step ? a : b;
            break;
        }
        }
    }

    void process()
    {
        const int32_t offset = m_in.u16() % (max_offset + 1);
        int32_t frames = 1 + m_in.u16() % max_frames;
        frames = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(frames, m_frames_left)));
        m_frames_left -= frames;
        const bool in_place = (m_in.byte() & 3) == 0;

        // One buffer per audio pin, canaries around the frames.
        const size_t length = guard_floats + static_cast<size_t>(offset) +
                              static_cast<size_t>(frames) + guard_floats;
        const size_t first = guard_floats + static_cast<size_t>(offset);
        std::vector<std::vector<float>> buffers(described_pins);
        for (int32_t p = 0; p < described_pins; ++p) {
            if (m_types[p] != PIN_TYPE_AUDIO)
                continue;
            if (p == output_pin && in_place)
                continue;
            buffers[p].assign(length, canary());
            if (p != output_pin)
                fill(buffers[p].data() + first, frames);
        }
        std::vector<std::vector<float>> before = buffers;
        std::vector<float>& output = in_place ? buffers[input_pin] : buffers[output_pin];
        for (int32_t p = 0; p < described_pins; ++p) {
            if (m_types[p] != PIN_TYPE_AUDIO)
                continue;
            float* base = (p == output_pin ? output : buffers[p]).data() + guard_floats;
            // As a host does: the buffer's address goes where the pin's variable says.
            *static_cast<float**>(m_variables[p]) = base;
        }
        for (auto& b : buffers) {
            if (b.empty())
                continue;
            poison(b.data(), first);
            poison(b.data() + first + frames, guard_floats);
        }

        // What the call must deliver: every queued event due before its end.
        const uint32_t start = m_clock;
        const uint32_t end = start + static_cast<uint32_t>(frames);
        std::vector<uint32_t> reports_due;
        size_t delivered = 0;
        while (delivered < m_queue.size() &&
               ahead(m_queue[delivered].time_stamp, start) < static_cast<uint32_t>(frames)) {
            const HostEvent& e = m_queue[delivered];
            if (e.kind == EVENT_PIN_UPDATE && e.target >= 0 && e.target < m_pins &&
                m_with_callback)
                reports_due.push_back(e.time_stamp);
            if (e.kind == EVENT_DEFERRED_CALL && e.target != 0) {
                const auto* call = reinterpret_cast<const DeferredCall*>(e.target);
                if (call->call_fn != nullptr) {
                    DeferredRecord& d = m_deferred[static_cast<size_t>(call->call_arg)];
                    d.due = true;
                    d.due_at = e.time_stamp;
                }
            }
            ++delivered;
        }
        std::vector<HostEvent> left(m_queue.begin() + static_cast<std::ptrdiff_t>(delivered),
                                    m_queue.end());

        m_status_reports.clear();
        m_processing = true;
        m_words_before = host_words();
        m_record->process_entry(m_record, offset, frames);
        m_processing = false;
        m_host_clock += static_cast<uint32_t>(frames);
        m_clock = end;
        m_queue.swap(left);

        for (auto& b : buffers) {
            if (!b.empty())
                unpoison(b.data(), b.size());
        }
        if (!m_failure.empty())
            return;

        for (DeferredRecord& d : m_deferred) {
            if (d.due && !d.called)
                fail("a deferred call due at %u was not called", d.due_at);
        }
        if (m_status_reports != reports_due)
            fail("%zu status reports where %zu pin updates were delivered",
                 m_status_reports.size(), reports_due.size());

        check_buffers(buffers, before, in_place, first, frames);
        if (m_opened) {
            check_saved_words("a processing call");
            check_history();
        }
    }

    void check_buffers(const std::vector<std::vector<float>>& buffers,
                       const std::vector<std::vector<float>>& before, bool in_place, size_t first,
                       int32_t frames)
    {
        const size_t last = first + static_cast<size_t>(frames);
        for (int32_t p = 0; p < described_pins && m_failure.empty(); ++p) {
            const std::vector<float>& b = buffers[p];
            const std::vector<float>& was = before[p];
            if (b.empty())
                continue;
            // The frames of the output are written, once the module is open;
            // every other element of every buffer keeps its bits.
            const bool written = m_opened && (p == output_pin || (in_place && p == input_pin));
            if (written && p == output_pin) {
                for (size_t k = first; k < last; ++k) {
                    if (bits_of(b[k]) == canary_bits) {
                        fail("frame %zu of %d not written", k - first, frames);
                        return;
                    }
                }
            }
            if (written) {
                unchanged(p, b, was, 0, first, first);
                unchanged(p, b, was, last, b.size(), first);
            } else {
                unchanged(p, b, was, 0, b.size(), first);
            }
        }
    }

    void unchanged(int32_t pin, const std::vector<float>& now, const std::vector<float>& was,
                   size_t from, size_t to, size_t first)
    {
        if (std::memcmp(now.data() + from, was.data() + from, (to - from) * sizeof(float)) == 0)
            return;
        for (size_t k = from; k < to; ++k) {
            if (bits_of(now[k]) != bits_of(was[k])) {
                fail("pin %d buffer element %ld changed", pin,
                     static_cast<long>(k) - static_cast<long>(first));
                return;
            }
        }
    }

    void other_opcode()
    {
        union Scratch {
            PinDescription pin;
            ModuleDescription module;
            unsigned char bytes[sizeof(PinDescription) + sizeof(ModuleDescription)];
        } scratch, untouched;
        std::memset(&scratch, 0xC3, sizeof scratch);
        std::memcpy(&untouched, &scratch, sizeof scratch);
        const auto scratch_address = reinterpret_cast<intptr_t>(&scratch);

        switch (m_in.byte() % 6) {
        case 0: {
            const int32_t index = m_in.integer();
            const bool with_record = (m_in.byte() & 3) != 0;
            const int32_t answer =
                dispatch(OP_DESCRIBE_PIN, index, 0, with_record ? scratch_address : 0);
            const bool exists = static_cast<uint32_t>(index) < described_pins;
            if (answer != ((with_record && exists) ? 1 : 0))
                fail("OP_DESCRIBE_PIN %d answered %d", index, answer);
            if (answer == 0 && std::memcmp(&scratch, &untouched, sizeof scratch) != 0)
                fail("OP_DESCRIBE_PIN %d wrote its record and answered 0", index);
            break;
        }
        case 1: {
            const bool with_record = (m_in.byte() & 3) != 0;
            const int32_t answer =
                dispatch(OP_DESCRIBE_MODULE, 0, 0, with_record ? scratch_address : 0);
            if (answer != (with_record ? 1 : 0))
                fail("OP_DESCRIBE_MODULE answered %d", answer);
            break;
        }
        case 2: {
            const int32_t opcode = (m_in.byte() & 1) ? OP_QUERY_4 : OP_QUERY_5;
            // Host-defined questions: the module must not follow the pointer.
            const auto pointer = static_cast<intptr_t>(m_in.u64());
            if (dispatch(opcode, m_in.integer(), m_in.integer(), pointer, m_in.number()) != 0)
                fail("query %d answered non-zero", opcode);
            break;
        }
        case 3:
            if (dispatch(OP_QUEUE_EMPTY) != (m_queue.empty() ? 1 : 0))
                fail("OP_QUEUE_EMPTY disagrees with the queue");
            break;
        case 4: {
            int32_t opcode = m_in.integer();
            if (opcode >= OP_OPEN && opcode <= OP_QUEUE_EMPTY)
                opcode += 11;  // into the unknown
            const auto pointer = static_cast<intptr_t>(m_in.u64());
            if (dispatch(opcode, m_in.integer(), m_in.integer(), pointer, m_in.number()) != 0)
                fail("unknown opcode %d answered non-zero", opcode);
            break;
        }
        default:
            if (dispatch(OP_QUEUE_EVENT, 0, 0, 0) != 0)
                fail("OP_QUEUE_EVENT without an event answered non-zero");
            break;
        }
    }

    void close()
    {
        m_destroying = true;
        const int32_t answer = dispatch(OP_CLOSE);
        m_destroying = false;
        if (answer != 1)
            fail("OP_CLOSE answered %d", answer);
    }

    // ---- checks ----
    void check_state(const char* when)
    {
        if (!m_failure.empty())
            return;
        if (m_module->SampleClock() != m_clock) {
            fail("clock %u where %u was due, %s", m_module->SampleClock(), m_clock, when);
            return;
        }
        size_t k = 0;
        uint32_t previous = m_clock;
        for (const HostEvent* e = m_module->queued_events(); e != nullptr; e = e->next, ++k) {
            if (k >= m_queue.size()) {
                fail("more events queued than the host queued, %s", when);
                return;
            }
            const HostEvent& want = m_queue[k];
            if (behind(e->time_stamp, previous) || behind(e->time_stamp, m_clock)) {
                fail("queue out of time order at event %zu, %s", k, when);
                return;
            }
            previous = e->time_stamp;
            if (e->time_stamp != want.time_stamp || e->kind != want.kind ||
                e->first_word != want.first_word || e->second_word != want.second_word ||
                e->target != want.target) {
                fail("queued event %zu differs from the one queued, %s", k, when);
                return;
            }
        }
        if (k != m_queue.size())
            fail("%zu events queued where %zu are due, %s", k, m_queue.size(), when);
        if (m_opened && m_module->pin_count() != m_pins)
            fail("%d pins where %d are due", m_module->pin_count(), m_pins);
    }

    // Veltrane: the words open saved; Veltrane Exact: the host's own
    // (host_words.h).
    void check_saved_words(const char* after)
    {
        if (!words_due_in_force(m_words_before))
            fail("the control words due are not in force after %s", after);
    }

    void check_finite_coefficients(const char* after)
    {
        const veltrane::Module& m = *m_module;
        for (veltrane::Real k : {m.m_coefficients.a0, m.m_coefficients.a1, m.m_coefficients.a2, m.m_coefficients.b1,
                                 m.m_coefficients.b2}) {
            if (!std::isfinite(k)) {
                fail("a coefficient is not finite after %s", after);
                return;
            }
        }
    }

    // The history is never subnormal or -0.0, and a non-finite result clears it,
    // so it is always finite. Veltrane Exact's double history stores nothing
    // below the float's smallest normal, 2^-126, but +0.0: the same test.
    void check_history()
    {
        const veltrane::Module& m = *m_module;
        for (veltrane::Real h : {m.m_x1, m.m_x2, m.m_y1, m.m_y2}) {
            if (!std::isfinite(h)) {
                fail("the history holds a non-finite value");
                return;
            }
        }
        for (veltrane::Real y : {m.m_y1, m.m_y2}) {
            if (y == 0 ? std::signbit(y) : std::fabs(y) < std::numeric_limits<float>::min()) {
                fail("the output history holds a subnormal or -0.0");
                return;
            }
        }
    }

    FuzzInput& m_in;
    HostRecord* m_record = nullptr;
    veltrane::Module* m_module = nullptr;
    bool m_with_callback = true;
    bool m_opened = false;
    bool m_processing = false;
    bool m_destroying = false;
    float m_rate = 44100.0f;
    HostWords m_words_before{};  // the host's words right before the last open or processing call
    uint32_t m_host_clock = 0;
    int32_t m_host_pin_count = 0;
    uint32_t m_clock = 0;  // the module's clock as the contract makes it
    int32_t m_pins = 0;
    int64_t m_frames_left = frame_budget;
    int32_t m_opens = 0;
    std::vector<void*> m_variables;
    std::vector<int32_t> m_types;
    std::vector<HostEvent> m_queue;  // what the module must hold, in delivery order
    std::vector<DeferredRecord> m_deferred;
    std::vector<uint32_t> m_status_reports;  // clocks of the reports in this call
    std::string m_failure;
};

int32_t host_callback(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                      intptr_t pointer, float)
{
    return current_run->answer(record, opcode, index, value, pointer);
}

void deferred_call(intptr_t call_arg) { current_run->deferred(call_arg); }

}  // namespace

std::string run_host_actions(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    HostRun run(in);
    return run.run();
}

}  // namespace veltrane_fuzz
