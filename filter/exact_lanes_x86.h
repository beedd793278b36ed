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

// Inside a traits struct: x = m 2^e, m in [1, 2), for lanes holding
// positive, normal, finite x (the one-lane unit's split_exponent). The
// exponent field, shifted down and given the bits of 2^52, is 2^52 + the
// biased exponent, from which the bias is subtracted exactly. `bits` is the
// register's width in the casts' names, `set1` its broadcast of 64-bit
// integers, `shift_right` its logical shift of 64-bit lanes, I its integer
// register.
#define VELTRANE_EXACT_LANE_EXPONENT(prefix, bits, set1, shift_right, D, I)             \
    static void split_exponent(D x, D& m, D& e)                                         \
    {                                                                                   \
        const I b = prefix##_castpd_si##bits(x);                                        \
        const I field = prefix##_or_si##bits(shift_right(b, 52),                             \
                                             set1(0x4330000000000000));                 \
        e = prefix##_sub_pd(prefix##_castsi##bits##_pd(field), prefix##_set1_pd(exponent_bias)); \
        m = prefix##_castsi##bits##_pd(prefix##_or_si##bits(                           \
            prefix##_and_si##bits(b, set1(0x000FFFFFFFFFFFFF)), set1(0x3FF0000000000000))); \
    }

namespace veltrane::exact {

// 2^n for lanes holding whole numbers n in [-1022, 1023]: the low bits of
// n + 2^52 + 1023 are n + 1023, shifted into the exponent field.
constexpr double exponent_bias = 4503599627371519.0;  // 2^52 + 1023

}  // namespace veltrane::exact
