// The call scopes alone, per call: what every call of a sample routine pays
// before and after its work, under the words a host thread may have. Veltrane
// Exact's NearestScope: words already round to nearest (the native default),
// a 53-bit x87 word (the default of a 32-bit Windows thread: the control words
// stored and loaded), an unmasked x87 exception (the whole environment).
// Veltrane's MaskedScope beside it, on the same words.
#include <cstdint>
#include <string>

#include "cases.h"
#include "filter/shared/fp_control.h"
#include "harness.h"
#include "tests/support/host_fp.h"

namespace bench {

namespace {

template <class Scope>
void scope_case(benchmark::State& state, uint16_t x87, uint32_t mxcsr)
{
    host_fp::FpGuard guard;
    host_fp::set_x87_word(x87);
    host_fp::set_mxcsr(mxcsr);
    for (auto _ : state) {
        Scope call;
        benchmark::ClobberMemory();
    }
    report_per_unit(state, "ns/call", 1);
}

}  // namespace

void register_scope_cases()
{
#if defined(__i386__) || defined(__x86_64__)
    struct {
        const char* name;
        uint16_t x87;
        uint32_t mxcsr;
    } const words[] = {
        {"nearest", 0x037F, 0x1F80},
        {"x87_53_bit", 0x027F, 0x1F80},
        {"x87_invalid_unmasked", 0x037E, 0x1F80},
    };
    for (const auto& w : words) {
        benchmark::RegisterBenchmark(("call_scope/exact_nearest/" + std::string(w.name)).c_str(),
                                     scope_case<veltrane::fp_control::NearestScope>, w.x87, w.mxcsr);
        benchmark::RegisterBenchmark(("call_scope/masked/" + std::string(w.name)).c_str(),
                                     scope_case<veltrane::fp_control::MaskedScope>, w.x87, w.mxcsr);
        benchmark::RegisterBenchmark(("design_scope/truncating/" + std::string(w.name)).c_str(),
                                     scope_case<veltrane::fp_control::TruncatingScope>, w.x87, w.mxcsr);
    }
#endif
}

}  // namespace bench
