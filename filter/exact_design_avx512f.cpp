// Veltrane Exact's AVX-512 unit (the foundation instructions): eight double
// lanes a register, comparisons into mask registers (exact_unit_x86.h).
// Compiled with -mavx512f alone; runs only where exact_units.h finds the CPU
// and the operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "exact_unit_x86.h"
#endif
