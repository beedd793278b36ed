// Veltrane Exact's AVX2 unit: four double lanes a register
// (filter/shared/lanes/avx2.h, filter/exact/units/simd.h; AVX2 for the 64-bit
// shifts of the powers of two). Compiled with -mavx2 alone (no FMA:
// filter/CMakeLists.txt); runs only where filter/exact/units.h finds the CPU
// and the operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/shared/lanes/avx2.h"

#include "filter/exact/entries.h"
#include "filter/exact/kernel.h"
#include "filter/exact/units/simd.h"

namespace veltrane::exact {
namespace {

struct Avx2 : WithExponents<lanes::Avx2> {
    // Four designs' coefficients, k0 .. k4 of lane l being design l's five:
    // k0 .. k3 transposed, so that design l's first four are one 32-byte
    // store and its b2 one 8-byte store; the first `designs` are stored.
    static void store_designs(const D (&k)[5], Coefficients* out, int32_t designs)
    {
        static_assert(sizeof(Coefficients) == 5 * sizeof(double), "five doubles, no padding");
        const __m256d t0 = _mm256_unpacklo_pd(k[0], k[1]);  // a0 a1 of designs 0, 2
        const __m256d t1 = _mm256_unpackhi_pd(k[0], k[1]);  // of designs 1, 3
        const __m256d t2 = _mm256_unpacklo_pd(k[2], k[3]);
        const __m256d t3 = _mm256_unpackhi_pd(k[2], k[3]);
        const __m256d rows[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                                 _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
        const __m128d b2_low = _mm256_castpd256_pd128(k[4]);
        const __m128d b2_high = _mm256_extractf128_pd(k[4], 1);
        double* to = reinterpret_cast<double*>(out);
        for (int32_t l = 0; l < 4 && l < designs; ++l) {
            _mm256_storeu_pd(to + 5 * l, rows[l]);
            const __m128d pair = l < 2 ? b2_low : b2_high;
            if (l % 2 == 0)
                _mm_storel_pd(to + 5 * l + 4, pair);
            else
                _mm_storeh_pd(to + 5 * l + 4, pair);
        }
    }
};

}  // namespace

const Entries avx2_entries{&Kernel<SimdUnitOf<Avx2>>::run, &Kernel<SimdUnitOf<Avx2>>::map_volts};

}  // namespace veltrane::exact
#endif
