/*
 * Tests the container code from both ends: built files are taken apart by a separate decoder, and
 * good files are damaged to see which result code comes back. Payloads come from a repeatable
 * generator and dates from a fixed clock, so expected bytes and header words can be stated
 * exactly. Sizes cluster around 131071, where a second check byte first appears. Output buffers
 * are often given a marker value beforehand, which shows whether a refused call left them alone.
 * The writer tests work in a scratch folder and count its entries to notice leftover temporary
 * files.
 */
#include "flash_data.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "scratch_folder.h"

namespace {

// Decodes a container the long way round, from the documented offsets, so the
// writer is not checked against its own arithmetic.
struct Decoded {
    // Kept as plain unsigned values, so a test can add words without wrapping and cut the sum to
    // 16 bits itself.
    unsigned words[16];
    std::vector<uint8_t> payload;
    std::vector<size_t> checkOffsets;   // file offsets of the check bytes
    bool checksOk = true;
};

// Walks the file one byte at a time with a running position, using literal offsets and sizes
// instead of the constants under test. Every read goes through at(), so a file that is too short
// throws and fails the test rather than reading past the end.
Decoded decode(const std::vector<uint8_t>& f)
{
    Decoded d{};
    for (int i = 0; i < 16; ++i)
        d.words[i] = f.at(2 * i) + 256u * f.at(2 * i + 1);
    // The high word counts units of 65536: 131072 bytes are stored as 2 and 0.
    const size_t size = d.words[4] * 65536u + d.words[5];
    size_t pos = 32;
    unsigned blockSum = 0;
    size_t inBlock = 0;
    for (size_t n = 1; n <= size; ++n) {
        const uint8_t b = f.at(pos++);
        d.payload.push_back(b);
        blockSum += b;
        ++inBlock;
        // Counts from 1, so `n == size` marks the last payload byte. The sum restarts after each
        // check byte, which makes every block stand alone.
        if (inBlock == 0x1FFFF || n == size) {
            d.checkOffsets.push_back(pos);
            if (f.at(pos++) != (blockSum & 0xFF))
                d.checksOk = false;
            blockSum = 0;
            inBlock = 0;
        }
    }
    // The length is tested from the decoder's side too: whatever the walk did not consume is
    // surplus.
    EXPECT_EQ(pos, f.size()) << "bytes after the last check byte";
    return d;
}

// Pseudo-random bytes from a fixed start value: the same length gives the same payload on each
// run, and a shorter payload is a prefix of a longer one.
std::vector<uint8_t> patternPayload(size_t n)
{
    std::vector<uint8_t> p(n);
    uint32_t s = 12345;
    for (auto& b : p) {
        s = s * 1103515245u + 12345u;
        // Taken from the middle of the state, because the lowest bits of such a generator repeat
        // after very few steps.
        b = static_cast<uint8_t>(s >> 16);
    }
    return p;
}

// Has the signature of FlashDataClock, so it can be passed to the writer as well as called
// directly. Its parts encode to the words 0x2018 and 0x1215.
FlashDataDate fixedDate()
{
    return {2018, 12, 15};
}

// The common starting point: file type 0 and version word 0x0100. Tests that need another type
// change only that field.
FlashDataInfo configInfo()
{
    FlashDataInfo info;
    info.fileType = FILE_TYPE_CONFIG;
    info.date = fixedDate();
    info.lutVersion = EncodeLutVersion(1, 0);
    return info;
}

class TempDir : public kxtest::ScratchFolder {
public:
    // Lets a test notice a temporary file left beside its target.
    size_t entries() const { return names().size(); }
};

std::vector<uint8_t> readAll(const std::filesystem::path& p)
{
    // Binary mode keeps the bytes as stored on hosts that translate line ends.
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FlashData, ContainerLayoutAcrossBlockBoundaries)
{
    struct Case {
        size_t size;
        size_t checkBytes;
    };
    // One byte below, exactly at and one byte above a full block, plus the two smallest sizes. The
    // empty payload is the case without a check byte.
    const Case cases[] = {{0, 0}, {1, 1}, {131070, 1}, {131071, 1}, {131072, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> payload = patternPayload(c.size);
        std::vector<uint8_t> file;
        // An empty vector's data() may be null, which is accepted together with size 0.
        ASSERT_TRUE(BuildFlashData(configInfo(), payload.data(), payload.size(), &file));
        ASSERT_EQ(file.size(), 32 + c.size + c.checkBytes);
        EXPECT_EQ(FlashDataFileSize(c.size), file.size());

        const Decoded d = decode(file);
        EXPECT_EQ(d.words[0], 0u);
        EXPECT_EQ(d.words[1], 32u);
        EXPECT_EQ(d.words[2], 0x2018u);
        EXPECT_EQ(d.words[3], 0x1215u);
        EXPECT_EQ(d.words[4], c.size >> 16);
        EXPECT_EQ(d.words[5], c.size & 0xFFFF);
        EXPECT_EQ(d.words[6], 0x0100u);
        unsigned sum = 0;
        for (int i = 0; i < 15; ++i) {
            // Words 7 to 14 are the reserved ones; configInfo leaves the first at 0 and the
            // builder sets no other.
            if (i >= 7) {
                EXPECT_EQ(d.words[i], 0u);
            }
            sum += d.words[i];
        }
        EXPECT_EQ(d.words[15], sum & 0xFFFF);
        EXPECT_EQ(d.payload, payload);
        EXPECT_TRUE(d.checksOk);
        // Has to stop the test on a mismatch, since the offsets are indexed just below.
        ASSERT_EQ(d.checkOffsets.size(), c.checkBytes);
        if (c.size == 131072) {
            // The first check byte sits right behind the header and a full block, at offset
            // 131103.
            EXPECT_EQ(d.checkOffsets[0], 32u + 131071u);
            EXPECT_EQ(file.back(), payload.back());   // the second sum covers one byte
        }

        // Starts with other content to show that the payload replaces what the buffer held instead
        // of being appended.
        std::vector<uint8_t> back{1, 2, 3};
        ASSERT_EQ(CheckFlashDataContainer(file.data(), file.size(), FILE_TYPE_CONFIG, &back), 0);
        EXPECT_EQ(back, payload);
    }
}

// The payload taken out within the buffer that holds the file: the same
// bytes as the copying check hands back, in the same storage, across every
// block layout; a refused file is left as it was.
TEST(FlashData, PayloadTakenInPlace)
{
    // The last size makes two full blocks and one of 5 bytes, so the payload moves down by 32, 33
    // and then 34 bytes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{131070}, size_t{131071}, size_t{131072}, size_t{2 * 131071 + 5}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> payload = patternPayload(size);
        std::vector<uint8_t> file;
        ASSERT_TRUE(BuildFlashData(configInfo(), payload.data(), payload.size(), &file));
        file.push_back(0xEE);   // bytes after the container are not payload
        std::vector<uint8_t> copied;
        ASSERT_EQ(CheckFlashDataContainer(file.data(), file.size(), FILE_TYPE_CONFIG, &copied), 0);
        ASSERT_EQ(copied, payload);

        std::vector<uint8_t> bytes = file;
        // Noted before the call: an unchanged address and capacity afterwards show that the
        // payload did not go through a new buffer.
        const uint8_t* const storage = bytes.data();
        const size_t capacity = bytes.capacity();
        ASSERT_EQ(TakeFlashDataPayload(&bytes, FILE_TYPE_CONFIG), 0);
        EXPECT_EQ(bytes, payload);
        EXPECT_EQ(bytes.data(), storage) << "no second buffer";
        EXPECT_EQ(bytes.capacity(), capacity);

        // Refusals: the codes of the copying check, and the file untouched.
        std::vector<uint8_t> damaged = file;
        // With a single block this index is its check byte; with more blocks it falls on a payload
        // byte of the last one. Either change breaks that block's sum. With no payload it hits the
        // surplus byte, which is not looked at, so the file is still accepted.
        damaged[32 + size] ^= 0x5A;         // the last check byte, or the trailing byte of an empty payload
        std::vector<uint8_t> otherType = file;
        // Turns the type word from 0x0000 into 0x8300.
        otherType[1] = 0x83;
        const struct {
            const char* what;
            std::vector<uint8_t> file;
            int code;
        } refused[] = {
            {"changed check byte", damaged, size > 0 ? FLASHDATA_BAD_CHECK_BYTE : FLASHDATA_OK},
            {"another file type", otherType, FLASHDATA_BAD_HEADER},
            {"one byte short", std::vector<uint8_t>(file.begin(), file.end() - 2), FLASHDATA_TRUNCATED},
            {"header cut", std::vector<uint8_t>(file.begin(), file.begin() + 31), FLASHDATA_TRUNCATED},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.what);
            // Both functions must agree on the code, and a null output asks the copying one for
            // the check alone.
            EXPECT_EQ(CheckFlashDataContainer(r.file.data(), r.file.size(), FILE_TYPE_CONFIG, nullptr), r.code);
            std::vector<uint8_t> held = r.file;
            EXPECT_EQ(TakeFlashDataPayload(&held, FILE_TYPE_CONFIG), r.code);
            // The accepted case is left out because there the buffer is rewritten: the surplus
            // byte goes and an empty payload remains.
            if (r.code != FLASHDATA_OK) {
                EXPECT_EQ(held, r.file);
            }
        }
    }
    EXPECT_EQ(TakeFlashDataPayload(nullptr, FILE_TYPE_CONFIG), FLASHDATA_TRUNCATED);
}

TEST(FlashData, HeaderSumExample)
{
    FlashDataInfo info = configInfo();
    info.fileType = FILE_TYPE_CALIBINFO_830;
    const KxFlashDataHeader h = MakeFlashDataHeader(info, 4172);
    // 0x8304 + 0x0020 + 0x2018 + 0x1215 + 0x0000 + 0x104C + 0x0100 = 0xC69D, with the reserved
    // words adding nothing. 4172 is 0x104C.
    EXPECT_EQ(h.headerSum, 0xC69D);
    EXPECT_EQ(h.payloadSizeHigh, 0);
    EXPECT_EQ(h.payloadSizeLow, 0x104C);
}

TEST(FlashData, DateAndVersionWords)
{
    EXPECT_EQ(EncodeBcdYear(2018), 0x2018);
    EXPECT_EQ(EncodeBcdYear(0), 0);
    // Five digits do not fit the word, so the year becomes 0 rather than losing a digit.
    EXPECT_EQ(EncodeBcdYear(10000), 0);
    EXPECT_EQ(EncodeBcdMonthDay(12, 15), 0x1215);
    EXPECT_EQ(EncodeBcdMonthDay(1, 9), 0x0109);
    EXPECT_EQ(EncodeBcdMonthDay(0, 0), 0);
    EXPECT_EQ(EncodeLutVersion(1, 0), 0x0100);
    EXPECT_EQ(EncodeLutVersion(12, 34), 0x1234);
    EXPECT_EQ(EncodeLutVersion(0, 0), 0);
    EXPECT_EQ(EncodeLutVersion(99, 99), 0x9999);
    // Parts above 99 follow the same formula, cut to 16 bits.
    EXPECT_EQ(EncodeLutVersion(100, 0), 0xA000);
    // 1000 / 10 is 100, so the major part is 0x64000, cut to 0x4000, and the minor part is 0x640:
    // together 0x4640.
    EXPECT_EQ(EncodeLutVersion(1000, 1000), static_cast<uint16_t>((100u << 12) | (100u << 4)));
}

TEST(FlashData, PayloadsBeyondTheSizeWordsAreRefused)
{
    const uint8_t byte = 0;
    std::vector<uint8_t> file{9};
    // Where size_t has 32 bits, the cast would turn this size into 0, a valid empty payload.
    if (sizeof(size_t) > 4) {
        // Only one byte really exists behind the pointer, so the size has to be refused before
        // anything is read.
        EXPECT_FALSE(BuildFlashData(configInfo(), &byte, static_cast<size_t>(0x100000000ull), &file));
    }
    EXPECT_FALSE(BuildFlashData(configInfo(), nullptr, 1, &file));
    // The marker is still there, so neither refusal touched the output.
    EXPECT_EQ(file, std::vector<uint8_t>{9});
    // A null payload is an error only when bytes are expected; with size 0 it gives a bare header.
    EXPECT_TRUE(BuildFlashData(configInfo(), nullptr, 0, &file));
    EXPECT_EQ(file.size(), 32u);
}

// Why a container is not built, for the writer to say: a payload past what
// the size words state, missing bytes or a missing buffer, or no memory.
TEST(FlashData, SaysWhyAContainerIsNotBuilt)
{
    const uint8_t byte = 0;
    std::vector<uint8_t> file{9};
    // Reset to a value the builder never sets before each call, so a call that forgot to report
    // would show.
    int error = -1;
    if (sizeof(size_t) > 4) {
        EXPECT_FALSE(BuildFlashData(configInfo(), &byte, static_cast<size_t>(FLASHDATA_MAX_PAYLOAD_BYTES + 1),
                                    &file, &error));
        EXPECT_EQ(error, EFBIG);
        // Too large is said before the missing bytes are.
        error = -1;
        EXPECT_FALSE(BuildFlashData(configInfo(), nullptr, static_cast<size_t>(FLASHDATA_MAX_PAYLOAD_BYTES + 1),
                                    &file, &error));
        EXPECT_EQ(error, EFBIG);
        // The largest payload the words state passes the size check: its
        // missing bytes are what stops it.
        error = -1;
        EXPECT_FALSE(BuildFlashData(configInfo(), nullptr, static_cast<size_t>(FLASHDATA_MAX_PAYLOAD_BYTES), &file,
                                    &error));
        EXPECT_EQ(error, EINVAL);
    }
    error = -1;
    EXPECT_FALSE(BuildFlashData(configInfo(), nullptr, 1, &file, &error));
    EXPECT_EQ(error, EINVAL);
    error = -1;
    EXPECT_FALSE(BuildFlashData(configInfo(), &byte, 1, nullptr, &error));
    EXPECT_EQ(error, EINVAL);
    // None of the refusals above wrote to the buffer.
    EXPECT_EQ(file, std::vector<uint8_t>{9});
    error = -1;
    // Success has to overwrite the marker with 0, so a caller need not clear the variable first.
    EXPECT_TRUE(BuildFlashData(configInfo(), &byte, 1, &file, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(FLASHDATA_MAX_PAYLOAD_BYTES, (uint64_t{1} << 32) - 1) << "two 16-bit size words";
}

TEST(FlashData, EveryFlippedByteIsNoticedExceptDateVersionAndSum)
{
    const std::vector<uint8_t> payload = patternPayload(300);
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildFlashData(configInfo(), payload.data(), payload.size(), &file));
    // Covers 300 payload bytes and their single check byte at offset 332.
    for (size_t i = 32; i < file.size(); ++i) {
        std::vector<uint8_t> bad = file;
        // Flipping bits in one byte changes it by less than 256 and never by 0, so the 8-bit sum
        // cannot match again. Two changes that cancel out would go unnoticed.
        bad[i] ^= 0x5A;
        std::vector<uint8_t> out{7};
        ASSERT_EQ(CheckFlashDataContainer(bad.data(), bad.size(), FILE_TYPE_CONFIG, &out), -11) << i;
        EXPECT_EQ(out, std::vector<uint8_t>{7}) << "nothing handed back";
    }
    // Date, version, reserved words and header sum are not looked at.
    for (size_t i : {4u, 5u, 6u, 7u, 12u, 13u, 14u, 28u, 30u, 31u}) {
        std::vector<uint8_t> odd = file;
        // The header sum no longer fits the words after any of these changes, yet the container is
        // accepted.
        odd[i] ^= 0xFF;
        EXPECT_EQ(CheckFlashDataContainer(odd.data(), odd.size(), FILE_TYPE_CONFIG, nullptr), 0) << i;
    }
}

TEST(FlashData, HeaderAndLengthRefusals)
{
    const std::vector<uint8_t> payload = patternPayload(131072);
    std::vector<uint8_t> file;
    ASSERT_TRUE(BuildFlashData(configInfo(), payload.data(), payload.size(), &file));

    std::vector<uint8_t> appConfig = file;
    // Together these bytes make the type word 0x8305: a known type, but not the one asked for.
    appConfig[0] = 0x05;
    appConfig[1] = 0x83;
    EXPECT_EQ(CheckFlashDataContainer(appConfig.data(), appConfig.size(), FILE_TYPE_CONFIG, nullptr), -5);
    std::vector<uint8_t> header16 = file;
    header16[2] = 16;
    EXPECT_EQ(CheckFlashDataContainer(header16.data(), header16.size(), FILE_TYPE_CONFIG, nullptr), -5);

    // One byte short, at every interesting length, is refused as truncated.
    for (size_t len : {size_t{0}, size_t{31}, size_t{32}, file.size() - 1, file.size() - 2, size_t{32 + 131071}}) {
        // 0 and 31 cut the header, 32 leaves no payload, and 32 + 131071 ends just before the
        // first check byte.
        EXPECT_EQ(CheckFlashDataContainer(file.data(), len, FILE_TYPE_CONFIG, nullptr), -12) << len;
    }
    EXPECT_EQ(CheckFlashDataContainer(nullptr, 100, FILE_TYPE_CONFIG, nullptr), -12);

    // A header that claims 4 GiB in a 40-byte file is refused before any allocation.
    std::vector<uint8_t> huge(file.begin(), file.begin() + 40);
    // Bytes 8 to 11 are the two size words. All ones declare 4294967295 payload bytes, which with
    // header and 32769 check bytes needs a file of 4295000096 bytes.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
    EXPECT_EQ(CheckFlashDataContainer(huge.data(), huge.size(), FILE_TYPE_CONFIG, nullptr), -12);

    // Trailing bytes after the last check byte are tolerated.
    file.push_back(0xEE);
    EXPECT_EQ(CheckFlashDataContainer(file.data(), file.size(), FILE_TYPE_CONFIG, nullptr), 0);
}

TEST(FlashData, WriterWritesWholeFileAndReplacesAtomically)
{
    TempDir dir;
    const auto target = dir / "CalibInfo.bin";
    const std::vector<uint8_t> payload = patternPayload(548);
    // Goes through the overload that takes version parts and a clock; the fixed clock makes the
    // file comparable byte for byte with one built from `info` below.
    ASSERT_TRUE(WriteFlashDataFile(target.string(), payload.data(), payload.size(), FILE_TYPE_APPCONFIG_830, 1, 0,
                                   fixedDate));
    std::vector<uint8_t> expected;
    FlashDataInfo info = configInfo();
    info.fileType = FILE_TYPE_APPCONFIG_830;
    ASSERT_TRUE(BuildFlashData(info, payload.data(), payload.size(), &expected));
    EXPECT_EQ(readAll(target), expected);
    // 32 header bytes, 548 payload bytes and one check byte.
    EXPECT_EQ(readAll(target).size(), 581u);

    // Overwriting replaces the old file and leaves no temporary behind.
    const std::vector<uint8_t> second = patternPayload(10);
    ASSERT_TRUE(WriteFlashDataFile(target.string(), second.data(), second.size(), info));
    // The second file is much shorter than the first, so any remainder of the old 581 bytes would
    // show in the size.
    EXPECT_EQ(readAll(target).size(), 32u + 10u + 1u);
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(FlashData, WriterReportsFailureAndKeepsTheOldFile)
{
    TempDir dir;
    const auto target = dir / "keep.bin";
    const std::vector<uint8_t> payload = patternPayload(20);
    ASSERT_TRUE(WriteFlashDataFile(target.string(), payload.data(), payload.size(), configInfo()));
    // The reference for the end of the test: each failing call must leave this file as it is.
    const std::vector<uint8_t> before = readAll(target);

    // A folder that does not exist, and a target that is a folder.
    EXPECT_FALSE(WriteFlashDataFile((dir / "missing/x.bin").string(), payload.data(), payload.size(), configInfo()));
    std::filesystem::create_directories(dir / "sub");
    EXPECT_FALSE(WriteFlashDataFile((dir / "sub").string(), payload.data(), payload.size(), configInfo()));
    EXPECT_FALSE(WriteFlashDataFile("", payload.data(), payload.size(), configInfo()));
    // Refused while the container is being built, before the existing target is touched.
    EXPECT_FALSE(WriteFlashDataFile(target.string(), nullptr, 5, configInfo()));
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(dir.entries(), 2u);   // keep.bin and sub, no temporaries
}

TEST(FlashData, LocalDateIsPlausible)
{
    // The real clock can only be held to ranges. A failed lookup returns zeros and so fails here.
    const FlashDataDate d = LocalFlashDataDate();
    EXPECT_GE(d.year, 2000);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_GE(d.day, 1);
    EXPECT_LE(d.day, 31);
}

TEST(FlashData, RecordWalk)
{
    std::vector<uint8_t> records;
    const uint8_t three[3] = {1, 2, 3};
    AppendTlvRecord(&records, 10, three, 3);
    AppendTlvRecord(&records, 0xFFFFFFFFu, nullptr, 0);
    // 8 + 3 bytes for the first record and a head of 8 for the second, which has no data.
    ASSERT_EQ(records.size(), 19u);
    EXPECT_EQ(records[0], 10);
    EXPECT_EQ(records[4], 3);
    // The second record starts at offset 11, with no padding after the three data bytes.
    EXPECT_EQ(records[11], 0xFF);

    uint64_t offset = 0;
    KxTlvRecord r;
    ASSERT_EQ(NextTlvRecord(records.data(), records.size(), &offset, &r), 1);
    EXPECT_EQ(r.type, 10u);
    EXPECT_EQ(r.length, 3u);
    // Points into the vector, directly behind the first head.
    EXPECT_EQ(r.data, records.data() + 8);
    EXPECT_EQ(offset, 11u);
    ASSERT_EQ(NextTlvRecord(records.data(), records.size(), &offset, &r), 1);
    EXPECT_EQ(r.type, 0xFFFFFFFFu);
    // The offset is now 19, the size of the buffer, which is the regular end and not an error.
    EXPECT_EQ(NextTlvRecord(records.data(), records.size(), &offset, &r), 0);

    // Every cut through the records is noticed, never read past.
    for (size_t cut = 1; cut < records.size(); ++cut) {
        // This cut ends between the records, so the walk would finish with 0.
        if (cut == 11)
            continue;   // a whole first record
        uint64_t at = 0;
        int step;
        // Steps over whole records until the walk ends or fails. Cuts below 11 fail on the first
        // record, later ones on the second.
        while ((step = NextTlvRecord(records.data(), cut, &at, &r)) == 1) {
        }
        EXPECT_EQ(step, -1) << cut;
    }
    // Lengths up to 2^32 - 1 do not wrap.
    std::vector<uint8_t> huge = {1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF, 0};
    uint64_t at = 0;
    // The length 0xFFFFFFF8 plus the 8-byte head is exactly 2^32, which 32-bit arithmetic would
    // take for 0.
    EXPECT_EQ(NextTlvRecord(huge.data(), huge.size(), &at, &r), -1);
    // A refused record leaves the offset where it was, so the caller can tell where the walk
    // stopped.
    EXPECT_EQ(at, 0u);
}
