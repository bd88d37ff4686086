/*
 * Turns an AppConfigRecord into the bytes of the TLV file and back, one element at a time. A
 * single field walk serves both directions, so writing and reading cannot disagree about field
 * order, while the layout table supplies each element's position, type and length. Encoding runs
 * from the layout through groupBytes into the walk; decoding cuts the input at the layout's
 * offsets and hands each piece to setGroupBytes. The decoder looks at no type or length, so a
 * caller that needs a well-formed file has to run appConfigTlvFault first.
 */
#include "app_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "little_endian.h"

namespace plansmith {
namespace {

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t field[4];
    kxp::writeLe32(field, value);
    out.insert(out.end(), field, field + 4);
}

void putI32(std::vector<uint8_t>& out, int32_t value)
{
    putU32(out, static_cast<uint32_t>(value));
}

// Walks the fields of one record group in stored order, either writing them
// out or reading them back from bytes of the group's full length.
class GroupCodec {
public:
    // The constructor chosen fixes the direction for the codec's life: a non-null out_ means
    // writing, otherwise fields are read from in_. Both pointers are borrowed, so the vector or
    // the bytes must outlive the codec.
    explicit GroupCodec(std::vector<uint8_t>* out) : out_(out) {}
    explicit GroupCodec(const uint8_t* in) : in_(in) {}

    void field(int32_t& value)
    {
        if (out_) {
            putI32(*out_, value);
        } else {
            // Reading has no bounds check of its own; setGroupBytes guarantees that a whole group
            // lies behind in_.
            value = static_cast<int32_t>(kxp::readLe32(in_ + pos_));
            pos_ += 4;
        }
    }
    void field(uint32_t& value)
    {
        if (out_) {
            putU32(*out_, value);
        } else {
            value = kxp::readLe32(in_ + pos_);
            pos_ += 4;
        }
    }
    // N is deduced from the record's declaration, so resizing a block there changes the bytes
    // walked, and its length in kAppConfigElements has to change with it.
    template <size_t N>
    void field(int32_t (&values)[N])
    {
        for (int32_t& value : values)
            field(value);
    }
    template <size_t N>
    void field(char (&chars)[N])
    {
        if (out_) {
            out_->insert(out_->end(), chars, chars + N);
        } else {
            std::memcpy(chars, in_ + pos_, N);
            pos_ += N;
        }
    }

private:
    std::vector<uint8_t>* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t pos_ = 0;
};

// The one description of which fields make up which group.
bool walkGroup(AppConfigRecord& r, uint32_t type, GroupCodec& c)
{
    // The order of the calls in a case is the order of the fields in the file, and their sizes
    // must add up to the element's length: five 32-bit fields for APP_VIEW_COUNT make its 20
    // bytes. An unknown type touches nothing, which leaves groupBytes with an empty result.
    switch (type) {
    case APP_VIEW_COUNT:
        c.field(r.totalViewCount);
        c.field(r.mainViewCount);
        c.field(r.subViewCount);
        c.field(r.reservedCount1);
        c.field(r.reservedCount2);
        return true;
    case APP_MAIN_VIEW_IDS: c.field(r.mainViewIds); return true;
    case APP_SUB_VIEW_IDS: c.field(r.subViewIds); return true;
    case APP_GENERAL:
        c.field(r.reservedGeneral);
        c.field(r.screenMode);
        c.field(r.parkingGuideLine);
        c.field(r.limitedPulse);
        c.field(r.speedPulse);
        return true;
    case APP_TRIGGER:
        c.field(r.defaultView);
        c.field(r.rearGearView);
        c.field(r.leftTurnView);
        c.field(r.rightTurnView);
        c.field(r.emergencyView);
        c.field(r.speedView);
        c.field(r.rearGearDelay);
        c.field(r.leftTurnDelay);
        c.field(r.rightTurnDelay);
        c.field(r.emergencyDelay);
        return true;
    case APP_BLOCK_15: c.field(r.block15); return true;
    case APP_BLOCK_16: c.field(r.block16); return true;
    case APP_BLOCK_17: c.field(r.block17); return true;
    case APP_BLOCK_18: c.field(r.block18); return true;
    case APP_BLOCK_19: c.field(r.block19); return true;
    case APP_BLOCK_1A: c.field(r.block1A); return true;
    case APP_BLOCK_1B: c.field(r.block1B); return true;
    case APP_IDENTIFIERS:
        c.field(r.identifier1);
        c.field(r.identifier2);
        return true;
    case APP_SCENARIO:
        c.field(r.layoutCode);
        c.field(r.scenarioType);
        return true;
    default: return false;
    }
}

template <size_t N>
void fill(int32_t (&target)[N], std::initializer_list<int32_t> values)
{
    // Zeroing first lets a short list define only the leading values; the empty list for block17
    // gives fourteen zeros. The list must not be longer than the array, because the copy is
    // bounded by the list alone.
    std::fill(std::begin(target), std::end(target), 0);
    std::copy(values.begin(), values.end(), std::begin(target));
}

}  // namespace

int boundedViewCount(int32_t count)
{
    return count < 0 ? 0 : std::min<int32_t>(count, kViewSlots);
}

void SetDefaultValues(AppConfigRecord& record)
{
    // Assigning a fresh record resets every field to its in-class initial value, including fields
    // added later. The six header bytes are carried across because they describe the bin container
    // and are not part of any TLV group.
    const AppConfigRecord fresh;
    uint8_t header[6];
    std::memcpy(header, record.binHeaderBytes, sizeof header);
    record = fresh;
    std::memcpy(record.binHeaderBytes, header, sizeof header);

    record.layoutCode = 2;
    fill(record.block15, {10, 10, 10, 10});
    fill(record.block16, {0, 10, 0, 10, 100, 5});
    fill(record.block17, {});
    fill(record.block18, {1800, 4500, 3000, 1200, 80});
    fill(record.block19, {180, 10, 450, 10, 0});
    fill(record.block1A, {0, 10, 0, 5, 100, 5, 0, 5});
    fill(record.block1B, {0, 10, 0, 5, 100, 5, 0, 5});
    // Exactly eight characters are copied, as the array has no room for the literal's terminator.
    std::memcpy(record.identifier1, "QUEL2018", 8);
    std::memcpy(record.identifier2, "QUEL5907", 8);
}

const std::vector<TlvElement>& appConfigLayout()
{
    // Built on the first call and shared afterwards. Each offset skips the element's own header:
    // the first data starts at 8, the second at 8 + 20 + 8 = 36.
    static const std::vector<TlvElement> layout = [] {
        std::vector<TlvElement> out;
        size_t offset = 0;
        for (const TlvHeader& element : kAppConfigElements) {
            out.push_back({element.type, element.length, offset + kTlvHeaderSize});
            offset += kTlvHeaderSize + element.length;
        }
        return out;
    }();
    return layout;
}

std::vector<uint8_t> groupBytes(const AppConfigRecord& record, uint32_t type)
{
    std::vector<uint8_t> out;
    GroupCodec codec(&out);
    // The walk takes a mutable record because it also serves reading, so a const record has to be
    // copied first.
    AppConfigRecord source = record;
    walkGroup(source, type, codec);
    return out;
}

void setGroupBytes(AppConfigRecord& record, uint32_t type, const uint8_t* bytes, size_t size)
{
    // Starting from the group's present bytes means that short input replaces only the front and
    // the codec still finds a full group. With 36 bytes for the 40-byte trigger group,
    // emergencyDelay is written back unchanged.
    std::vector<uint8_t> group = groupBytes(record, type);
    std::memcpy(group.data(), bytes, std::min(size, group.size()));
    GroupCodec codec(group.data());
    walkGroup(record, type, codec);
}

std::vector<uint8_t> encodeAppConfigTlv(const AppConfigRecord& record)
{
    std::vector<uint8_t> out;
    out.reserve(kAppConfigTlvSize);
    for (const TlvElement& element : appConfigLayout()) {
        putU32(out, element.type);
        putU32(out, element.length);
        const std::vector<uint8_t> group = groupBytes(record, element.type);
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

std::string appConfigTlvFault(const uint8_t* bytes, size_t size)
{
    const std::string expected = std::to_string(kAppConfigTlvSize);
    // The size is settled before any header is read, since the loop below reads up to byte 531
    // without checking. It also makes a null pointer with size 0 acceptable.
    if (size < kAppConfigTlvSize)
        return "is too short to be a configuration file (" + std::to_string(size) + " of " + expected + " bytes).";
    if (size > kAppConfigTlvSize)
        return "is too long to be a configuration file (more than " + expected + " bytes).";
    const auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
        return std::string(text);
    };
    size_t number = 1;
    for (const TlvElement& element : appConfigLayout()) {
        const size_t typeAt = element.dataOffset - kTlvHeaderSize;
        const uint32_t type = kxp::readLe32(bytes + typeAt);
        const uint32_t length = kxp::readLe32(bytes + typeAt + 4);
        const std::string which = "is not a configuration file: element " + std::to_string(number) + " at byte ";
        if (type != element.type)
            return which + std::to_string(typeAt) + " has type " + hex(type) + ", not " + hex(element.type) + ".";
        if (length != element.length)
            return which + std::to_string(typeAt + 4) + " has length " + std::to_string(length) + ", not " +
                   std::to_string(element.length) + ".";
        ++number;
    }
    return {};
}

void decodeAppConfigTlv(AppConfigRecord& record, const uint8_t* bytes, size_t size)
{
    for (const TlvElement& element : appConfigLayout()) {
        // Besides skipping absent groups, this keeps the unsigned subtraction below from wrapping.
        if (element.dataOffset >= size)
            continue;
        const size_t available = std::min<size_t>(element.length, size - element.dataOffset);
        setGroupBytes(record, element.type, bytes + element.dataOffset, available);
    }
}

std::vector<uint8_t> appConfigBinPayload(const AppConfigRecord& record)
{
    std::vector<uint8_t> out = encodeAppConfigTlv(record);
    putU32(out, APP_END_MARKER);
    return out;
}

}  // namespace plansmith
