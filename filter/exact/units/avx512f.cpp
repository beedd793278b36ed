// Veltrane Exact's AVX-512 unit (the foundation instructions): eight double
// lanes a register, comparisons into mask registers (filter/exact/units/x86.h).
// Compiled with -mavx512f alone; runs only where filter/exact/units.h finds the CPU
// and the operating system support it.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/exact/units/x86.h"
#endif
