/*
 * Creates a filter instance without a host, opens it through the dispatcher, checks one resulting
 * coefficient against 0.0048 within 0.001, and closes it.
 */
#include <gtest/gtest.h>

#include "filter/entry.h"
#include "filter/module.h"

TEST(Smoke, OpensAndDesigns)
{
    HostRecord* record = veltrane::create_instance(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatcher(record, OP_OPEN, 0, 0, 0, 0.0f), 0);
    auto* m = static_cast<veltrane::Module*>(record->module_object);
    EXPECT_NEAR(m->m_a0, 0.0048, 1e-3);
    EXPECT_EQ(record->dispatcher(record, OP_CLOSE, 0, 0, 0, 0.0f), 1);
}
