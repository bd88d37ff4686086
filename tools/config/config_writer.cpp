/*
 * Turns a configuration into bytes in layers. The Encode functions write a block as little-endian
 * fields in a fixed order without field names, so that order is itself the format. The
 * ConfigWriter's Add methods put type and length before the encoded block and append it to the
 * shared records_, in call order. Payload then sets a 1024-byte header before those records, and
 * WrapConfig encloses the result in a flash-data container. The camera and view counts in the
 * header are plain fields for the caller to set before Payload, since adding a record does not
 * change them.
 */
#include "config_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "flash_data.h"
#include "little_endian.h"

namespace kxtools {
namespace {

// Growing byte buffer behind the encoders. Numbers all pass through u32, so each takes four bytes,
// low byte first, whatever the host's byte order: 1200 (0x4B0) goes out as B0 04 00 00.
class Bytes {
public:
    // The reserve only saves reallocations; it neither sets nor limits the size, so a different
    // figure changes no output.
    explicit Bytes(size_t reserve = 0) { out_.reserve(reserve); }
    void u32(uint32_t v)
    {
        uint8_t field[4];
        kxp::writeLe32(field, v);
        out_.insert(out_.end(), field, field + 4);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Stores the float's bit pattern, not its value converted to an integer: 1.0f is 0x3F800000
    // and goes out as 00 00 80 3F.
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    // Copies memory as it stands, so it suits character and byte arrays; numbers must go through
    // the methods above to get their byte order.
    void raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void raw(const std::vector<uint8_t>& v) { out_.insert(out_.end(), v.begin(), v.end()); }
    size_t size() const { return out_.size(); }
    // Moves the buffer out instead of copying it, so this must be the last use of the object.
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// The length counts the data alone, not the eight bytes of type and length, so the next entry
// starts 8 + length bytes after this one.
void tlv(Bytes& b, uint32_t type, const std::vector<uint8_t>& data)
{
    b.u32(type);
    b.u32(static_cast<uint32_t>(data.size()));
    b.raw(data);
}

// Taking the array by reference makes sizeof give 20 and not a pointer's size. Shorter names are
// filled up with zeros; one of 20 characters or more is cut to 20 and has no terminating zero.
void setName(char (&name)[20], const char* text)
{
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text, std::min(std::strlen(text), sizeof name));
}

}  // namespace

// Swapping or inserting a field here shifts all that follow it in the stored block. Integers and
// floats are looped over separately because they are encoded differently: a float put in an
// integer list would lose its bit pattern.
std::vector<uint8_t> EncodeCamera(const CameraBlock& c)
{
    Bytes b(340);
    b.i32(c.camIndex);
    for (float v : {c.f, c.mu, c.mv, c.cx, c.cy})
        b.f32(v);
    for (float v : c.k)
        b.f32(v);
    for (float v : c.d)
        b.f32(v);
    for (int32_t v : {c.sensorWidth, c.sensorHeight, c.offsetX, c.offsetY})
        b.i32(v);
    for (float v : {c.transX, c.transY, c.height, c.tilt, c.pan, c.rotate, c.originX, c.originY})
        b.f32(v);
    for (int32_t v : {c.markerType, c.markerLength, c.pointCount})
        b.i32(v);
    // Each point is stored as an x, y pair, and all the points the block holds are written
    // whatever pointCount says, so the fields after them do not move with the count.
    for (const auto& p : c.imagePoints)
        b.f32(p[0]), b.f32(p[1]);
    for (const auto& p : c.worldPoints)
        b.f32(p[0]), b.f32(p[1]);
    for (float v : {c.validAngleH, c.validAngleUp, c.validAngleDown, c.sectorAngle, c.centerBandHalfWidth})
        b.f32(v);
    for (int32_t v : {c.marginTop, c.marginBottom, c.marginSide})
        b.i32(v);
    b.f32(c.detectLimitA);
    b.f32(c.detectLimitB);
    return b.take();
}

std::vector<uint8_t> EncodeTopview(const TopviewBlock& v)
{
    Bytes b(124);
    b.i32(v.viewId);
    b.raw(v.name, sizeof v.name);
    b.u32(v.flags);
    for (int32_t x : {v.carWidth, v.carLength, v.carHeight, v.wheelBase, v.tread, v.rearOverhang})
        b.i32(x);
    for (float x : {v.frontFov, v.rearFov, v.blendWidth})
        b.f32(x);
    b.u32(v.lineColor);
    b.i32(v.lineWidth);
    b.i32(v.maskType);
    b.f32(v.scale);
    for (int32_t x : {v.spare1, v.carCenterX, v.carCenterY, v.width, v.height, v.spare2, v.spare3})
        b.i32(x);
    // The rectangle is optional and comes last, so leaving it out moves no other field: the block
    // is 108 bytes without it and 124 with it. A reader can tell the two apart by the record's
    // length.
    if (v.withCarRect) {
        for (int32_t x : {v.carTop, v.carLeft, v.carRight, v.carBottom})
            b.i32(x);
    }
    return b.take();
}

std::vector<uint8_t> EncodeSingleview(const SingleviewBlock& v)
{
    // The fields add up to exactly this: 4 for the id, 20 for the name, 4 for the flags, 11 floats
    // (44) and 10 integers (40).
    Bytes b(112);
    b.i32(v.viewId);
    b.raw(v.name, sizeof v.name);
    b.u32(v.flags);
    for (float x : {v.projectionAngle, v.perspectiveX, v.perspectiveY, v.offsetX, v.offsetY, v.rotation, v.scaleX,
                    v.scaleY, v.shearX, v.shearY, v.splitGap})
        b.f32(x);
    for (int32_t x : {v.tread, v.carLength, v.rearOverhang, v.spare1, v.centerX, v.centerY, v.width, v.height,
                      v.spare2, v.spare3})
        b.i32(x);
    return b.take();
}

std::vector<uint8_t> EncodePgsLines(const PgsLineBlock& p)
{
    Bytes b(68);
    b.u32(p.mode);
    b.u32(p.count);
    // The arrays are written in full, not just the first count entries, so the widths and colours
    // keep their places however many lines are in use.
    for (uint32_t x : p.distance)
        b.u32(x);
    for (uint32_t x : p.width)
        b.u32(x);
    for (uint32_t x : p.colour)
        b.u32(x);
    return b.take();
}

// An image is two records nested inside the data of one outer record. For the 10 x 6 sample car
// that is 8 + 16 bytes of header record and 8 + 180 of pixel record, 212 in all.
std::vector<uint8_t> EncodeImage(const ImageBlock& image)
{
    Bytes header(16);
    for (uint32_t x : {image.format, image.width, image.height, image.keyColour})
        header.u32(x);
    Bytes b;
    tlv(b, RECORD_IMAGE_HEADER, header.take());
    tlv(b, RECORD_IMAGE_PIXELS, image.pixels);
    return b.take();
}

void ConfigWriter::AddRecord(uint32_t type, const std::vector<uint8_t>& data)
{
    AddRawRecord(type, static_cast<uint32_t>(data.size()), data);
}

// The length field is written as given and not compared with the data, so a caller can build a
// record whose stated length differs from its contents. AddRecord is the way to get a matching
// one.
void ConfigWriter::AddRawRecord(uint32_t type, uint32_t length, const std::vector<uint8_t>& data)
{
    Bytes b;
    b.u32(type);
    b.u32(length);
    b.raw(data);
    const std::vector<uint8_t> r = b.take();
    records_.insert(records_.end(), r.begin(), r.end());
}

// The record type comes from id, not from c.camIndex, so the caller has to keep the two equal.
void ConfigWriter::AddCamera(int id, const CameraBlock& c)
{
    AddRecord(RECORD_CAMERA_FRONT + static_cast<uint32_t>(id), EncodeCamera(c));
}

void ConfigWriter::AddTopview(const TopviewBlock& v)
{
    AddRecord(RECORD_TOPVIEW_FIRST + static_cast<uint32_t>(v.viewId), EncodeTopview(v));
}

// The view id is the offset from the first single-view type, so ids with gaps give record types
// with the same gaps.
void ConfigWriter::AddSingleview(const SingleviewBlock& v)
{
    AddRecord(RECORD_SINGLEVIEW_FIRST + static_cast<uint32_t>(v.viewId), EncodeSingleview(v));
}

void ConfigWriter::AddPgsLines(const PgsLineBlock& p)
{
    AddRecord(RECORD_PGS_LINES, EncodePgsLines(p));
}

void ConfigWriter::AddCarImage(const ImageBlock& image)
{
    AddRecord(RECORD_CAR_IMAGE, EncodeImage(image));
}

std::vector<uint8_t> ConfigWriter::Payload() const
{
    // The size covers the header as well as the records: with 220 bytes of records it is 1244. An
    // override replaces only the number stored in the header, while the bytes produced stay the
    // same.
    const uint32_t size = static_cast<uint32_t>(1024 + records_.size());
    Bytes b(size);
    char name[16] = {};
    // Cut to 16 bytes; a model name of 16 characters or more fills the field and leaves no
    // terminating zero.
    std::memcpy(name, modelName.data(), modelName.size() < 16 ? modelName.size() : 16);
    b.raw(name, sizeof name);
    b.u32(overridePayloadSize ? payloadSizeOverride : size);
    b.u32(cameraCount);
    b.u32(topviewCount);
    b.u32(singleviewCount);
    // The name and four numbers take 32 bytes; 992 zeros fill the header up to 1024, where the
    // first record starts.
    const std::vector<uint8_t> unused(1024 - 32, 0);
    b.raw(unused);
    b.raw(records_);
    return b.take();
}

std::vector<uint8_t> WrapConfig(const std::vector<uint8_t>& payload, int year, int month, int day)
{
    FlashDataInfo info;
    info.fileType = FILE_TYPE_CONFIG;
    info.date = {year, month, day};
    info.lutVersion = EncodeLutVersion(1, 0);
    std::vector<uint8_t> file;
    BuildFlashData(info, payload.data(), payload.size(), &file);
    return file;
}

std::string ContainerErrorText(const std::string& path, uint64_t payloadSize, int error)
{
    // EFBIG gets its own text because the payload size and the container's limit explain it better
    // than a message about the path.
    if (error == EFBIG)
        return "Its payload of " + std::to_string(payloadSize) + " bytes is more than a container holds (" +
               std::to_string(FLASHDATA_MAX_PAYLOAD_BYTES) + " bytes).";
    return kxp::fileErrorText(path, error);
}

ConfigWriter SampleConfig()
{
    ConfigWriter w;
    w.modelName = "SVM 8.31";
    w.cameraCount = 4;
    w.topviewCount = 1;
    w.singleviewCount = 4;

    // The synthetic rig's cameras (tools/rig): its fisheye lens (k, and d
    // as the rig fits it to invert k), its principal points and its nominal
    // poses: ground frame in mm with the car's middle at the origin, x to the
    // right, y towards the rear, cameras above the ground at negative
    // heights. A calibration of the rig's pictures then starts from the rig's
    // own camera model.
    struct Pose {
        float x, y, height, tilt, pan, rotate;
    };
    // The row number is the camera id, here and in the principal points, so both tables must keep
    // the same order.
    const Pose poses[4] = {{0, -2350, -650, 52, 0, 0},
                           {0, 2350, -850, 48, 0, 180},
                           {-1000, -400, -1050, 28, 0, -90},
                           {1000, -400, -1050, 28, 0, 90}};
    const float principal[4][2] = {{641.5f, 362.25f}, {638.75f, 358.5f}, {640.25f, 361.0f}, {642.0f, 359.25f}};
    const float lensK[4] = {1.1f, -0.035f, 0.004f, -0.0006f};
    const float lensD[9] = {0.0f,           0.90875113f,    0.0049626478f, -0.00166614295f, 0.0639183298f,
                            -0.0872368366f, 0.0659276322f, -0.0265006348f, 0.00451583741f};
    for (int id = 0; id < 4; ++id) {
        CameraBlock c;
        c.camIndex = id;
        c.f = 1.1f;
        c.mu = 362.0f;
        c.mv = 362.0f;
        c.cx = principal[id][0];
        c.cy = principal[id][1];
        std::copy(lensK, lensK + 4, c.k);
        std::copy(lensD, lensD + 9, c.d);
        c.sensorWidth = 1280;
        c.sensorHeight = 720;
        c.transX = poses[id].x;
        c.transY = poses[id].y;
        c.height = poses[id].height;
        c.tilt = poses[id].tilt;
        c.pan = poses[id].pan;
        c.rotate = poses[id].rotate;
        c.markerType = 0;
        c.markerLength = 600;
        c.pointCount = 6;
        c.validAngleH = 80.0f;
        c.validAngleUp = 60.0f;
        c.validAngleDown = 80.0f;
        c.sectorAngle = 45.0f;
        c.centerBandHalfWidth = 100.0f;
        c.marginTop = 40;
        c.marginBottom = 20;
        c.marginSide = 20;
        c.detectLimitA = 5000.0f;
        c.detectLimitB = 500.0f;
        w.AddCamera(id, c);
    }

    TopviewBlock top;
    top.viewId = 0;
    setName(top.name, "Top view");
    top.flags = 0x1;
    top.carWidth = 1900;
    top.carLength = 4800;
    top.carHeight = 1500;
    top.wheelBase = 2800;
    top.tread = 1600;
    top.rearOverhang = 900;
    top.frontFov = 60.0f;
    top.rearFov = 60.0f;
    top.blendWidth = 10.0f;
    top.lineColor = 0x00FFFFFF;
    top.lineWidth = 2;
    top.maskType = 0;
    top.scale = 20.0f;
    top.carCenterX = 160;
    top.carCenterY = 240;
    top.width = 320;
    top.height = 480;
    top.withCarRect = true;
    // The rectangle agrees with the fields above: length 4800 at scale 20 is 240 rows, 120 to 360
    // about centre row 240. Width 1900 gives 95, made 96 so that columns 112 to 208 lie evenly
    // about 160.
    top.carTop = 120;
    top.carLeft = 112;
    top.carRight = 208;
    top.carBottom = 360;
    w.AddTopview(top);

    const struct {
        int id;
        const char* name;
        uint32_t flags;
    } views[4] = {{0, "Front", 0x1}, {2, "Rear", 0x1 | 0x2000 | 0x200}, {4, "Left", 0x1}, {7, "Right", 0x1}};
    for (const auto& v : views) {
        SingleviewBlock s;
        s.viewId = v.id;
        setName(s.name, v.name);
        s.flags = v.flags;
        s.projectionAngle = 1.2f;
        s.scaleX = 1.0f;
        s.scaleY = 1.0f;
        s.tread = 1600;
        s.carLength = 4800;
        s.rearOverhang = 900;
        s.centerX = 360;
        s.centerY = 240;
        s.width = 720;
        s.height = 480;
        w.AddSingleview(s);
    }

    PgsLineBlock lines;
    lines.count = 3;
    const uint32_t distances[3] = {1000, 2000, 3000};
    const uint32_t colours[3] = {0x0000FF, 0x00FFFF, 0x00FF00};
    for (int i = 0; i < 3; ++i) {
        lines.distance[i] = distances[i];
        lines.width[i] = 4;
        lines.colour[i] = colours[i];
    }
    w.AddPgsLines(lines);

    // A 10 x 6 car seen from above: dark body, lighter windows, on the key
    // colour 0 (transparent).
    ImageBlock car;
    car.format = 0;
    car.width = 10;
    car.height = 6;
    // Pixels go in row by row, three bytes each without row padding. Column 0 is 0, 0, 0, the key
    // colour; column 2 is body (90, 40, 30) in row 0 and window (200, 180, 160) in row 1.
    for (uint32_t y = 0; y < car.height; ++y) {
        for (uint32_t x = 0; x < car.width; ++x) {
            const bool body = x >= 1 && x <= 8;
            const bool window = body && (x == 2 || x == 7) && y >= 1 && y <= 4;
            const uint8_t bgr[3] = {static_cast<uint8_t>(window ? 200 : body ? 90 : 0),
                                    static_cast<uint8_t>(window ? 180 : body ? 40 : 0),
                                    static_cast<uint8_t>(window ? 160 : body ? 30 : 0)};
            car.pixels.insert(car.pixels.end(), bgr, bgr + 3);
        }
    }
    w.AddCarImage(car);
    return w;
}

}  // namespace kxtools
