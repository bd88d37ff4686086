#include "bgr_colour.h"

#include <gtest/gtest.h>

namespace {

// Red is the low byte, blue the third; the top byte is no alpha and is
// dropped, so every colour is opaque.
TEST(BgrColour, RedIsTheLowByteAndTheTopByteIsDropped)
{
    struct Case {
        uint32_t bgr;
        int red, green, blue;
    };
    const Case cases[] = {
        {0x000000FF, 255, 0, 0},
        {0x0000FF00, 0, 255, 0},
        {0x00FF0000, 0, 0, 255},
        {0x00336699, 0x99, 0x66, 0x33},
        {0xFF336699, 0x99, 0x66, 0x33},
        {0x80FFFF4A, 0x4A, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bgr);
        const QColor colour = kxp::qtColour(c.bgr);
        EXPECT_EQ(colour.red(), c.red);
        EXPECT_EQ(colour.green(), c.green);
        EXPECT_EQ(colour.blue(), c.blue);
        EXPECT_EQ(colour.alpha(), 255);
    }
}

}  // namespace
