// exact_lanes_x86.h - the arithmetic of Veltrane Exact's x86 units (among the
// traits exact_kernel.h lists) that every register width spells alike but for
// its intrinsics' prefix: _mm (SSE2), _mm256 (AVX2), _mm512 (AVX-512). Each
// unit file (exact_design_<isa>.cpp) writes its traits struct with these and
// its own loads, square roots, comparisons, selection and powers of two.
#pragma once

// Inside a traits struct: `prefix` is the intrinsics' prefix, D the register.
#define VELTRANE_EXACT_LANE_ARITHMETIC(prefix, D)                      \
    static D set(double x) { return prefix##_set1_pd(x); }             \
    static void store(D x, double* out) { prefix##_store_pd(out, x); } \
    static D add(D a, D b) { return prefix##_add_pd(a, b); }           \
    static D sub(D a, D b) { return prefix##_sub_pd(a, b); }           \
    static D mul(D a, D b) { return prefix##_mul_pd(a, b); }           \
    static D div(D a, D b) { return prefix##_div_pd(a, b); }

namespace veltrane::exact {

// 2^n for lanes holding whole numbers n in [-1022, 1023]: the low bits of
// n + 2^52 + 1023 are n + 1023, shifted into the exponent field.
constexpr double exponent_bias = 4503599627371519.0;  // 2^52 + 1023

}  // namespace veltrane::exact
