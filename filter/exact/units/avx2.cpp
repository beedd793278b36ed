// Veltrane Exact's AVX2 unit: four double lanes a register (filter/exact/units/x86.h;
// AVX2 for the 64-bit shifts of the powers of two). Compiled with -mavx2
// alone (no FMA); runs only where filter/exact/units.h finds the CPU and the
// operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/exact/units/x86.h"
#endif
