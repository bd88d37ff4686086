// The harnesses that show the programs' windows on a real display, for a
// person or a script to try by hand: they run only when KX_SCREEN_SECONDS
// says for how many seconds, and are skipped otherwise (the offscreen runs
// of the test programs).
#ifndef KX_TEST_ON_SCREEN_H
#define KX_TEST_ON_SCREEN_H

#include <gtest/gtest.h>

namespace kxtest {

class OnScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    // How long the windows stay on the screen.
    int milliseconds() const { return 1000 * seconds_; }

private:
    int seconds_ = 0;
};

}  // namespace kxtest

#endif
