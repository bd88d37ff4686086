// The display unit's view configuration (AppConfigRecord) and its two file
// forms: the AppConfig TLV file (14 elements, 544 bytes) and the payload of
// the AppConfig bin file (the same elements and an end marker, 548 bytes).
#ifndef PLANSMITH_APP_CONFIG_H
#define PLANSMITH_APP_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plansmith {

enum : uint32_t {
    APP_VIEW_COUNT = 0x10,
    APP_MAIN_VIEW_IDS = 0x11,
    APP_SUB_VIEW_IDS = 0x12,
    APP_GENERAL = 0x13,
    APP_TRIGGER = 0x14,
    APP_BLOCK_15 = 0x15,
    APP_BLOCK_16 = 0x16,
    APP_BLOCK_17 = 0x17,
    APP_BLOCK_18 = 0x18,
    APP_BLOCK_19 = 0x19,
    APP_BLOCK_1A = 0x1A,
    APP_BLOCK_1B = 0x1B,
    APP_IDENTIFIERS = 0x1C,
    APP_SCENARIO = 0x1D,
};

constexpr uint32_t APP_END_MARKER = 0x00008305;
constexpr uint16_t FILE_TYPE_APPCONFIG_830 = 0x8305;

constexpr int kViewSlots = 16;  // entries of each view id list

// The header before each element's data: the u32 type and the u32 length.
struct TlvHeader {
    uint32_t type;
    uint32_t length;
};
constexpr size_t kTlvHeaderSize = 8;

// The elements of the TLV file in file order, as the writer lays them out
// and the reader expects them: the one statement of the layout.
inline constexpr TlvHeader kAppConfigElements[] = {
    {APP_VIEW_COUNT, 20}, {APP_GENERAL, 20},     {APP_TRIGGER, 40},     {APP_BLOCK_15, 16},
    {APP_BLOCK_16, 24},   {APP_BLOCK_17, 56},    {APP_BLOCK_18, 20},    {APP_BLOCK_19, 20},
    {APP_BLOCK_1A, 32},   {APP_BLOCK_1B, 32},    {APP_IDENTIFIERS, 16}, {APP_MAIN_VIEW_IDS, 64},
    {APP_SUB_VIEW_IDS, 64}, {APP_SCENARIO, 8},
};

constexpr size_t appConfigTlvSizeOfLayout()
{
    size_t size = 0;
    for (const TlvHeader& element : kAppConfigElements)
        size += kTlvHeaderSize + element.length;
    return size;
}
constexpr size_t kAppConfigTlvSize = appConfigTlvSizeOfLayout();  // the TLV file
constexpr size_t kAppConfigBinPayloadSize = kAppConfigTlvSize + sizeof APP_END_MARKER;

struct AppConfigRecord {
    // File type (high byte first), version (major, minor) and first reserved
    // word (high byte first) of the bin file's container.
    uint8_t binHeaderBytes[6] = {};

    // APP_VIEW_COUNT
    int32_t totalViewCount = 0;
    int32_t mainViewCount = 0;
    int32_t subViewCount = 0;
    int32_t reservedCount1 = 0;
    int32_t reservedCount2 = 0;
    // APP_MAIN_VIEW_IDS, APP_SUB_VIEW_IDS: catalogue ids in list order
    int32_t mainViewIds[kViewSlots] = {};
    int32_t subViewIds[kViewSlots] = {};
    // APP_GENERAL
    int32_t reservedGeneral = 0;
    int32_t screenMode = 0;        // 0 landscape, 1 portrait
    int32_t parkingGuideLine = 0;  // 0 off, 1 on
    int32_t limitedPulse = 0;
    int32_t speedPulse = 0;        // 0 off, 1 on
    // APP_TRIGGER. The four views held as uint32_t are slots whose low byte
    // alone is the view id; the upper bytes are carried as found.
    int32_t defaultView = 0;
    uint32_t rearGearView = 0;
    uint32_t leftTurnView = 0;
    uint32_t rightTurnView = 0;
    uint32_t emergencyView = 0;
    int32_t speedView = 0;
    int32_t rearGearDelay = 0;  // whole seconds, 0 to 10
    int32_t leftTurnDelay = 0;
    int32_t rightTurnDelay = 0;
    int32_t emergencyDelay = 0;
    // Fixed blocks the program carries for the display unit.
    int32_t block15[4] = {};
    int32_t block16[6] = {};
    int32_t block17[14] = {};
    int32_t block18[5] = {};
    int32_t block19[5] = {};
    int32_t block1A[8] = {};
    int32_t block1B[8] = {};
    // APP_IDENTIFIERS: eight ASCII characters each, no terminator
    char identifier1[8] = {};
    char identifier2[8] = {};
    // APP_SCENARIO
    int32_t layoutCode = 0;
    int32_t scenarioType = 0;  // DEFAULT1, PREVIOUS1, DEFAULT2, PREVIOUS2
};

// Low byte of a byte-sized view slot, and the slot with only that byte replaced.
inline uint8_t viewByte(uint32_t slot) { return static_cast<uint8_t>(slot & 0xFFu); }
inline uint32_t withViewByte(uint32_t slot, uint8_t id) { return (slot & 0xFFFFFF00u) | id; }

// Count of list entries that exist in the record's slots: the stored count
// bounded to 0..16.
int boundedViewCount(int32_t count);

void SetDefaultValues(AppConfigRecord& record);

// One element of the TLV layout, in file order.
struct TlvElement {
    uint32_t type;
    uint32_t length;
    size_t dataOffset;  // in the TLV file
};
const std::vector<TlvElement>& appConfigLayout();

// The record group of an element type as it is stored, and back. Setting
// takes the first `size` bytes (size may be shorter than the group: the rest
// of the group keeps its value).
std::vector<uint8_t> groupBytes(const AppConfigRecord& record, uint32_t type);
void setGroupBytes(AppConfigRecord& record, uint32_t type, const uint8_t* bytes, size_t size);

// The 544 bytes of the AppConfig TLV file.
std::vector<uint8_t> encodeAppConfigTlv(const AppConfigRecord& record);
// Why bytes are not an AppConfig TLV file as this program writes it, to
// follow the file's name in a message ("is too short to be a configuration
// file (100 of 544 bytes)."); empty when they are: exactly the layout's size,
// with every element's type and length those of the layout. Only the headers
// are looked at; the groups may hold anything.
std::string appConfigTlvFault(const uint8_t* bytes, size_t size);
// Fills the record from a TLV file's bytes by the fixed layout alone; groups
// or parts of groups past the end of the bytes keep their values.
void decodeAppConfigTlv(AppConfigRecord& record, const uint8_t* bytes, size_t size);
// The bin file's payload: the TLV bytes and the end marker.
std::vector<uint8_t> appConfigBinPayload(const AppConfigRecord& record);

}  // namespace plansmith

#endif
