// The Landscape preset on a record that already holds sub view modes, and the
// bin file's header sum over every header word before it, reserved ones
// included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app_config_bin.h"
#include "plansmith_controller.h"

namespace plansmith {
namespace {

// The preset sets six main views and clears every view slot; the sub count
// stays, so the total is the old sub count plus 6.
TEST(LandscapePreset, OnALoadedRecordClearsTheSubViewsAndKeepsTheirCount)
{
    PlansmithController controller;
    AppConfigRecord& r = controller.record;
    r.subViewCount = 3;
    r.mainViewCount = 2;
    r.totalViewCount = 5;
    for (int i = 0; i < kViewSlots; ++i) {
        r.mainViewIds[i] = 16 - i;
        r.subViewIds[i] = i + 1;
    }
    controller.OnSetDefaultLandscape();
    EXPECT_EQ(r.mainViewCount, 6);
    EXPECT_EQ(r.subViewCount, 3);
    EXPECT_EQ(r.totalViewCount, 9);
    const int32_t main[6] = {3, 6, 1, 9, 12, 7};
    for (int i = 0; i < kViewSlots; ++i) {
        EXPECT_EQ(r.mainViewIds[i], i < 6 ? main[i] : 0) << i;
        EXPECT_EQ(r.subViewIds[i], 0) << i;
    }
}

uint16_t wordAt(const std::vector<uint8_t>& file, size_t word)
{
    return static_cast<uint16_t>(file[2 * word] | file[2 * word + 1] << 8);
}

// Header bytes 83 05 01 00 12 34: type 0x8305, version 0x0100, first reserved
// word 0x1234. Written on 2018-12-15 with the 548-byte payload (0x0224):
// 0x8305 + 0x0020 + 0x2018 + 0x1215 + 0 + 0x0224 + 0x0100 + 0x1234 = 0xCAAA.
TEST(AppConfigBinHeader, SumIncludesTheReservedWords)
{
    const uint8_t header[6] = {0x83, 0x05, 0x01, 0x00, 0x12, 0x34};
    const std::vector<uint8_t> payload(548, 0);
    const std::vector<uint8_t> file = appConfigBinFile(payload, header, FlashDataDate{2018, 12, 15});
    ASSERT_EQ(file.size(), 581u);
    EXPECT_EQ(wordAt(file, 0), 0x8305);
    EXPECT_EQ(wordAt(file, 6), 0x0100);
    EXPECT_EQ(wordAt(file, 7), 0x1234);
    for (size_t w = 8; w < 15; ++w)
        EXPECT_EQ(wordAt(file, w), 0) << w;
    EXPECT_EQ(wordAt(file, 15), 0xCAAA);
}

}  // namespace
}  // namespace plansmith
