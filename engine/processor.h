// What the walk asks of the processor, and the attributes that build its hot
// code: whether the processor counts bits with an instruction, and the target
// that lets a function use that instruction where the build does not assume it.
#ifndef PROCESSOR_H
#define PROCESSOR_H

// The per-position steps of the walk must be inlined into it to be fast; the
// loops that hold them stay out of their callers, so that their values stay in
// registers.
#if defined(__GNUC__)
#define HOT_INLINE inline __attribute__((always_inline))
#define COLD __attribute__((noinline))
#define RARE __attribute__((noinline, cold))
#else
#define HOT_INLINE inline
#define COLD
#define RARE
#endif

// A function built for processors that count bits with an instruction. Such a
// processor has SSE2 too, whose registers copy 16 bytes at once where the
// program is built for 32-bit processors without it.
#if defined(__GNUC__) && defined(__i386__)
#define COUNTING_TARGET __attribute__((target("popcnt,sse2")))
#elif defined(__GNUC__) && defined(__x86_64__)
#define COUNTING_TARGET __attribute__((target("popcnt")))
#else
#define COUNTING_TARGET
#endif

// Whether the processor counts bits with an instruction, and so may run the
// functions built with COUNTING_TARGET. The build chooses the source that
// answers: the processor's own answer, or always false for a test build that
// walks as on processors without the instruction.
bool ProcessorCountsBits();

#endif
