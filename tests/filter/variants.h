// variants.h - the filter variant a test program is built against, as the
// type list of the typed tests that run on both variants.
//
// Each test program links one filter library and so has one variant
// (variant.h, from its variant folder); the shared test sources are built into both programs,
// and their typed tests name the variant they ran on: "Suite/Veltrane.Test",
// "Suite/Exact.Test".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "variant.h"

namespace veltrane::test {

using Variants = ::testing::Types<Variant>;

struct VariantName {
    template <class V>
    static std::string GetName(int) { return V::exact ? "Exact" : "Veltrane"; }
};

}  // namespace veltrane::test

// A suite of typed tests over the variants.
#define VELTRANE_VARIANT_SUITE(suite)                      \
    template <class V>                                     \
    class suite : public ::testing::Test {};               \
    TYPED_TEST_SUITE(suite, ::veltrane::test::Variants, ::veltrane::test::VariantName)
