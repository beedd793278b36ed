// layout_of.h - the pins of the module under test, found by the names it
// describes them by (host/pin_layout.h), as every host-side program finds
// them. Only the description test names pin indices: it is what checks them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/instance.h"
#include "host/pin_layout.h"

namespace test_support {

using host::PinLayout;

// The layout of `instance`'s pins (opened or not); a test failure where its
// module does not describe that layout.
inline PinLayout layout_of(const host::Instance& instance)
{
    PinLayout layout;
    std::string why;
    if (!host::read_layout(host::describe_pins(instance.record()), layout, why))
        ADD_FAILURE() << why;
    return layout;
}

}  // namespace test_support
