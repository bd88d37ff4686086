/*
 * Turns the bytes of a configuration container into a KxVehicleConfig. Both reading entry points,
 * one for bytes in memory and one for a path, bound the declared payload size first, check the
 * container, and then walk its payload as typed records, handing known types to a block converter.
 * The walk fills a scratch configuration inside takeConfiguration, which adds the model number,
 * car sizes and data version and copies the result to the caller only when everything was
 * accepted. Views point into their own configuration's camera set, so copying a configuration has
 * to redirect those pointers.
 */
#include "config_file.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "file_io.h"
#include "flash_data.h"
#include "little_endian.h"

namespace {

// Makes no bounds test: callers must have compared the block's length with the size they need
// before reading at an offset.
uint32_t u32At(const uint8_t* p, size_t offset)
{
    return kxp::readLe32(p + offset);
}

// Keeps the bit pattern, so the word 0xFFFFFFFF reads as -1.
int32_t i32At(const uint8_t* p, size_t offset)
{
    return static_cast<int32_t>(u32At(p, offset));
}

float f32At(const uint8_t* p, size_t offset)
{
    const uint32_t bits = u32At(p, offset);
    float v;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Source camera of each single view, by view id.
constexpr int kSingleViewCamera[KX_SINGLE_VIEW_COUNT] = {
    CAMERA_FRONT, CAMERA_FRONT, CAMERA_REAR,  CAMERA_REAR,  CAMERA_LEFT,  CAMERA_LEFT,
    CAMERA_LEFT,  CAMERA_RIGHT, CAMERA_RIGHT, CAMERA_RIGHT, CAMERA_FRONT, CAMERA_REAR};

// A view's camera pointer into another configuration's camera set becomes a
// pointer to the same camera of this one; outside pointers stay.
KxCameraParam* relink(KxCameraParam* pointer, const KxCameraParam* oldSet, KxCameraParam* newSet)
{
    for (int i = 0; i < KX_CAMERA_COUNT; ++i) {
        // Equality with each element is used because subtracting pointers of unrelated arrays is
        // undefined. A null pointer matches no element and stays null.
        if (pointer == &oldSet[i])
            return &newSet[i];
    }
    return pointer;
}

// A decimal number as the C runtime's atof reads it (leading blanks, an
// optional sign, then as much as forms a number), independent of the locale.
double leadingNumber(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // from_chars would accept a minus sign itself, so a second sign is refused here; otherwise
    // "+-5" would read as -5 instead of 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        return 0.0;
    double value = 0.0;
    const char* begin = s.data() + i;
    const auto result = std::from_chars(begin, s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range, so the result is set by
    // hand. truncDouble later turns an infinity into 0.
    if (result.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (result.ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

// The payload size a configuration container's header declares: 0 when the
// header is a configuration container's and the payload no larger than the
// largest configuration, else the code refusing it. `payloadSize` is set
// whenever the size words could be read.
int declaredPayloadSize(const uint8_t* file, size_t size, uint64_t* payloadSize)
{
    // Only the header is examined, so a caller can refuse an oversized file before it has the
    // payload or makes room for it. CONFIG_BEYOND_TABLE is kept apart from the other codes because
    // ReadConfigFile gives a text for that case.
    KxFlashDataHeader header;
    if (!ReadFlashDataHeader(file, size, &header))
        return FLASHDATA_TRUNCATED;
    if (header.fileType != FILE_TYPE_CONFIG || header.headerSize != FLASHDATA_HEADER_SIZE)
        return FLASHDATA_BAD_HEADER;
    *payloadSize = FlashDataPayloadSize(header);
    return *payloadSize > CONFIG_MAX_PAYLOAD_BYTES ? CONFIG_BEYOND_TABLE : 0;
}

std::string tooLargeText(uint64_t payloadSize)
{
    return "The file declares a configuration of " + std::to_string(payloadSize) +
           " bytes; the largest one its layout holds has " + std::to_string(CONFIG_MAX_PAYLOAD_BYTES) + " bytes.";
}

int32_t truncDouble(double v)
{
    // Finite values inside the int32 range only; anything else counts as 0.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    // The cast cuts toward zero, so -2147483648.5 still gives the lowest int32. Outside the tested
    // range the cast would be undefined, and NaN fails the negated test above.
    return static_cast<int32_t>(v);
}

}  // namespace

// Gives the guide-line record its values for a configuration without a guide-line table or top
// view. ConvertPgsLineBlock and takeConfiguration later overwrite parts of it, and the rest stays
// as set here.
void SetDefaultPgsParam(KxPgsParam* pgs)
{
    // Clearing comes first, so fields not named below, such as rearOverhang, are zero.
    std::memset(pgs, 0, sizeof *pgs);
    pgs->tread = 2500;
    pgs->wheelBase = 3000;
    pgs->carWidth = 2000;
    pgs->carLength = 5000;
    pgs->carHeight = 1500;
    pgs->steps = PGS_MAX_STEPS;
    pgs->pointsPerStep = PGS_MAX_POINTS;
    pgs->lineCount = KX_PGS_LINE_COUNT;
    const uint32_t colours[KX_PGS_LINE_COUNT] = {0x0000FF, 0x00FFFF, 0x00FF00};
    for (int i = 0; i < KX_PGS_LINE_COUNT; ++i) {
        pgs->lines[i].width = 4;
        pgs->lines[i].colour = colours[i];
        pgs->lines[i].pointCount = 0;
        // The lines lie at distances 1000, 2000 and 3000.
        pgs->lines[i].distance = 1000 * (i + 1);
    }
}

KxVehicleConfig::KxVehicleConfig()
{
    Reset();
}

// Goes through the assignment, so the pointer redirection is written in one place. The plain
// tables need no Reset first, as the assignment overwrites them whole.
KxVehicleConfig::KxVehicleConfig(const KxVehicleConfig& other)
{
    *this = other;
}

KxVehicleConfig& KxVehicleConfig::operator=(const KxVehicleConfig& other)
{
    // Without this test the memcpy calls below would run on overlapping memory, which is
    // undefined.
    if (this == &other)
        return *this;
    // What can run out of memory is copied first, so a failed copy leaves
    // this configuration as it was.
    std::string name = other.modelName;
    KxPicture car = other.carPicture;
    KxPicture overlay = other.overlayPicture;
    modelName.swap(name);
    modelNumber = other.modelNumber;
    cameraCount = other.cameraCount;
    topviewCount = other.topviewCount;
    singleviewCount = other.singleviewCount;
    lutMajor = other.lutMajor;
    lutMinor = other.lutMinor;
    // A raw copy also brings over the camera pointers, which still point into the other object's
    // cameraSet until the relink loops have run. In takeConfiguration the source is a local
    // object, so pointers left as they are would dangle once it returns.
    std::memcpy(cameraSet, other.cameraSet, sizeof cameraSet);
    std::memcpy(singleViews, other.singleViews, sizeof singleViews);
    std::memcpy(singleTypeMap, other.singleTypeMap, sizeof singleTypeMap);
    std::memcpy(topViews, other.topViews, sizeof topViews);
    std::memcpy(topTypeMap, other.topTypeMap, sizeof topTypeMap);
    for (auto& v : singleViews)
        v.camera = relink(v.camera, other.cameraSet, cameraSet);
    for (auto& v : topViews)
        v.cameras = relink(v.cameras, other.cameraSet, cameraSet);
    pgs = other.pgs;
    pgsTablePresent = other.pgsTablePresent;
    carPicture = std::move(car);
    overlayPicture = std::move(overlay);
    return *this;
}

// Brings the object to the empty state that parsing starts from: no model number (-1), no views
// mapped (-1 in both type maps) and zeroed tables. Null camera pointers in unused view slots come
// from this clearing too.
void KxVehicleConfig::Reset()
{
    modelName.clear();
    modelNumber = -1;
    cameraCount = topviewCount = singleviewCount = 0;
    lutMajor = lutMinor = 0;
    std::memset(cameraSet, 0, sizeof cameraSet);
    std::memset(singleViews, 0, sizeof singleViews);
    std::memset(topViews, 0, sizeof topViews);
    for (auto& m : singleTypeMap)
        m = -1;
    for (auto& m : topTypeMap)
        m = -1;
    SetDefaultPgsParam(&pgs);
    pgsTablePresent = 0;
    carPicture.Clear();
    overlayPicture.Clear();
}

// Copies a camera block field by field from fixed offsets, so the in-memory layout of
// KxCameraParam need not match the file's. Bytes 0 to 3 and 140 to 299 are not taken over.
// camIndex is left to ParseConfigRecords, which knows the camera from the record type.
int ConvertCameraBlock(const uint8_t* data, KxCameraParam* c, uint32_t length)
{
    if (!data || !c)
        return CONFIG_MISSING_INPUT;
    if (length != CAMERA_BLOCK_BYTES)
        return CONFIG_BAD_LENGTH;
    c->f = f32At(data, 4);
    c->mu = f32At(data, 8);
    c->mv = f32At(data, 12);
    c->cx = f32At(data, 16);
    c->cy = f32At(data, 20);
    // Five floats fill bytes 24 to 43 and the nine of the next loop bytes 44 to 79, which is why
    // the following field starts at 80.
    for (int i = 0; i < 5; ++i)
        c->k[i] = f32At(data, 24 + 4 * i);
    for (int i = 0; i < 9; ++i)
        c->d[i] = f32At(data, 44 + 4 * i);
    c->ssize_width = i32At(data, 80);
    c->ssize_height = i32At(data, 84);
    c->offset_x = i32At(data, 88);
    c->offset_y = i32At(data, 92);
    c->CamTransX = f32At(data, 96);
    c->CamTransY = f32At(data, 100);
    c->CamHeight = f32At(data, 104);
    c->TiltAngle = f32At(data, 108);
    c->PanAngle = f32At(data, 112);
    c->RotateAngle = f32At(data, 116);
    c->worldOriginX = f32At(data, 120);
    c->worldOriginY = f32At(data, 124);
    c->markerType = i32At(data, 128);
    c->markerLength = i32At(data, 132);
    c->pointCount = i32At(data, 136);
    c->validAngleH = f32At(data, 300);
    c->validAngleUp = f32At(data, 304);
    c->validAngleDown = f32At(data, 308);
    c->sectorAngle = f32At(data, 312);
    c->centerBandHalfWidth = f32At(data, 316);
    c->marginTop = i32At(data, 320);
    c->marginBottom = i32At(data, 324);
    c->marginSide = i32At(data, 328);
    c->detectLimitA = f32At(data, 332);
    c->detectLimitB = f32At(data, 336);
    return 0;
}

// Accepts two block lengths, the longer one carrying the car rectangle as well. The view id and
// the camera pointer are not in the block; ParseConfigRecords sets them after a successful return.
int ConvertTopviewBlock(const uint8_t* data, KxMultiviewParam* v, uint32_t length)
{
    if (!data || !v)
        return CONFIG_MISSING_INPUT;
    if (length != TOPVIEW_BLOCK_BYTES && length != TOPVIEW_BLOCK_RECT_BYTES)
        return CONFIG_BAD_LENGTH;
    // The name field is copied whole, so it ends in a zero byte only when the file's field does.
    std::memcpy(v->name, data + 4, sizeof v->name);
    v->flags = u32At(data, 24);
    v->carWidth = i32At(data, 28);
    v->carLength = i32At(data, 32);
    v->carHeight = i32At(data, 36);
    v->wheelBase = i32At(data, 40);
    v->tread = i32At(data, 44);
    v->rearOverhang = i32At(data, 48);
    v->frontFov = f32At(data, 52);
    v->rearFov = f32At(data, 56);
    v->blendWidth = f32At(data, 60);
    v->lineColor = u32At(data, 64);
    v->lineWidth = i32At(data, 68);
    v->maskType = i32At(data, 72);
    v->scale = f32At(data, 76);
    v->spare1 = i32At(data, 80);
    // The file holds the centre as integers and the record as floats, so the value is converted,
    // not its bits reinterpreted as f32At would do.
    v->carCenterX = static_cast<float>(i32At(data, 84));
    v->carCenterY = static_cast<float>(i32At(data, 88));
    v->width = i32At(data, 92);
    v->height = i32At(data, 96);
    v->spare2 = i32At(data, 100);
    v->spare3 = i32At(data, 104);
    // A short block ends before offset 108, so these fields must not be read from it. They keep
    // what the record held, which is zero after Reset.
    if (length == TOPVIEW_BLOCK_RECT_BYTES) {
        v->carTop = i32At(data, 108);
        v->carLeft = i32At(data, 112);
        v->carRight = i32At(data, 116);
        v->carBottom = i32At(data, 120);
    }
    v->valid = 1;
    return 0;
}

// Works like ConvertTopviewBlock but knows a single length. Nothing is written to the record
// before the length test has passed.
int ConvertSingleviewBlock(const uint8_t* data, KxSingleviewParam* v, uint32_t length)
{
    if (!data || !v)
        return CONFIG_MISSING_INPUT;
    if (length != SINGLEVIEW_BLOCK_BYTES)
        return CONFIG_BAD_LENGTH;
    std::memcpy(v->name, data + 4, sizeof v->name);
    v->flags = u32At(data, 24);
    v->projectionAngle = f32At(data, 28);
    v->perspectiveX = f32At(data, 32);
    v->perspectiveY = f32At(data, 36);
    v->offsetX = f32At(data, 40);
    v->offsetY = f32At(data, 44);
    v->rotation = f32At(data, 48);
    v->scaleX = f32At(data, 52);
    v->scaleY = f32At(data, 56);
    v->shearX = f32At(data, 60);
    v->shearY = f32At(data, 64);
    v->splitGap = f32At(data, 68);
    v->tread = i32At(data, 72);
    v->carLength = i32At(data, 76);
    v->rearOverhang = i32At(data, 80);
    v->spare1 = i32At(data, 84);
    v->centerX = static_cast<float>(i32At(data, 88));
    v->centerY = static_cast<float>(i32At(data, 92));
    v->width = i32At(data, 96);
    v->height = i32At(data, 100);
    v->spare2 = i32At(data, 104);
    v->spare3 = i32At(data, 108);
    v->valid = 1;
    return 0;
}

int ConvertPgsLineBlock(const uint8_t* data, KxPgsParam* pgs, uint32_t length)
{
    if (!data || !pgs)
        return CONFIG_MISSING_INPUT;
    if (length != PGS_LINE_BLOCK_BYTES)
        return CONFIG_BAD_LENGTH;
    // The count is read as unsigned, so a negative number in the file appears as a huge one and
    // fails the same upper limit.
    const uint32_t n = u32At(data, 4);
    // The record has three line slots; a table of more lines cannot be held.
    if (n > KX_PGS_LINE_COUNT)
        return CONFIG_BEYOND_TABLE;
    pgs->pgsMode = i32At(data, 0);
    pgs->lineCount = static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The block stores three arrays one after another, each with room for PGS_FILE_LINES
        // entries whatever the count. Offsets of widths and colours therefore depend on that
        // capacity and not on n.
        pgs->lines[i].distance = i32At(data, 8 + 4 * i);
        pgs->lines[i].width = i32At(data, 8 + 4 * PGS_FILE_LINES + 4 * i);
        // The mask drops the top byte, so a colour keeps its low 24 bits: 0xFF00FFFF is stored as
        // 0x0000FFFF.
        pgs->lines[i].colour = u32At(data, 8 + 8 * PGS_FILE_LINES + 4 * i) & 0x00FFFFFFu;
    }
    return 0;
}

// Builds the picture in a local object from nested records and hands it over only after the last
// check, so a refused block leaves the caller's picture as it was. A header record must come
// before the pixels, because their expected length is computed from it.
int ConvertImageBlock(const uint8_t* data, KxPicture* picture, uint32_t length)
{
    if (!data || length == 0)
        return CONFIG_EMPTY_PICTURE;
    if (!picture)
        return CONFIG_MISSING_INPUT;
    KxPicture work;
    bool haveHeader = false;
    uint64_t offset = 0;
    KxTlvRecord sub;
    int step;
    while ((step = NextTlvRecord(data, length, &offset, &sub)) == 1) {
        const uint8_t* body = sub.data;
        if (sub.type == TLV_IMAGE_HEADER) {
            if (sub.length != IMAGE_HEADER_BYTES)
                return CONFIG_SIZE_MISMATCH;
            const uint32_t format = u32At(body, 0);
            const uint32_t width = u32At(body, 4);
            const uint32_t height = u32At(body, 8);
            if (format > PICTURE_FORMAT_3)
                return CONFIG_BEYOND_TABLE;
            // The record keeps signed sizes, so larger values would turn negative in the casts
            // below. The limit also keeps the 64-bit size product from overflowing.
            if (width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
                height > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                return CONFIG_SIZE_MISMATCH;
            work.format = static_cast<int32_t>(format);
            work.width = static_cast<int32_t>(width);
            work.height = static_cast<int32_t>(height);
            work.keyColour = u32At(body, 12);
            // A further header starts the picture anew. Swapping with an empty vector also gives
            // the old memory back, where clear() would keep the capacity.
            std::vector<uint8_t>().swap(work.pixels);
            haveHeader = true;
        } else if (sub.type == TLV_IMAGE_PIXELS) {
            if (!haveHeader)
                return CONFIG_SIZE_MISMATCH;
            // Both factors are below 2^31 and a pixel is at most 4 bytes.
            const uint64_t expected = static_cast<uint64_t>(work.width) * static_cast<uint64_t>(work.height) *
                                      static_cast<uint64_t>(PictureBytesPerPixel(work.format));
            // The pixels in the file must fill the picture exactly: 10 x 4 pixels of 2 bytes need
            // a record of 80 bytes, no more and no fewer. PadPictureRows fills the buffer only
            // after this.
            if (expected != sub.length)
                return CONFIG_SIZE_MISMATCH;
            try {
                if (!PadPictureRows(work.format, work.width, work.height, body, sub.length, &work.pixels))
                    return CONFIG_SIZE_MISMATCH;
            } catch (const std::exception&) {
                return CONFIG_NO_MEMORY;
            }
        } else {
            // Unlike ParseConfigRecords, which passes over types it does not know, a picture block
            // with a foreign record is refused.
            return CONFIG_BAD_LENGTH;
        }
    }
    if (step < 0)
        return CONFIG_TRUNCATED;
    // Width and height must describe the pixels the picture holds, or the
    // views would read past them.
    const int64_t rowBytes = PictureRowBytes(work.format, work.width);
    if (!haveHeader || rowBytes < 0 ||
        static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(work.height) != work.pixels.size())
        return CONFIG_SIZE_MISMATCH;
    try {
        *picture = std::move(work);
    } catch (const std::exception&) {
        return CONFIG_NO_MEMORY;
    }
    return 0;
}

// Fills the configuration directly and stops at the first refusal, leaving earlier records in
// place. Callers that need all or nothing must pass a scratch object, as takeConfiguration does.
int ParseConfigRecords(KxVehicleConfig* config, const uint8_t* payload, size_t size)
{
    if (!config)
        return CONFIG_MISSING_INPUT;
    // Both maps are cleared before the first possible refusal, so a payload refused for its size
    // leaves no old view ids behind.
    for (auto& m : config->topTypeMap)
        m = -1;
    for (auto& m : config->singleTypeMap)
        m = -1;
    if (size < CONFIG_HEADER_READ_BYTES || !payload)
        return CONFIG_TRUNCATED;

    size_t nameLength = 0;
    // The scan stops at the field's end, since a name filling all its bytes has no terminating
    // zero.
    while (nameLength < CONFIG_MODEL_NAME_BYTES && payload[nameLength] != 0)
        ++nameLength;
    config->modelName.assign(reinterpret_cast<const char*>(payload), nameLength);
    // The payload states its own total length, and a difference either way is refused.
    if (u32At(payload, 16) != size)
        return CONFIG_SIZE_MISMATCH;
    const uint32_t cameras = u32At(payload, 20);
    const uint32_t tops = u32At(payload, 24);
    const uint32_t singles = u32At(payload, 28);
    // The counts size every later walk over the tables (views, device files).
    if (cameras > CONFIG_CAMERAS || tops > KX_TOP_VIEW_COUNT || singles > KX_SINGLE_VIEW_COUNT)
        return CONFIG_BEYOND_TABLE;
    config->cameraCount = static_cast<int32_t>(cameras);
    config->topviewCount = static_cast<int32_t>(tops);
    config->singleviewCount = static_cast<int32_t>(singles);
    // A payload that ends with its header is accepted and simply has no records.
    if (size <= CONFIG_HEADER_BYTES)
        return 0;

    int topSlots = 0;
    int singleSlots = 0;
    uint64_t offset = CONFIG_HEADER_BYTES;
    KxTlvRecord record;
    int step;
    // The loop handles one record for each 1 returned; a negative step after it means the walk
    // broke off inside a record.
    while ((step = NextTlvRecord(payload, size, &offset, &record)) == 1) {
        const uint32_t type = record.type;
        const uint32_t length = record.length;
        const uint8_t* data = record.data;
        int rc = 0;
        if (type >= TLV_CAMERA_FRONT && type <= TLV_CAMERA_RIGHT) {
            // The slot follows from the record type, so a repeated camera record overwrites the
            // earlier one. Views instead take the next free slot in file order.
            const int id = static_cast<int>(type - TLV_CAMERA_FRONT);
            rc = ConvertCameraBlock(data, &config->cameraSet[id], length);
            if (rc == 0)
                config->cameraSet[id].camIndex = id;
        } else if (type == TLV_CAR_IMAGE) {
            rc = ConvertImageBlock(data, &config->carPicture, length);
            // The flag is set after the conversion because a successful one replaces the whole
            // picture, including this field.
            config->carPicture.loaded = rc == 0 ? 1 : 0;
        } else if (type >= TLV_AVM2D_TOP && type <= TLV_AVM2D_RTOP) {
            if (topSlots >= KX_TOP_VIEW_COUNT)
                return CONFIG_BEYOND_TABLE;
            KxMultiviewParam& v = config->topViews[topSlots];
            rc = ConvertTopviewBlock(data, &v, length);
            if (rc == 0) {
                v.viewId = static_cast<int32_t>(type - TLV_AVM2D_TOP);
                v.cameras = config->cameraSet;
                // The map leads from slot to view id: if the first top view record has the type
                // TLV_AVM2D_TOP + 1, slot 0 gets id 1. The slot advances only after a successful
                // conversion.
                config->topTypeMap[topSlots] = v.viewId;
                ++topSlots;
            }
        } else if (type >= TLV_VIEW_FRONT && type <= TLV_VIEW_REAR_CORNER) {
            if (singleSlots >= KX_SINGLE_VIEW_COUNT)
                return CONFIG_BEYOND_TABLE;
            KxSingleviewParam& v = config->singleViews[singleSlots];
            rc = ConvertSingleviewBlock(data, &v, length);
            if (rc == 0) {
                v.viewId = static_cast<int32_t>(type - TLV_VIEW_FRONT);
                // The id indexes kSingleViewCamera, so the type range tested above must not grow
                // beyond that table's entries. The pointer refers to this object's camera set and
                // is valid even when the camera's record comes later.
                v.camera = &config->cameraSet[kSingleViewCamera[v.viewId]];
                config->singleTypeMap[singleSlots] = v.viewId;
                ++singleSlots;
            }
        } else if (type == TLV_PGS_LINES) {
            rc = ConvertPgsLineBlock(data, &config->pgs, length);
            if (rc == 0)
                config->pgsTablePresent = 1;
        }
        if (rc != 0)
            return rc;
    }
    return step < 0 ? CONFIG_TRUNCATED : 0;
}

// Checks a container held in memory and parses its payload from a separate buffer, leaving the
// input bytes unchanged.
int CheckFlashData(KxVehicleConfig* config, const uint8_t* file, size_t size)
{
    // The header is bounded before any room is made for the payload.
    uint64_t declared = 0;
    int rc = declaredPayloadSize(file, size, &declared);
    if (rc != 0)
        return rc;
    std::vector<uint8_t> payload;
    rc = CheckFlashDataContainer(file, size, FILE_TYPE_CONFIG, &payload);
    if (rc != 0)
        return rc;
    return ParseConfigRecords(config, payload.data(), payload.size());
}

// Takes the version after the first blank of the name and makes one number of it: the part before
// the dot times 100, plus the part after it. A name without a blank gives an empty version, a
// major part of 0 and so a refusal.
bool ModelNumberFromName(const std::string& modelName, int32_t* number)
{
    const size_t blank = modelName.find(' ');
    const std::string version = blank == std::string::npos ? std::string() : modelName.substr(blank + 1);
    const size_t dot = version.find('.');
    const std::string majorPart = version.substr(0, dot);
    const std::string minorPart = dot == std::string::npos ? std::string() : version.substr(dot + 1);
    const int32_t major = truncDouble(leadingNumber(majorPart) * 100.0);
    int64_t minor = truncDouble(leadingNumber(minorPart));
    // A single digit after the dot counts as tens: "8.3" gives 800 + 30 = 830, the same as "8.30",
    // while "8.05" gives 805.
    if (minorPart.size() == 1)
        minor *= 10;
    // The sum is formed in 64 bits because two int32 values can exceed the int32 range together.
    const int64_t sum = major + minor;
    if (major == 0 || sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
        return false;
    if (number)
        *number = static_cast<int32_t>(sum);
    return true;
}

namespace {

// A configuration built by `parse` on a reset record, then its model number,
// the guide-line record's car sizes and the data version; `config` takes it
// only when all of it was accepted.
template <typename Parse>
int takeConfiguration(KxVehicleConfig* config, Parse parse)
{
    try {
        // Every call starts from a fresh object, so nothing of the caller's earlier configuration
        // mixes with the new one. All refusals and exceptions become the single result 1.
        KxVehicleConfig loaded;
        if (parse(&loaded) != 0)
            return 1;
        if (!ModelNumberFromName(loaded.modelName, &loaded.modelNumber))
            return 1;
        // The first top view slot supplies the car sizes, replacing the defaults. This has to
        // follow the parse, and without top views the values from SetDefaultPgsParam remain.
        if (loaded.topviewCount != 0) {
            const KxMultiviewParam& top = loaded.topViews[0];
            loaded.pgs.tread = top.tread;
            loaded.pgs.wheelBase = top.wheelBase;
            loaded.pgs.carWidth = top.carWidth;
            loaded.pgs.carLength = top.carLength;
            loaded.pgs.carHeight = top.carHeight;
            loaded.pgs.rearOverhang = top.rearOverhang;
        }
        loaded.lutMajor = 1;
        loaded.lutMinor = 0;
        *config = loaded;
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

}  // namespace

int ReadConfigBytes(KxVehicleConfig* config, const uint8_t* file, size_t size)
{
    if (!config || !file)
        return 1;
    return takeConfiguration(config, [&](KxVehicleConfig* loaded) { return CheckFlashData(loaded, file, size); });
}

int ReadConfigFile(KxVehicleConfig* config, const std::string& path, std::string* refusal)
{
    if (!config)
        return 1;
    // The header says how long the container is. It is bounded by the
    // largest configuration and by the file before anything more is read or
    // room is made for it; bytes after the container are never read. The
    // container is read once, into the buffer its payload is then taken from
    // in place.
    uint64_t containerSize = 0;
    // readFileStart is given this function to learn from the header how many bytes to read. A
    // false result refuses the file, and the length is also kept in containerSize for the check
    // after reading.
    auto containerOf = [&](const uint8_t* head, size_t headSize, uint64_t fileSize, uint64_t* length) {
        uint64_t payloadSize = 0;
        const int rc = declaredPayloadSize(head, headSize, &payloadSize);
        // Only an oversized configuration gets a text; for other refusals the caller's string is
        // left as it was.
        if (rc == CONFIG_BEYOND_TABLE && refusal)
            *refusal = tooLargeText(payloadSize);
        if (rc != 0)
            return false;
        containerSize = *length = FlashDataFileSize(payloadSize);
        return containerSize <= fileSize;
    };
    std::vector<uint8_t> bytes;
    if (kxp::readFileStart(path, bytes, FLASHDATA_HEADER_SIZE, containerOf) != 0 || bytes.size() != containerSize)
        return 1;
    // From here on bytes holds the payload alone, so ParseConfigRecords is called directly;
    // CheckFlashData would look for a container header again.
    if (TakeFlashDataPayload(&bytes, FILE_TYPE_CONFIG) != 0)
        return 1;
    return takeConfiguration(
        config, [&](KxVehicleConfig* loaded) { return ParseConfigRecords(loaded, bytes.data(), bytes.size()); });
}
