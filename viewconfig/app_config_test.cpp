/*
 * Pins both file forms to literal bytes and checks how the record behaves around them. Most
 * expectations are written out as numbers instead of being taken from the layout table, so a
 * mistaken change to the table or to the field walk fails here. The TLV tests cover encoding,
 * decoding of full, short and misplaced input, and the fault messages; the bin tests add the
 * container around the same payload. The start-up record comes from a real controller, which ties
 * the expected bytes to its defaults and preset as well.
 */
#include "app_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "app_config_bin.h"
#include "plansmith_controller.h"
#include "plansmith_test_util.h"
#include "scripted_modal.h"

namespace plansmith {
namespace {

using test::fixedDate;
using test::putU32At;
using test::u32At;

// The record the program starts with: defaults, then the Landscape preset.
AppConfigRecord startUpRecord()
{
    // The hook is installed before the controller exists, so any message box raised during
    // start-up is recorded and fails the check below. The folder only forms a default path and
    // need not exist.
    kxp::ScriptedModalHook hook;
    kxp::ScopedModalHook scope(hook);
    PlansmithController controller;
    controller.OnInitDialog("/nowhere");
    EXPECT_TRUE(hook.messages().empty());
    return controller.record;
}

// Reads a TLV byte stream record by record (type, length, data), trusting
// nothing but the element framing.
struct TlvElementSeen {
    size_t offset;
    uint32_t type;
    std::vector<uint8_t> data;
};
std::vector<TlvElementSeen> walkTlv(const std::vector<uint8_t>& bytes)
{
    std::vector<TlvElementSeen> out;
    size_t at = 0;
    // A header needs eight bytes, so a shorter tail ends the loop and is reported by the final
    // comparison of the position with the size.
    while (at + 8 <= bytes.size()) {
        const uint32_t type = u32At(bytes, at);
        const uint32_t length = u32At(bytes, at + 4);
        // The length is widened to 64 bits so that a huge value cannot wrap the sum where size_t
        // has 32 bits. EXPECT does not stop the function, hence the separate break before the data
        // is copied.
        EXPECT_LE(at + 8 + uint64_t(length), bytes.size());
        if (at + 8 + uint64_t(length) > bytes.size())
            break;
        out.push_back({at, type, std::vector<uint8_t>(bytes.begin() + at + 8, bytes.begin() + at + 8 + length)});
        at += 8 + length;
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

// Builds little-endian bytes by shifting, without the production helpers, so an error in those
// cannot hide in the expectation. For example, 1800 is 0x0708 and becomes 08 07 00 00.
std::vector<uint8_t> le32(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
    return out;
}

// The start-up record's file, element by element, from the documented
// defaults and the Landscape preset.
const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& expectedStartUpElements()
{
    static const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> elements = [] {
        std::vector<uint8_t> identifiers;
        for (char c : std::string("QUEL2018QUEL5907"))
            identifiers.push_back(static_cast<uint8_t>(c));
        // The pairs stand in file order, not in type order: 0x11 and 0x12 come after 0x1C. In 0x14
        // the ids are default 3, rear 6, left 9, right 12, emergency 1 and speed 7, followed by
        // four zero delays.
        return std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{
            {0x10, le32({6, 6, 0, 0, 0})},
            {0x13, le32({0, 0, 1, 0, 0})},
            {0x14, le32({3, 6, 9, 12, 1, 7, 0, 0, 0, 0})},
            {0x15, le32({10, 10, 10, 10})},
            {0x16, le32({0, 10, 0, 10, 100, 5})},
            {0x17, le32({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
            {0x18, le32({1800, 4500, 3000, 1200, 80})},
            {0x19, le32({180, 10, 450, 10, 0})},
            {0x1A, le32({0, 10, 0, 5, 100, 5, 0, 5})},
            {0x1B, le32({0, 10, 0, 5, 100, 5, 0, 5})},
            {0x1C, identifiers},
            {0x11, le32({3, 6, 1, 9, 12, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
            {0x12, le32({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
            {0x1D, le32({2, 0})},
        };
    }();
    return elements;
}

TEST(AppConfigTlv, StartUpRecordIsByteExact)
{
    const std::vector<uint8_t> file = encodeAppConfigTlv(startUpRecord());
    ASSERT_EQ(file.size(), 544u);
    // The first header spelled out: type 0x10, then length 0x14, which is the 20 bytes of five
    // counts.
    const std::vector<uint8_t> head(file.begin(), file.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x10, 0, 0, 0, 0x14, 0, 0, 0}));

    const auto seen = walkTlv(file);
    const auto& expected = expectedStartUpElements();
    ASSERT_EQ(seen.size(), expected.size());
    // Each offset is the one before plus eight header bytes and the data length: 0 + 8 + 20 = 28,
    // 28 + 8 + 20 = 56, 56 + 8 + 40 = 104.
    const size_t typeOffsets[] = {0, 28, 56, 104, 128, 160, 224, 252, 280, 320, 360, 384, 456, 528};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].offset, typeOffsets[i]) << "element " << i + 1;
        EXPECT_EQ(seen[i].type, expected[i].first) << "element " << i + 1;
        EXPECT_EQ(seen[i].data, expected[i].second) << "element " << i + 1;
    }
}

TEST(AppConfigTlv, EveryFieldRoundTripsThroughItsOwnBytes)
{
    // A record in which every 32-bit field holds a different value, so a
    // field written to or read from the wrong place shows.
    AppConfigRecord original;
    SetDefaultValues(original);
    std::vector<uint8_t> file = encodeAppConfigTlv(original);
    // Only group data is overwritten. The headers stay as encoded, which is what allows the whole
    // file to be compared after decoding and encoding again.
    for (const TlvElement& element : appConfigLayout())
        for (size_t at = element.dataOffset; at < element.dataOffset + element.length; ++at)
            file[at] = static_cast<uint8_t>(at * 7 + 3);
    AppConfigRecord loaded;
    decodeAppConfigTlv(loaded, file.data(), file.size());
    EXPECT_EQ(encodeAppConfigTlv(loaded), file);
    // A round trip alone would also pass if two fields were swapped in the shared walk, so a few
    // fields are tied to absolute positions. The first count follows the first header at 8, and
    // scenarioType is the second word of the last group, 528 + 8 + 4 = 540.
    EXPECT_EQ(loaded.totalViewCount, static_cast<int32_t>(u32At(file, 8)));
    EXPECT_EQ(loaded.scenarioType, static_cast<int32_t>(u32At(file, 540)));
    EXPECT_EQ(loaded.rearGearView, u32At(file, 64 + 4));
    EXPECT_EQ(loaded.emergencyView, u32At(file, 64 + 16));
    // The main id data starts at 384 + 8 = 392, and slot 15 lies 15 * 4 = 60 bytes further on.
    EXPECT_EQ(loaded.mainViewIds[15], static_cast<int32_t>(u32At(file, 392 + 60)));
    // The second identifier follows the header and the first eight characters: 360 + 8 + 8 = 376.
    EXPECT_EQ(std::memcmp(loaded.identifier2, file.data() + 376, 8), 0);
}

// Every element's type and length is compared with the layout, in file
// order; sizes other than the layout's are refused before any header.
TEST(AppConfigTlv, FaultNamesTheFirstHeaderThatDiffers)
{
    const std::vector<uint8_t> good = encodeAppConfigTlv(startUpRecord());
    EXPECT_EQ(appConfigTlvFault(good.data(), good.size()), "");
    // Positions, types and lengths are repeated here as literals, because taking them from
    // appConfigLayout would compare the table with itself.
    const size_t typeOffsets[] = {0, 28, 56, 104, 128, 160, 224, 252, 280, 320, 360, 384, 456, 528};
    const uint32_t types[] = {0x10, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x11, 0x12, 0x1D};
    const uint32_t lengths[] = {20, 20, 40, 16, 24, 56, 20, 20, 32, 32, 16, 64, 64, 8};
    char expected[160];
    for (size_t i = 0; i < 14; ++i) {
        std::vector<uint8_t> file = good;
        // Adding 0x100 gives every wrong type three digits, such as 0x110, and the right ones have
        // two, so the plain %X used here prints the same text as the padded format in the code
        // under test.
        putU32At(file, typeOffsets[i], types[i] + 0x100);
        putU32At(file, typeOffsets[i] + 4, 0);  // a later difference is not the one named
        std::snprintf(expected, sizeof expected,
                      "is not a configuration file: element %zu at byte %zu has type 0x%X, not 0x%X.", i + 1,
                      typeOffsets[i], types[i] + 0x100, types[i]);
        EXPECT_EQ(appConfigTlvFault(file.data(), file.size()), expected);

        file = good;
        putU32At(file, typeOffsets[i] + 4, lengths[i] - 1);
        // A wrong type in the following element must not displace the wrong length in this one,
        // which shows that each element is checked completely before the next. The last element
        // has no follower to spoil.
        if (i + 1 < 14)
            putU32At(file, typeOffsets[i + 1], 0);
        std::snprintf(expected, sizeof expected,
                      "is not a configuration file: element %zu at byte %zu has length %u, not %u.", i + 1,
                      typeOffsets[i] + 4, lengths[i] - 1, lengths[i]);
        EXPECT_EQ(appConfigTlvFault(file.data(), file.size()), expected);
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(appConfigTlvFault(longer.data(), longer.size()),
              "is too long to be a configuration file (more than 544 bytes).");
    // The buffer still holds all 544 bytes; the size passed in is what decides.
    EXPECT_EQ(appConfigTlvFault(good.data(), 543), "is too short to be a configuration file (543 of 544 bytes).");
    // Null is allowed with size 0 because the size check returns before anything is read.
    EXPECT_EQ(appConfigTlvFault(nullptr, 0), "is too short to be a configuration file (0 of 544 bytes).");
}

TEST(AppConfigTlv, DefaultsLeaveTheHeaderBytesAlone)
{
    AppConfigRecord record;
    const uint8_t header[6] = {0x83, 0x05, 0x01, 0x00, 0x00, 0x00};
    std::memcpy(record.binHeaderBytes, header, 6);
    record.mainViewCount = 9;
    // The value has a bit above the low byte, so the check below shows that the defaults clear the
    // whole slot and not just its view id.
    record.rearGearView = 0x0106;
    SetDefaultValues(record);
    EXPECT_EQ(std::memcmp(record.binHeaderBytes, header, 6), 0);
    EXPECT_EQ(record.mainViewCount, 0);
    EXPECT_EQ(record.rearGearView, 0u);
    EXPECT_EQ(record.layoutCode, 2);
}

TEST(AppConfigTlv, ShortFileFillsOnlyWhatItHolds)
{
    AppConfigRecord before = startUpRecord();
    std::vector<uint8_t> file(100);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(0xA0 + i);
    AppConfigRecord after = before;
    // 100 bytes end inside the trigger group, whose data starts at 64: nine of its ten fields are
    // filled and emergencyDelay is kept. The next group's data would start at 112, so it and all
    // later ones are skipped.
    decodeAppConfigTlv(after, file.data(), file.size());

    const std::vector<uint8_t> oldBytes = encodeAppConfigTlv(before);
    const std::vector<uint8_t> newBytes = encodeAppConfigTlv(after);
    for (size_t at = 0; at < newBytes.size(); ++at) {
        // View counts (8..27), general (36..55) and the first 36 bytes of the
        // trigger group (64..99) come from the file; nothing else changes.
        const bool taken = (8 <= at && at < 28) || (36 <= at && at < 56) || (64 <= at && at < 100);
        if (taken)
            EXPECT_EQ(newBytes[at], file[at]) << at;
        else
            EXPECT_EQ(newBytes[at], oldBytes[at]) << at;
    }
}

TEST(AppConfigTlv, BinFileShiftedByItsHeaderIsTakenAsIs)
{
    const AppConfigRecord record = startUpRecord();
    const std::vector<uint8_t> bin = appConfigBinFile(appConfigBinPayload(record), record.binHeaderBytes, fixedDate());
    AppConfigRecord loaded = record;
    // The bin file is longer than the layout, so every group is filled, but from shifted
    // positions. The total count receives container words 4 and 5, which are 0 and 548, and
    // becomes 548 * 65536 = 35913728.
    decodeAppConfigTlv(loaded, bin.data(), bin.size());
    // The count group is read from the bytes 32 earlier in the TLV layout.
    EXPECT_EQ(loaded.totalViewCount, static_cast<int32_t>(u32At(bin, 8)));
    EXPECT_NE(encodeAppConfigTlv(loaded), encodeAppConfigTlv(record));
    // Which is why Load File checks the layout first.
    EXPECT_EQ(appConfigTlvFault(bin.data(), bin.size()),
              "is too long to be a configuration file (more than 544 bytes).");
}

TEST(AppConfigBin, StartUpRecordIsByteExact)
{
    const AppConfigRecord record = startUpRecord();
    const std::vector<uint8_t> payload = appConfigBinPayload(record);
    ASSERT_EQ(payload.size(), 548u);
    const std::vector<uint8_t> file = appConfigBinFile(payload, record.binHeaderBytes, fixedDate());
    // 32 header bytes, 548 payload bytes and one closing checksum byte.
    ASSERT_EQ(file.size(), 581u);

    unsigned words[16];
    // The header is read as sixteen little-endian words; the shift binds tighter than the OR, so
    // the second byte of a pair is the high one.
    for (int i = 0; i < 16; ++i)
        words[i] = file[2 * i] | file[2 * i + 1] << 8;
    EXPECT_EQ(words[0], 0x8305u);
    EXPECT_EQ(words[1], 32u);
    EXPECT_EQ(words[2], 0x2018u);
    EXPECT_EQ(words[3], 0x1215u);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 548u);
    EXPECT_EQ(words[6], 0x0100u);
    for (int i = 7; i < 15; ++i)
        EXPECT_EQ(words[i], 0u) << i;
    // 0x8305 + 0x20 + 0x2018 + 0x1215 + 0x0224 + 0x0100, worked by hand.
    EXPECT_EQ(words[15], 0xB876u);

    const std::vector<uint8_t> body(file.begin() + 32, file.begin() + 32 + 548);
    const std::vector<uint8_t> tlv(body.begin(), body.begin() + 544);
    const auto seen = walkTlv(tlv);
    ASSERT_EQ(seen.size(), expectedStartUpElements().size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].data, expectedStartUpElements()[i].second) << i;
    // The end marker 0x00008305 in little-endian order.
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + 544, body.end()), (std::vector<uint8_t>{0x05, 0x83, 0, 0}));
    // The closing byte is the low eight bits of the sum over the payload alone; the header has its
    // own sum in word 15.
    unsigned sum = 0;
    for (uint8_t b : body)
        sum += b;
    EXPECT_EQ(file.back(), sum & 0xFF);

    // The shared container check agrees.
    std::vector<uint8_t> checked;
    EXPECT_EQ(CheckFlashDataContainer(file.data(), file.size(), 0x8305, &checked), FLASHDATA_OK);
    EXPECT_EQ(checked, payload);
}

TEST(AppConfigBin, HeaderWordsComeFromTheSixBytes)
{
    // Six different bytes make a swapped pair or a swapped high and low byte visible.
    const uint8_t bytes[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const FlashDataInfo info = appConfigBinInfo(bytes, FlashDataDate{2026, 1, 2});
    EXPECT_EQ(info.fileType, 0x1234);
    EXPECT_EQ(info.lutVersion, 0x5678);
    EXPECT_EQ(info.firstReserved, 0x9ABC);
    EXPECT_EQ(info.date.year, 2026);
}

TEST(AppConfig, ViewCountsAreBoundedToTheSlots)
{
    // Covers both sides of each bound and the extremes of the type: 16 is kept, 17 becomes 16, and
    // any negative count becomes 0.
    const std::pair<int32_t, int> cases[] = {{-1, 0}, {0, 0}, {6, 6}, {16, 16}, {17, 16}, {INT32_MAX, 16},
                                             {INT32_MIN, 0}};
    for (const auto& [count, bounded] : cases)
        EXPECT_EQ(boundedViewCount(count), bounded) << count;
}

}  // namespace
}  // namespace plansmith
