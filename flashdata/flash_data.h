/*
 * flash_data.h - the FlashData container that wraps every data file exchanged
 * with the display unit: a 32-byte header of sixteen little-endian 16-bit
 * words, then the payload with a check byte after every 131071 payload bytes
 * and after the last one.
 *
 * Shared by the calibration tool and the view configuration maker; standard
 * library only.
 */
#ifndef KX_FLASH_DATA_H
#define KX_FLASH_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* File-type identifiers (header word 0): model family in the high byte, kind
 * of file in the low byte. */
enum : uint16_t {
    FILE_TYPE_CONFIG = 0x0000,
    FILE_TYPE_CAMINFO_610 = 0x3205,
    FILE_TYPE_CARIMG_610 = 0x3207,
    FILE_TYPE_STATICPG_610 = 0x3209,
    FILE_TYPE_DYNAMICPG_610 = 0x320A,
    FILE_TYPE_CALIBINFO_800 = 0x8004,
    FILE_TYPE_CARIMG_800 = 0x8006,
    FILE_TYPE_OVLIMG_800 = 0x800B,
    FILE_TYPE_CALIBINFO_830 = 0x8304,
    FILE_TYPE_APPCONFIG_830 = 0x8305,
    FILE_TYPE_CARIMG_830 = 0x8306,
    FILE_TYPE_OVLIMG_830 = 0x830B,
    FILE_TYPE_CALIBINFO_840 = 0x8404,
    FILE_TYPE_CARIMG_840 = 0x8406,
    FILE_TYPE_OVLIMG_840 = 0x8410
};

/* Payload bytes covered by one check byte (0x1FFFF, not 0x20000). */
constexpr uint32_t FLASHDATA_BLOCK_SIZE = 131071;
constexpr uint32_t FLASHDATA_HEADER_SIZE = 32;

/* Results of the container check. */
enum : int {
    FLASHDATA_OK = 0,
    FLASHDATA_NO_MEMORY = -2,
    FLASHDATA_BAD_HEADER = -5,      /* wrong file type or header size */
    FLASHDATA_BAD_CHECK_BYTE = -11,
    FLASHDATA_TRUNCATED = -12       /* shorter than header + payload + check bytes */
};

/* The header words, in file order. */
struct KxFlashDataHeader {
    uint16_t fileType = 0;
    uint16_t headerSize = FLASHDATA_HEADER_SIZE;
    uint16_t buildYear = 0;         /* four BCD digits */
    uint16_t buildMonthDay = 0;     /* BCD month in the high byte, BCD day in the low byte */
    uint16_t payloadSizeHigh = 0;
    uint16_t payloadSizeLow = 0;
    uint16_t lutVersion = 0;        /* BCD major in the high byte, BCD minor in the low byte */
    uint16_t reserved[8] = {};
    uint16_t headerSum = 0;         /* sum of words 0 to 14, modulo 65536 */
};

/* One element of a payload: u32 type, u32 length, then length data bytes. */
struct KxTlvRecord {
    uint32_t type = 0;
    uint32_t length = 0;
    const uint8_t* data = nullptr;  /* points into the payload */
};

/* Bytes of a record's head (type and length) before its data. */
constexpr uint32_t TLV_HEAD_BYTES = 8;

/* Reads the record at *offset of `size` bytes of records. Returns 1 and
 * moves *offset past the record when one lies wholly inside, 0 at the end
 * (*offset == size), -1 when the head or the data would reach past the end
 * (nothing read; checked in 64-bit arithmetic). */
int NextTlvRecord(const uint8_t* data, size_t size, uint64_t* offset, KxTlvRecord* record);

/* Appends one record (head and data) to `out`. */
void AppendTlvRecord(std::vector<uint8_t>* out, uint32_t type, const uint8_t* data, uint32_t length);

/* A calendar date; a part that is not known is 0 and is written as 0. */
struct FlashDataDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

/* The clock the writers take their date from; tests put a fixed one in. */
using FlashDataClock = FlashDataDate (*)();

/* Today's date from the local time zone (parts 0 when it cannot be had). */
FlashDataDate LocalFlashDataDate();

uint16_t EncodeBcdYear(int year);               /* 0 outside 0..9999 */
uint16_t EncodeBcdMonthDay(int month, int day); /* a half is 0 when its part is outside 1..12 / 1..31 */
/* (major / 10) << 12 | (major % 10) << 8 | (minor / 10) << 4 | minor % 10, cut to
 * 16 bits; parts from 0 to 99 give two BCD digits each. */
uint16_t EncodeLutVersion(uint32_t major, uint32_t minor);

/* Everything the header needs besides the payload size. */
struct FlashDataInfo {
    uint16_t fileType = FILE_TYPE_CONFIG;
    FlashDataDate date;
    uint16_t lutVersion = 0x0100;   /* see EncodeLutVersion */
    uint16_t firstReserved = 0;     /* word 7; the view configuration maker may set it */
};

/* Fills a header for a payload of `payloadSize` bytes, header sum included. */
KxFlashDataHeader MakeFlashDataHeader(const FlashDataInfo& info, uint32_t payloadSize);

/* Length of the whole container for a payload of `payloadSize` bytes:
 * 32 + size + ceil(size / 131071). */
uint64_t FlashDataFileSize(uint64_t payloadSize);

/* The most payload bytes a container holds: what its two 16-bit size words
 * can state. */
constexpr uint64_t FLASHDATA_MAX_PAYLOAD_BYTES = 0xFFFFFFFFu;

/* The complete container bytes. False when the payload is larger than
 * FLASHDATA_MAX_PAYLOAD_BYTES, bytes or `file` are missing, or memory runs
 * out; `error`, when given, is then set to why (EFBIG, EINVAL, ENOMEM), and
 * to 0 on success. */
bool BuildFlashData(const FlashDataInfo& info, const uint8_t* payload, size_t payloadSize,
                    std::vector<uint8_t>* file, int* error = nullptr);

/* Writes one container to `path`: the whole file is built in memory, written
 * to a new temporary file in the same folder, flushed and renamed over the
 * target, so an existing file is either replaced whole or left as it was.
 * Returns false (and leaves no temporary file) when any step fails. */
bool WriteFlashDataFile(const std::string& path, const uint8_t* payload, size_t payloadSize,
                        const FlashDataInfo& info);

/* The same with the data version as (major, minor) and the date from `clock`. */
bool WriteFlashDataFile(const std::string& path, const uint8_t* payload, size_t payloadSize,
                        uint16_t fileType, uint32_t lutMajor, uint32_t lutMinor,
                        FlashDataClock clock = LocalFlashDataDate);

/* Reads the header words of a container held in memory; false when fewer
 * than 32 bytes are given. */
bool ReadFlashDataHeader(const uint8_t* file, size_t fileSize, KxFlashDataHeader* header);

/* The payload size a header declares (its two size words). */
uint64_t FlashDataPayloadSize(const KxFlashDataHeader& header);

/*
 * Checks a whole container held in memory and copies its payload out.
 * The file type must be `fileType` and the header size 32, else
 * FLASHDATA_BAD_HEADER; a file shorter than its header's payload and check
 * bytes require gives FLASHDATA_TRUNCATED before anything is allocated; a
 * check byte that does not match gives FLASHDATA_BAD_CHECK_BYTE. The date,
 * the data version and the header sum are not checked. `payload` is only
 * written on success.
 */
int CheckFlashDataContainer(const uint8_t* file, size_t fileSize, uint16_t fileType,
                            std::vector<uint8_t>* payload);

/*
 * The same check of a whole container held in `bytes`, whose payload then
 * takes the place of the file in the same buffer: the check bytes are taken
 * out by moving the payload down, and nothing is allocated, so a file is
 * held only once. Same codes; a refused file is left as it was.
 */
int TakeFlashDataPayload(std::vector<uint8_t>* bytes, uint16_t fileType);

#endif
