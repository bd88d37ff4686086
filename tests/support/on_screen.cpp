/*
 * Reads the environment before each test body; atoi turns text without a leading number into 0
 * seconds.
 */
#include "on_screen.h"

#include <cstdlib>

namespace kxtest {

void OnScreenTest::SetUp()
{
    const char* seconds = std::getenv("KX_SCREEN_SECONDS");
    if (!seconds)
        GTEST_SKIP() << "set KX_SCREEN_SECONDS (and use a real display) to show the windows for that many seconds";
    seconds_ = std::atoi(seconds);
}

}  // namespace kxtest
