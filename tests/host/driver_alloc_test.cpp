// host::Driver::run() allocates nothing: a first run that tells the module
// everything, a changed control and item, a CV stream connected, a bypass, a
// stream of pin samples, and a run longer than one piece, over the fake
// module with its records reserved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_module.h"
#include "host/driver.h"
#include "tests/alloc/counting_allocator.h"

namespace {

using host::PinLayout;

TEST(DriverAlloc, RunAllocatesNothing)
{
    fake::reset();
    fake::module().events.reserve(64);
    fake::module().calls.reserve(64);
    std::string error;
    auto driver = host::Driver::create(&fake::entry, 44100.0f, error);
    ASSERT_NE(driver, nullptr) << error;
    std::vector<float> audio(9000, 0.125f), cv(9000, 0.01f);

    alloc_count::Scope scope;
    driver->run(audio.data(), audio.data(), 512);
    driver->set_control(PinLayout::bandwidth, 2.0);
    driver->set_bypassed(true);
    driver->set_item(PinLayout::filter_type, 3);
    driver->connect_cv(PinLayout::center_freq, cv.data());
    driver->run(audio.data(), audio.data(), 9000);
    driver->connect_cv(PinLayout::center_freq, nullptr);
    driver->stream_pin_samples(PinLayout::gain, cv.data());
    driver->set_bypassed(false);
    driver->run(audio.data(), audio.data(), 1);
    const alloc_count::Counts counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.releases, 0);
    EXPECT_EQ(fake::module().calls.size(), 5u) << "the runs reached the module";
}

}  // namespace
