/*
 * Turns a payload into a checked container and back, and walks and builds the type-length-data
 * records a payload can hold. Writing runs from date and version encoding through
 * MakeFlashDataHeader to BuildFlashData, whose bytes WriteFlashDataFile hands to replaceFile.
 * Reading goes through one read-only check, after which the payload is either copied to a new
 * buffer or moved down inside the same one. Both directions rely on FlashDataFileSize for the
 * length and on the same block split, so a change to one side must be made on the other. The
 * functions share no state.
 */
#include "flash_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "file_io.h"
#include "little_endian.h"

namespace {

// Packs a number from 0 to 99 as two decimal digits, one per four bits: 18 gives 1 << 4 | 8 =
// 0x18. The callers keep `v` in that range.
uint16_t bcd2(int v)
{
    return static_cast<uint16_t>(((v / 10) << 4) | (v % 10));
}

}  // namespace

int NextTlvRecord(const uint8_t* data, size_t size, uint64_t* offset, KxTlvRecord* record)
{
    // An offset already past the end is refused here, as the subtraction below is unsigned and
    // would wrap to a huge remainder.
    if (!offset || !record || *offset > size)
        return -1;
    if (*offset == size)
        return 0;
    const uint64_t left = size - *offset;
    if (left < TLV_HEAD_BYTES || !data)
        return -1;
    const uint8_t* head = data + *offset;
    const uint32_t type = kxp::readLe32(head);
    const uint32_t length = kxp::readLe32(head + 4);
    // Comparing with what is left after the head, known to be at least 8 bytes, avoids adding to
    // `length`: 0xFFFFFFF8 + 8 would be 0 in 32 bits and pass.
    if (length > left - TLV_HEAD_BYTES)
        return -1;
    record->type = type;
    record->length = length;
    // No bytes are copied, so the record is valid only as long as the caller's buffer stays in
    // place.
    record->data = head + TLV_HEAD_BYTES;
    *offset += TLV_HEAD_BYTES + static_cast<uint64_t>(length);
    return 1;
}

void AppendTlvRecord(std::vector<uint8_t>* out, uint32_t type, const uint8_t* data, uint32_t length)
{
    if (!out)
        return;
    uint8_t head[TLV_HEAD_BYTES];
    kxp::writeLe32(head, type);
    kxp::writeLe32(head + 4, length);
    out->insert(out->end(), head, head + TLV_HEAD_BYTES);
    if (length > 0 && data)
        out->insert(out->end(), data, data + length);
}

FlashDataDate LocalFlashDataDate()
{
    FlashDataDate date;
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return date;
    // localtime_r fills a struct of the caller's, where localtime would share one static result
    // between threads.
    std::tm local{};
    if (!localtime_r(&now, &local))
        return date;
    // tm_year counts from 1900 and tm_mon from 0, so December 2018 arrives as 118 and 11.
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    return date;
}

uint16_t EncodeBcdYear(int year)
{
    if (year < 0 || year > 9999)
        return 0;
    // Each half holds two digits: 2018 splits into 20 and 18, giving 0x20 << 8 | 0x18 = 0x2018.
    return static_cast<uint16_t>((bcd2(year / 100) << 8) | bcd2(year % 100));
}

uint16_t EncodeBcdMonthDay(int month, int day)
{
    // Month and day are judged separately, so month 13 with day 5 still gives 0x0005.
    const uint16_t m = (month >= 1 && month <= 12) ? bcd2(month) : 0;
    const uint16_t d = (day >= 1 && day <= 31) ? bcd2(day) : 0;
    return static_cast<uint16_t>((m << 8) | d);
}

uint16_t EncodeLutVersion(uint32_t major, uint32_t minor)
{
    const uint32_t word = ((major / 10) << 12) | ((major % 10) << 8) | ((minor / 10) << 4) | (minor % 10);
    return static_cast<uint16_t>(word & 0xFFFFu);
}

KxFlashDataHeader MakeFlashDataHeader(const FlashDataInfo& info, uint32_t payloadSize)
{
    KxFlashDataHeader h;
    h.fileType = info.fileType;
    h.headerSize = FLASHDATA_HEADER_SIZE;
    h.buildYear = EncodeBcdYear(info.date.year);
    h.buildMonthDay = EncodeBcdMonthDay(info.date.month, info.date.day);
    h.payloadSizeHigh = static_cast<uint16_t>(payloadSize >> 16);
    h.payloadSizeLow = static_cast<uint16_t>(payloadSize & 0xFFFFu);
    h.lutVersion = info.lutVersion;
    h.reserved[0] = info.firstReserved;
    // Added up in 32 bits, where fifteen 16-bit words cannot overflow, and cut to 16 bits at the
    // end. `headerSum` itself stays out of the sum.
    uint32_t sum = h.fileType + h.headerSize + h.buildYear + h.buildMonthDay + h.payloadSizeHigh +
                   h.payloadSizeLow + h.lutVersion;
    for (uint16_t r : h.reserved)
        sum += r;
    h.headerSum = static_cast<uint16_t>(sum & 0xFFFFu);
    return h;
}

uint64_t FlashDataFileSize(uint64_t payloadSize)
{
    // Adding the block size less one before dividing rounds up: 0 bytes need no check byte, 131071
    // need one and 131072 need two.
    return FLASHDATA_HEADER_SIZE + payloadSize + (payloadSize + FLASHDATA_BLOCK_SIZE - 1) / FLASHDATA_BLOCK_SIZE;
}

bool ReadFlashDataHeader(const uint8_t* file, size_t fileSize, KxFlashDataHeader* header)
{
    // The only test made here; the words are handed over as they stand, and judging them is left
    // to checkContainer.
    if (!file || !header || fileSize < FLASHDATA_HEADER_SIZE)
        return false;
    header->fileType = kxp::readLe16(file + 0);
    header->headerSize = kxp::readLe16(file + 2);
    header->buildYear = kxp::readLe16(file + 4);
    header->buildMonthDay = kxp::readLe16(file + 6);
    header->payloadSizeHigh = kxp::readLe16(file + 8);
    header->payloadSizeLow = kxp::readLe16(file + 10);
    header->lutVersion = kxp::readLe16(file + 12);
    for (int i = 0; i < 8; ++i)
        header->reserved[i] = kxp::readLe16(file + 14 + 2 * i);
    header->headerSum = kxp::readLe16(file + 30);
    return true;
}

bool BuildFlashData(const FlashDataInfo& info, const uint8_t* payload, size_t payloadSize,
                    std::vector<uint8_t>* file, int* error)
{
    int ignored = 0;
    // Lets the code below set a reason whether or not the caller asked for one.
    int& why = error ? *error : ignored;
    why = 0;
    // Tested first, because the size is later narrowed to 32 bits for the header, which loses
    // nothing only within this limit.
    if (static_cast<uint64_t>(payloadSize) > FLASHDATA_MAX_PAYLOAD_BYTES)
        why = EFBIG;
    else if (!file || (payloadSize > 0 && !payload))
        why = EINVAL;
    if (why != 0)
        return false;
    const KxFlashDataHeader h = MakeFlashDataHeader(info, static_cast<uint32_t>(payloadSize));
    std::vector<uint8_t> out;
    try {
        // The exact length is reserved up front, so the writes through `p` below need no bounds
        // check of their own.
        out.resize(static_cast<size_t>(FlashDataFileSize(payloadSize)));
    } catch (const std::exception&) {
        why = ENOMEM;
        return false;
    }
    uint8_t* p = out.data();
    const uint16_t words[16] = {h.fileType, h.headerSize, h.buildYear, h.buildMonthDay,
                                h.payloadSizeHigh, h.payloadSizeLow, h.lutVersion,
                                h.reserved[0], h.reserved[1], h.reserved[2], h.reserved[3],
                                h.reserved[4], h.reserved[5], h.reserved[6], h.reserved[7],
                                h.headerSum};
    for (int i = 0; i < 16; ++i)
        kxp::writeLe16(p + 2 * i, words[i]);
    p += FLASHDATA_HEADER_SIZE;

    uint8_t sum = 0;
    for (size_t i = 0; i < payloadSize; ++i) {
        *p++ = payload[i];
        sum = static_cast<uint8_t>(sum + payload[i]);
        // A block closes when it is full or the payload ends. A payload of exactly 131071 bytes
        // meets both conditions at once and still gets one check byte; an empty one never enters
        // the loop and gets none.
        if ((i + 1) % FLASHDATA_BLOCK_SIZE == 0 || i + 1 == payloadSize) {
            *p++ = sum;
            sum = 0;
        }
    }
    // Swapped in only once complete, so a failed build leaves the caller's buffer unchanged.
    file->swap(out);
    return true;
}

bool WriteFlashDataFile(const std::string& path, const uint8_t* payload, size_t payloadSize,
                        const FlashDataInfo& info)
{
    if (path.empty())
        return false;
    std::vector<uint8_t> bytes;
    if (!BuildFlashData(info, payload, payloadSize, &bytes))
        return false;
    return kxp::replaceFile(path, bytes) == 0;
}

bool WriteFlashDataFile(const std::string& path, const uint8_t* payload, size_t payloadSize,
                        uint16_t fileType, uint32_t lutMajor, uint32_t lutMinor, FlashDataClock clock)
{
    FlashDataInfo info;
    info.fileType = fileType;
    // A null clock gives a date of zeros, which the header then carries as zero words.
    info.date = clock ? clock() : FlashDataDate{};
    info.lutVersion = EncodeLutVersion(lutMajor, lutMinor);
    return WriteFlashDataFile(path, payload, payloadSize, info);
}

uint64_t FlashDataPayloadSize(const KxFlashDataHeader& header)
{
    return (static_cast<uint64_t>(header.payloadSizeHigh) << 16) | header.payloadSizeLow;
}

namespace {

// Checks the header and every check byte of a container held in memory,
// reading only; the payload's size on success.
int checkContainer(const uint8_t* file, size_t fileSize, uint16_t fileType, uint64_t* payloadSize)
{
    KxFlashDataHeader h;
    if (!ReadFlashDataHeader(file, fileSize, &h))
        return FLASHDATA_TRUNCATED;
    if (h.fileType != fileType || h.headerSize != FLASHDATA_HEADER_SIZE)
        return FLASHDATA_BAD_HEADER;
    const uint64_t size = FlashDataPayloadSize(h);
    // Must come before the loop below, which reads up to the last check byte on the strength of
    // this test. Bytes beyond the container are allowed.
    if (FlashDataFileSize(size) > fileSize)
        return FLASHDATA_TRUNCATED;
    const uint8_t* p = file + FLASHDATA_HEADER_SIZE;
    for (uint64_t done = 0; done < size;) {
        const uint64_t block = std::min<uint64_t>(FLASHDATA_BLOCK_SIZE, size - done);
        uint8_t sum = 0;
        for (uint64_t i = 0; i < block; ++i)
            sum = static_cast<uint8_t>(sum + p[i]);
        // The check byte follows its block directly, so for a last block of 5 bytes it is p[5].
        if (p[block] != sum)
            return FLASHDATA_BAD_CHECK_BYTE;
        p += block + 1;
        done += block;
    }
    *payloadSize = size;
    return FLASHDATA_OK;
}

// Copies the payload of a checked container to `out`, leaving out the check
// bytes; `out` may lie within the file below the payload (the copy runs
// forward, block by block).
void copyPayload(const uint8_t* file, uint64_t size, uint8_t* out)
{
    const uint8_t* p = file + FLASHDATA_HEADER_SIZE;
    for (uint64_t done = 0; done < size;) {
        const uint64_t block = std::min<uint64_t>(FLASHDATA_BLOCK_SIZE, size - done);
        // In place, the target lies at least 32 bytes below the source but can overlap it within a
        // block, hence memmove. The second block, for example, moves from offset 131104 to 131071,
        // and no write reaches bytes still to be read.
        std::memmove(out + done, p, static_cast<size_t>(block));
        p += block + 1;
        done += block;
    }
}

}  // namespace

int CheckFlashDataContainer(const uint8_t* file, size_t fileSize, uint16_t fileType,
                            std::vector<uint8_t>* payload)
{
    uint64_t size = 0;
    const int rc = checkContainer(file, fileSize, fileType, &size);
    if (rc != FLASHDATA_OK)
        return rc;
    // Without an output buffer the call is a pure check.
    if (!payload)
        return FLASHDATA_OK;
    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return FLASHDATA_NO_MEMORY;
    }
    copyPayload(file, size, out.data());
    payload->swap(out);
    return FLASHDATA_OK;
}

int TakeFlashDataPayload(std::vector<uint8_t>* bytes, uint16_t fileType)
{
    if (!bytes)
        return FLASHDATA_TRUNCATED;
    uint64_t size = 0;
    // The whole container is checked before the first byte moves, since moving overwrites the
    // header and check bytes and could not be undone on a refusal.
    const int rc = checkContainer(bytes->data(), bytes->size(), fileType, &size);
    if (rc != FLASHDATA_OK)
        return rc;
    copyPayload(bytes->data(), size, bytes->data());
    // Shrinking keeps the storage: nothing is allocated or copied again.
    bytes->resize(static_cast<size_t>(size));
    return FLASHDATA_OK;
}
