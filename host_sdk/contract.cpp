/*
 * Prints the failed check and flushes it, since abort need not flush open streams.
 */
#include "contract.h"

#include <cstdio>
#include <cstdlib>

namespace veltrane {

void contract_failed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace veltrane
