// The answer of a processor without the instruction that counts bits, for a
// test build that walks as such a processor makes it walk, whatever it runs on.
#include "processor.h"

bool ProcessorCountsBits() { return false; }
