/*
 * Plays a filter module behind the host's record interface, with one static Module holding all its
 * state. reset() fills the pin descriptions from a table, and entry() hands out a record whose two
 * functions do the rest. The dispatcher answers descriptions and records events and closes, while
 * process() notes the control values and doubles the input. The audio buffers are reached through
 * the addresses stored in `buffers`, which the host sets through each description's `variable`.
 * Call reset() before entry(), since it replaces the whole Module, record included.
 */
#include "fake_module.h"

namespace fake {

namespace {

// The parts of a description that differ from pin to pin; reset() adds the variable and the
// default text.
struct Row {
    int32_t direction, data_type;
    const char* name;
    const char* range;
};

// The filter module's pins as it describes them.
const Row rows[13] = {
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Input", nullptr},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Center Freq", "20000,0,20000,0"},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Bandwidth", "20,0,20,0"},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "Gain", "30,-30,30,-30"},
    {PIN_DIR_INPUT, PIN_TYPE_LIST, "Filter Type", "LP,HP,BP,Notch,EQ Peak,Low Shelf,High Shelf,Custom"},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a0", nullptr},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a1", nullptr},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "a2", nullptr},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "b1", nullptr},
    {PIN_DIR_INPUT, PIN_TYPE_AUDIO, "b2", nullptr},
    {PIN_DIR_OUTPUT, PIN_TYPE_AUDIO, "  Output", nullptr},
    {PIN_DIR_SETTING, PIN_TYPE_LIST, "Input Mode", "Hz/Octave/dB,0 - 10 volts"},
    {PIN_DIR_SETTING, PIN_TYPE_LIST, "Quality", "Economy,Fast Modulation"},
};
// Buffer slots in the order of control_first; slot 4 is left out because Filter Type is a list.
// Swapped descriptions keep their variables, so the slots stay right.
constexpr int32_t control_pins[8] = {1, 2, 3, 5, 6, 7, 8, 9};

int32_t dispatcher(HostRecord*, int32_t opcode, int32_t index, int32_t, intptr_t pointer, float)
{
    Module& m = module();
    switch (opcode) {
    case OP_CLOSE: ++m.closed; return 0;
    case OP_DESCRIBE_PIN:
        // The negative check comes first, since the cast would turn -1 into a huge index. Tests
        // add and remove pins, hence the vector's size and not 13.
        if (index < 0 || static_cast<size_t>(index) >= m.pins.size())
            return 0;
        *reinterpret_cast<PinDescription*>(pointer) = m.pins[static_cast<size_t>(index)];
        return 1;
    // Stored as a copy, so the record does not depend on the host's event staying alive.
    case OP_QUEUE_EVENT: m.events.push_back(*reinterpret_cast<const HostEvent*>(pointer)); return 0;
    default: return 0;
    }
}

// Every control buffer must be set and hold a sample at `offset`, as one is read from each.
void process(HostRecord*, int32_t offset, int32_t frames)
{
    Module& m = module();
    ProcessCall call{frames, {}};
    for (int i = 0; i < 8; ++i)
        call.control_first[i] = m.buffers[control_pins[i]][offset];
    m.calls.push_back(call);
    for (int32_t f = offset; f < offset + frames; ++f)
        m.buffers[10][f] = 2.0f * m.buffers[0][f];
}

}  // namespace

Module& module()
{
    static Module m;
    return m;
}

void reset()
{
    // The assignment also drops reserved capacity, so a test that counts allocations must reserve
    // after the reset.
    Module& m = module();
    m = Module{};
    for (int32_t i = 0; i < 13; ++i) {
        PinDescription d{};
        d.variable = rows[i].data_type == PIN_TYPE_AUDIO ? static_cast<void*>(&m.buffers[i])
                                                         : static_cast<void*>(&m.items[i]);
        d.direction = rows[i].direction;
        d.data_type = rows[i].data_type;
        d.name = rows[i].name;
        d.default_text = "0";
        d.range_text = rows[i].range;
        m.pins.push_back(d);
    }
}

HostRecord* entry(HostCallback)
{
    Module& m = module();
    // Only the record is renewed: edited pins and earlier recordings survive, and every instance
    // shares this record.
    ++m.created;
    m.record = HostRecord{};
    m.record.magic = HOST_RECORD_MAGIC;
    m.record.dispatcher = &dispatcher;
    m.record.fixed_one = 1;
    m.record.process_entry = &process;
    return &m.record;
}

}  // namespace fake
