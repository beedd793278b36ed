// The batch design on AVX2: four double lanes a register
// (filter/shared/lanes/avx2.h). This file alone is compiled for AVX2 (no FMA:
// filter/CMakeLists.txt), and runs only where its row in filter/table/units.h
// found AVX2.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx2.h"

#include "filter/table/entries.h"
#include "filter/table/kernel.h"

namespace veltrane::batch {
namespace {

struct Avx2 : lanes::Avx2 {
    static constexpr bool rounds_by_mask = true;
    static constexpr bool stores_coefficients = false;  // shuffling four designs cost more than the copy

    // Each lane's two elements, index[l] and index[l] + 1, as one 64-bit load,
    // the four pairs then split into the two (AVX2's gather is slower than
    // loads on the AMD cores we measured).
    static void gather_pair(const float* table, const int32_t* index, D& lo, D& hi)
    {
        auto pair = [table](int32_t i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i));
        };
        const __m128 first = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[0]), pair(index[1])));
        const __m128 second = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[2]), pair(index[3])));
        lo = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        hi = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

}  // namespace

const Entries avx2_entries{&Kernel<Avx2>::run, &Kernel<Avx2>::run_volts};

}  // namespace veltrane::batch
#endif
