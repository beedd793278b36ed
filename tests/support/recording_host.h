// recording_host.h - a host for tests that drive a module directly: its
// callback records every call the module makes, answers the clock, pin-count
// and status questions from fields the test sets, and can react to a call
// (queue an event, say) from inside it, as a host may.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "host_sdk/host_abi.h"

namespace veltrane::support {

// One call of the host callback, as the host received it.
struct HostCall {
    HostRecord* record;
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t pointer;
    float fvalue;
};

class RecordingHost {
public:
    RecordingHost() = default;
    virtual ~RecordingHost() { detach(); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The host callback to give the module. A call for a record that no host
    // is attached to answers 0 and is not recorded.
    static int32_t callback(HostRecord* record, int32_t opcode, int32_t index, int32_t value,
                            intptr_t pointer, float fvalue)
    {
        auto it = hosts().find(record);
        if (it == hosts().end())
            return 0;
        RecordingHost& host = *it->second;
        const HostCall call{record, opcode, index, value, pointer, fvalue};
        host.calls.push_back(call);
        host.recorded(call);
        if (host.on_call)
            host.on_call(call);
        switch (opcode) {
        case HOST_SAMPLE_CLOCK: return static_cast<int32_t>(host.clock);
        case HOST_PIN_COUNT: return host.pin_count;
        case HOST_PIN_STATUS: return host.pin_status_answer;
        default: return 0;
        }
    }

    // This host answers the calls that come with `record` (one record a host).
    void attach(HostRecord* record)
    {
        detach();
        m_record = record;
        hosts()[record] = this;
    }
    void detach()
    {
        if (m_record != nullptr)
            hosts().erase(m_record);
        m_record = nullptr;
    }

    int count(int32_t opcode) const
    {
        int n = 0;
        for (const HostCall& c : calls)
            n += c.opcode == opcode;
        return n;
    }

    uint32_t clock = 0;             // answer to HOST_SAMPLE_CLOCK
    int32_t pin_count = 0;          // answer to HOST_PIN_COUNT
    int32_t pin_status_answer = 0;  // answer to HOST_PIN_STATUS
    std::vector<HostCall> calls;
    // Runs inside the callback after the call was recorded (the call is a copy:
    // the reaction may make further calls).
    std::function<void(const HostCall&)> on_call;

protected:
    // Called for every recorded call, before on_call: for a host that also
    // writes a trace.
    virtual void recorded(const HostCall&) {}

private:
    static std::map<const HostRecord*, RecordingHost*>& hosts()
    {
        static std::map<const HostRecord*, RecordingHost*> table;
        return table;
    }

    HostRecord* m_record = nullptr;
};

}  // namespace veltrane::support
