// Veltrane Exact's AVX2 unit: four double lanes a register (exact_unit_x86.h;
// AVX2 for the 64-bit shifts of the powers of two). Compiled with -mavx2
// alone (no FMA); runs only where exact_units.h finds the CPU and the
// operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "exact_unit_x86.h"
#endif
