/*
 * Draws five values of kx::crtRand on a new thread, where the sequence must start at its seed
 * whatever other threads have drawn before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "kx_internal.h"

namespace {

TEST(CrtRand, ReproducesTheRuntimeSequencePerThread)
{
    // First values of the runtime's generator seeded with 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    int fromThread[5] = {};
    std::thread([&] {
        for (int& v : fromThread)
            v = kx::crtRand();
    }).join();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fromThread[i], expected[i]) << i;
}

}  // namespace
