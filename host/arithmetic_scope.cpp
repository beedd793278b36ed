#include "arithmetic_scope.h"

#if defined(VELTRANE_HOST_MXCSR)
#include <xmmintrin.h>
#endif

namespace host {

#if defined(VELTRANE_HOST_MXCSR)

namespace {
constexpr uint32_t all_exceptions_masked = 0x1F80;  // round to nearest, no FTZ, no DAZ
constexpr uint32_t exception_flags = 0x003F;        // sticky flags: not part of the regime
}  // namespace

ArithmeticScope::ArithmeticScope()
{
    const uint32_t words = _mm_getcsr();
    if ((words & ~exception_flags) == all_exceptions_masked)
        return;
    m_saved = words;
    m_loaded = true;
    _mm_setcsr(all_exceptions_masked);
}

ArithmeticScope::~ArithmeticScope()
{
    if (m_loaded)
        _mm_setcsr(m_saved);
}

#else

ArithmeticScope::ArithmeticScope()
{
    std::fegetenv(&m_environment);
    std::fesetenv(FE_DFL_ENV);
    m_loaded = true;
}

ArithmeticScope::~ArithmeticScope()
{
    if (m_loaded)
        std::fesetenv(&m_environment);
}

#endif

}  // namespace host
