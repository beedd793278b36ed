/*
 * Turns what happens between a module and its host into one ordered list of text lines. Frame
 * allocates the module, hands it a reference to its own trace and then drives it through the
 * record's dispatcher and process entry. The module's overrides and the host's recorded calls
 * append to that same trace, with the module's lines mostly ending in the current clock. Closing
 * destroys the module and clears both pointers, so nothing may be dispatched, processed or
 * inspected through the Frame after that.
 */
#include "test_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace frame_test {

namespace {

// A pointer to member names a field without needing an instance, so the table can be constant and
// shared. m_audio is a float pointer, not a uint32_t, and cannot be named this way, hence the
// null.
struct PinRow {
    uint32_t TestModule::*variable;  // null: the audio pin's buffer-address field
    int32_t data_type;
    const char* name;
};

// describe_pin indexes this table directly, so the rows must stay in the order of the pin enum:
// row 4 has to be other_pin.
constexpr PinRow pin_table[described_pin_count] = {
    {nullptr, PIN_TYPE_AUDIO, "audio"},
    {&TestModule::m_list, PIN_TYPE_LIST, "list"},
    {&TestModule::m_flag, PIN_TYPE_FLAG, "flag"},
    {&TestModule::m_host_value, PIN_TYPE_HOST, "host"},
    {&TestModule::m_other, unknown_pin_type, "other"},
    {&TestModule::m_word, PIN_TYPE_WORD, "word"},
};

std::string hex32(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(word));
    return text;
}

std::string at(uint32_t clock) { return " @" + std::to_string(clock); }

// The argument is the address of a DeferredProbe, which must therefore live until the event is
// delivered.
void run_probe(intptr_t argument)
{
    auto* probe = reinterpret_cast<DeferredProbe*>(argument);
    probe->trace->push_back("deferred " + std::to_string(probe->id) +
                            at(probe->module->SampleClock()));
}

}  // namespace

TestModule::TestModule(HostCallback host_callback, Trace& trace, const Options& options)
    : ModuleBase(host_callback), m_trace(trace), m_options(options)
{
    if (options.select_routine)
        m_sample_routine = static_cast<SampleRoutine>(&TestModule::first_routine);
}

TestModule::~TestModule()
{
    if (m_options.destroyed != nullptr)
        *m_options.destroyed = true;
}

void TestModule::on_pin_change(veltrane::Pin& pin)
{
    std::string line = "pin " + std::to_string(pin.index()) + " status " +
                       std::to_string(pin.status());
    // The audio pin's variable holds a buffer address, which differs between runs and would make
    // the expected lines unstable. For the others a full 32 bits are copied: word_pin set to 7
    // with status 2 at clock 120 reads "pin 5 status 2 var 00000007 @120".
    if (pin.data_type() != PIN_TYPE_AUDIO && pin.variable() != nullptr) {
        uint32_t word;
        std::memcpy(&word, pin.variable(), sizeof word);
        line += " var " + hex32(word);
    }
    m_trace.push_back(line + at(SampleClock()));
    // Reporting after the push puts the host call's line behind the pin line that caused it.
    if (m_options.report_status_pin >= 0)
        pin_at(m_options.report_status_pin).report_status(SampleClock(), STATUS_STREAMING);
    if (pin.index() == m_options.switch_pin)
        m_sample_routine = static_cast<SampleRoutine>(&TestModule::second_routine);
}

void TestModule::on_close() { m_trace.push_back("close"); }

bool TestModule::describe_module(ModuleDescription* description)
{
    description->display_name = "Test";
    description->id = "Frame Test";
    description->about = "frame test module";
    return true;
}

bool TestModule::describe_pin(uint32_t index, PinDescription* description)
{
    // Counting comes before the range check, so refused indices are included.
    ++pin_descriptions_asked;
    if (index >= static_cast<uint32_t>(m_options.described_pins))
        return false;
    const PinRow& row = pin_table[index];
    description->variable = row.variable != nullptr ? static_cast<void*>(&(this->*row.variable))
                                                    : static_cast<void*>(&m_audio);
    description->direction = PIN_DIR_INPUT;
    description->data_type = row.data_type;
    description->name = row.name;
    description->default_text = "0";
    return true;
}

bool TestModule::answer_query_4(intptr_t) { return m_options.query_answer; }

bool TestModule::answer_query_5(intptr_t) { return m_options.query_answer; }

void TestModule::on_data_event(uint32_t time_stamp, int32_t data, int16_t tag)
{
    // The event's own stamp is kept apart because the line shows the clock at delivery, which can
    // be later: an event stamped 100 but queued during the piece 100 to 109 is delivered at 110.
    last_data_stamp = time_stamp;
    m_trace.push_back("data " + std::to_string(data) + " tag " + std::to_string(tag) +
                      at(SampleClock()));
}

void TestModule::first_routine(int32_t buffer_offset, int32_t sampleFrames)
{
    record_piece(1, buffer_offset, sampleFrames);
}

void TestModule::second_routine(int32_t buffer_offset, int32_t sampleFrames)
{
    record_piece(2, buffer_offset, sampleFrames);
}

void TestModule::record_piece(int routine, int32_t buffer_offset, int32_t frames)
{
    routine_calls.push_back(RoutineCall{routine, buffer_offset, frames, SampleClock()});
    m_trace.push_back(std::string(routine == 1 ? "routine " : "second ") +
                      std::to_string(buffer_offset) + "+" + std::to_string(frames) +
                      at(SampleClock()));
    // The host call comes after the piece's line, and the clock it passes is still the start of
    // the piece, as in "routine 10+54 @110" followed by pointer=110.
    if (m_options.piece_host_call >= 0)
        call_host(m_options.piece_host_call, 0, 0, static_cast<intptr_t>(SampleClock()));
}

DeferredCall* make_deferred_call(DeferredProbe* probe)
{
    auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
    call->call_arg = reinterpret_cast<intptr_t>(probe);
    call->call_fn = &run_probe;
    return call;
}

Frame::Frame(const Options& options, bool with_callback)
{
    m_module = new TestModule(with_callback ? &RecordingHost::callback : nullptr, trace, options);
    m_record = m_module->host_record();
    attach(m_record);
}

Frame::~Frame()
{
    // A test that closed the instance itself has left m_record null, which prevents a second
    // close. The trace still exists here for the line on_close writes.
    if (m_record != nullptr)
        close();
}

void Frame::recorded(const HostCall& call)
{
    trace.push_back("host op=" + std::to_string(call.opcode) + " index=" +
                    std::to_string(call.index) + " value=" + std::to_string(call.value) +
                    " pointer=" + std::to_string(call.pointer));
}

int32_t Frame::dispatch(int32_t opcode, int32_t index, int32_t value, intptr_t pointer,
                        float fvalue)
{
    return m_record->dispatcher(m_record, opcode, index, value, pointer, fvalue);
}

void Frame::open(uint32_t host_clock, int32_t host_pin_count)
{
    clock = host_clock;
    pin_count = host_pin_count;
    dispatch(OP_OPEN);
}

int32_t Frame::close()
{
    const int32_t answer = dispatch(OP_CLOSE);
    // Detaching waits until the dispatch has returned, so the host stays attached while the module
    // closes.
    detach();
    m_record = nullptr;
    m_module = nullptr;
    return answer;
}

void Frame::queue(const HostEvent& event)
{
    HostEvent copy = event;  // the module keeps its own copy; ours goes at once
    dispatch(OP_QUEUE_EVENT, 0, 0, reinterpret_cast<intptr_t>(&copy));
    // If the module had kept a pointer to this copy, its queue would now show stamps of 0x5A5A5A5A
    // instead of the queued ones.
    std::memset(&copy, 0x5A, sizeof copy);
}

void Frame::queue_update(uint32_t time_stamp, intptr_t pin, int32_t status, int32_t value)
{
    queue(pin_update(time_stamp, pin, status, value));
}

// The tag arrives as the low 16 bits of second_word: 0x20005 is delivered as tag 5.
void Frame::queue_data(uint32_t time_stamp, int32_t data, int32_t second_word)
{
    HostEvent event{};
    event.time_stamp = time_stamp;
    event.kind = EVENT_DATA;
    event.first_word = data;
    event.second_word = second_word;
    queue(event);
}

void Frame::queue_kind(uint32_t time_stamp, int32_t kind, intptr_t target)
{
    HostEvent event{};
    event.time_stamp = time_stamp;
    event.kind = kind;
    event.target = target;
    queue(event);
}

void Frame::process(int32_t buffer_offset, int32_t frames)
{
    m_record->process_entry(m_record, buffer_offset, frames);
    // The host's clock moves only after the entry returns, so calls made during the block see its
    // start. Unsigned arithmetic wraps as intended: 0xFFFFFFF8 plus 16 frames gives 8.
    clock += static_cast<uint32_t>(frames);
}

std::vector<uint32_t> Frame::queued_stamps() const
{
    std::vector<uint32_t> stamps;
    // This walks the module's live list and copies the stamps out, so the result stays valid when
    // later processing changes the queue. An empty queue gives an empty vector.
    for (const HostEvent* e = m_module->queued_events(); e != nullptr; e = e->next)
        stamps.push_back(e->time_stamp);
    return stamps;
}

std::vector<std::pair<uint32_t, int32_t>> Frame::queued() const
{
    std::vector<std::pair<uint32_t, int32_t>> events;
    for (const HostEvent* e = m_module->queued_events(); e != nullptr; e = e->next)
        events.emplace_back(e->time_stamp, e->first_word);
    return events;
}

}  // namespace frame_test
