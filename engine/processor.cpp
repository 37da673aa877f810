// The processor's own answer to what the walk asks of it.
#include "processor.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

bool ProcessorCountsBits() {
#if defined(__POPCNT__)
    return true;
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_POPCNT) != 0 &&
           (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}
