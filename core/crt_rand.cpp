// The runtime's per-thread pseudo-random sequence, reproduced exactly so that
// the random choices of the detectors do not depend on the host's C library.
#include "kx_internal.h"

namespace kx {

namespace {
thread_local unsigned int randState = 1;
}

int crtRand()
{
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7FFFu);
}

void crtSrand(unsigned seed)
{
    randState = seed;
}

}  // namespace kx
