// parameter_index.h - a channel set's parameter found by symbol, as the
// tests of the DAW flavours name them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/channel_set.h"

namespace host_test {

// The index of the parameter `symbol`; a test failure (and 0) where there is none.
inline uint32_t index_of(const host::ChannelSet& set, const std::string& symbol)
{
    for (uint32_t i = 0; i < set.parameters().size(); ++i)
        if (set.parameters()[i].symbol == symbol)
            return i;
    ADD_FAILURE() << "no parameter " << symbol;
    return 0;
}

}  // namespace host_test
