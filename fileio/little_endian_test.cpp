#include "little_endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Bytes with their top bit set catch a field assembled from sign-extended
// bytes; distinct bytes catch a wrong order.
TEST(LittleEndian, ReadsTheLowByteFirst)
{
    const uint8_t bytes[] = {0x01, 0x82, 0xF3, 0x94, 0xFF};
    EXPECT_EQ(kxp::readLe16(bytes), 0x8201u);
    EXPECT_EQ(kxp::readLe16(bytes + 1), 0xF382u);
    EXPECT_EQ(kxp::readLe32(bytes), 0x94F38201u);
    EXPECT_EQ(kxp::readLe32(bytes + 1), 0xFF94F382u);
}

TEST(LittleEndian, NegativeFieldsComeBackThroughTheUnsignedRead)
{
    const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(static_cast<int32_t>(kxp::readLe32(minusTwo)), -2);
    EXPECT_EQ(static_cast<int16_t>(kxp::readLe16(minusTwo)), -2);
}

// The writers touch only their field's bytes, low byte first.
TEST(LittleEndian, WritesTheLowByteFirst)
{
    uint8_t bytes[] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    kxp::writeLe32(bytes + 1, 0x94F38201u);
    const uint8_t expected32[] = {0xAA, 0x01, 0x82, 0xF3, 0x94, 0xAA};
    EXPECT_EQ(std::memcmp(bytes, expected32, sizeof bytes), 0);
    kxp::writeLe16(bytes + 4, 0x8207u);
    const uint8_t expected16[] = {0xAA, 0x01, 0x82, 0xF3, 0x07, 0x82};
    EXPECT_EQ(std::memcmp(bytes, expected16, sizeof bytes), 0);
}

}  // namespace
