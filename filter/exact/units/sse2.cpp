// Veltrane Exact's SSE2 unit: two double lanes a register (filter/exact/units/x86.h).
// Every x86 build has SSE2 (the DLL is built for it), so this unit needs no
// run-time check.
#if defined(__i386__) || defined(__x86_64__)
#include "filter/exact/units/x86.h"
#endif
