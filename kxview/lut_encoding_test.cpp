/*
 * Checks the device view table encoder through its two exported entry points, by feeding it small
 * float tables and reading the output bytes back as 16-bit words. Single entries go through one
 * helper that places them on a chosen row, because the row's parity changes both the y formula and
 * the place in the output. The other tests call the encoder directly to pin down the row order,
 * the reported length and the cases in which the destination must stay untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kxview.h"

namespace {

// The two stored words as raw bits: a negative position shows up in two's complement, so -48 reads
// as 0xFFD0.
struct Entry {
    uint16_t x, y;
};

/* Encodes one entry placed on output row `row` of a 1-wide table. */
Entry encodeOne(float x, float y, int row, int mode, bool half = false)
{
    // The table has row + 1 rows, so the entry under test is on the last one and the rows above it
    // hold zeros.
    std::vector<float> table(2 * (row + 1), 0.0f);
    table[2 * row] = x;
    table[2 * row + 1] = y;
    std::vector<uint8_t> dst(4 * (row + 1), 0xAA);
    int32_t length = -1;
    (half ? kxMakeBinViewHalf : kxMakeBinView)(1, row + 1, table.data(), dst.data(), &length, mode);
    EXPECT_EQ(length, 4 * (row + 1));
    // Row r sits at slot r / 2 among the even rows, or after them.
    const int evenRows = (row + 2) / 2;
    // For row 3 the table has 4 rows and evenRows is 2, so the slot is 2 + 1 = 3 and the entry
    // starts at byte 12.
    const int slot = row % 2 == 0 ? row / 2 : evenRows + row / 2;
    const uint8_t* p = dst.data() + 4 * slot;
    // The low byte comes first in each word, whatever the byte order of the host.
    return {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8)};
}

// One input with its expected words; half picks the entry point that halves x before encoding.
struct Case {
    float x, y;
    int row, mode;
    bool half;
    uint16_t ex, ey;
};

TEST(DeviceTable, WorkedEntries)
{
    // In the first row x = 10.5 rounds to 11 and 11 * 64 = 0x02C0, while y / 2 = 10.125 rounds to
    // 10, giving 0x0280. Mode 1 keeps the fraction: 10.5 * 64 = 0x02A0.
    const Case cases[] = {
        {10.5f, 20.25f, 0, 0, false, 0x02C0, 0x0280},
        {10.5f, 20.25f, 0, 1, false, 0x02A0, 0x0288},
        {10.5f, 20.25f, 1, 1, false, 0x02A0, 0x0268},
        {10.5f, 20.25f, 1, 0, false, 0x02C0, 0x0280},  // mode 0: both parities alike
        {0.0f, 0.5f, 1, 1, false, 0x0000, 0xFFD0},     // rnd(-48)
        {0.0f, 0.5f, 2, 1, false, 0x0000, 16},
        {3.0f, 1.0f, 0, 0, false, 192, 64},            // rnd(0.5) = 1
        {-1.0f, -1.0f, 0, 0, false, 0xFFFF, 0xFFFF},
        {-1.0f, -1.0f, 1, 1, false, 0xFFFF, 0xFFFF},
        {-1.0f, -1.0f, 0, 0, true, 0xFFFF, 0xFFFF},
        {-1.0f, -1.0f, 3, 1, true, 0xFFFF, 0xFFFF},
        {-1.5f, -1.0f, 0, 0, false, 0xFFFF, 0xFFFF},   // trunc(-1.5) = -1
        {10.5f, 4.0f, 0, 0, true, 320, 128},
        {10.5f, 4.0f, 0, 1, true, 336, 128},
        {1024.0f, 8.0f, 0, 0, false, 0x0000, 256},     // 16-bit wrap
        {1023.0f, 8.0f, 0, 0, false, 0xFFC0, 256},
        // Odd rows for y >= 1 give (y - 1) / 2, even rows y / 2.
        {5.0f, 7.5f, 3, 1, false, 320, 208},           // t odd: 3 + 0.5/2 = 3.25
        {5.0f, 6.5f, 3, 1, false, 320, 176},           // t even: 3 - 1 + 1.5/2 = 2.75
        {5.0f, 7.5f, 2, 1, false, 320, 240},           // even row, t odd: 3 + 1.5/2
    };
    for (const Case& c : cases) {
        const Entry e = encodeOne(c.x, c.y, c.row, c.mode, c.half);
        EXPECT_EQ(e.x, c.ex) << c.x << "," << c.y << " row " << c.row << " mode " << c.mode << " half " << c.half;
        EXPECT_EQ(e.y, c.ey) << c.x << "," << c.y << " row " << c.row << " mode " << c.mode << " half " << c.half;
    }
}

TEST(DeviceTable, EvenRowsFirstThenOddRows)
{
    // 2 columns x 3 rows; entry (col, row) = (col + 10 row, 2 row).
    std::vector<float> table;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
            table.push_back(static_cast<float>(col + 10 * row));
            table.push_back(static_cast<float>(2 * row));
        }
    std::vector<uint8_t> dst(24, 0xAA);
    int32_t length = 0;
    kxMakeBinView(2, 3, table.data(), dst.data(), &length, 0);
    EXPECT_EQ(length, 24);
    // Row 2 comes before row 1, so slot 1 holds x words 1280 and 1344 with y word 128.
    const int expectedRows[3] = {0, 2, 1};
    for (int slot = 0; slot < 3; ++slot)
        for (int col = 0; col < 2; ++col) {
            const int row = expectedRows[slot];
            const uint8_t* p = dst.data() + 8 * slot + 4 * col;
            EXPECT_EQ(p[0] | p[1] << 8, 64 * (col + 10 * row)) << slot;
            EXPECT_EQ(p[2] | p[3] << 8, 64 * row) << slot;
        }
}

// Entries that are not numbers, or too large for any position, become
// "no source" instead of reaching an integer conversion.
TEST(DeviceTable, UnusableEntriesHaveNoSource)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Row 1 is odd, so in mode 1 these values also meet the odd-row branch.
    for (int mode : {0, 1})
        for (bool half : {false, true})
            for (auto [x, y] : std::vector<std::pair<float, float>>{{nan, 5.0f}, {5.0f, nan}, {inf, 2.0f},
                                                                    {2.0f, -inf}, {1e12f, 3.0f}, {3.0f, 1e12f}}) {
                const Entry e = encodeOne(x, y, 1, mode, half);
                EXPECT_EQ(e.x, 0xFFFF) << x << "," << y << " mode " << mode;
                EXPECT_EQ(e.y, 0xFFFF) << x << "," << y << " mode " << mode;
            }
}

TEST(DeviceTable, BadSizesWriteNothing)
{
    std::vector<float> table(8, 1.0f);
    std::vector<uint8_t> dst(16, 0xAA);
    int32_t length = -1;
    kxMakeBinView(0, 3, table.data(), dst.data(), &length, 0);
    EXPECT_EQ(length, 0);
    kxMakeBinView(-2, 2, table.data(), dst.data(), &length, 0);
    EXPECT_EQ(length, 0);
    // 70000 * 70000 is 4.9e9 entries, too many for a byte count in int32_t, so the length is
    // reported as 0.
    kxMakeBinView(70000, 70000, table.data(), dst.data(), &length, 0);
    EXPECT_EQ(length, 0);
    // Sizes whose byte count does not fit even 64 bits.
    for (auto make : {kxMakeBinView, kxMakeBinViewHalf}) {
        // Reset before the call, so that a zero left by an earlier one cannot pass the check.
        length = -1;
        make(0x7FFFFFFF, 0x7FFFFFFF, table.data(), dst.data(), &length, 1);
        EXPECT_EQ(length, 0);
        length = -1;
        make(0x7FFFFFFF, 0x40000000, table.data(), dst.data(), &length, 0);
        EXPECT_EQ(length, 0);
    }
    kxMakeBinView(2, 2, nullptr, dst.data(), &length, 0);
    // The length depends on the sizes alone: 2 * 2 entries of 4 bytes, even without a table.
    EXPECT_EQ(length, 16);
    // The fill is intact only if none of the calls above wrote to dst.
    for (uint8_t b : dst)
        EXPECT_EQ(b, 0xAA);
    kxMakeBinView(2, 2, table.data(), dst.data(), nullptr, 1);
    // A null length is accepted and the entries are still written: x = 1.0 becomes 64, which is
    // the low byte.
    EXPECT_EQ(dst[0], 64);
}

}  // namespace
