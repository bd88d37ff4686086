/*
 * Saves sample vehicle configurations as device files in scratch folders, reads the files back
 * from disk and compares them with the configuration, a synthetic camera rig and numbers worked
 * out by hand. Sample builds a calibrated configuration with guide points, its job() wraps that in
 * a DeviceFileJob, a writer fills the folder, and readContainer and then records turn a file into
 * typed records for the expect helpers. A job points at the configuration, and the configuration
 * points at the Sample's guide buffers, so the Sample must outlive its jobs. The later tests take
 * refusals, limits and rounding rules one at a time, some of them on payload bytes without a file.
 */
#include "device_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "config_writer.h"
#include "kxcalib.h"
#include "kxview.h"
#include "scratch_folder.h"
#include "synth_rig.h"
#include "unwritable_targets.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// A reader of the device files written from the file formats alone: it
// shares no layout or structure with the writers.

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    // Low byte first. The shift binds tighter than the OR, so bytes 34 12 give 0x1234. at() throws
    // when the offset is past the end, so a record that is too short fails the test instead of
    // reading foreign memory.
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Little-endian 32-bit read, the base of i32 and f32 below.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened to uint32_t before its shift; left as an int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

int32_t i32(const std::vector<uint8_t>& b, size_t at)
{
    // Reinterprets the same four bytes as signed, so FF FF FF FF reads as -1.
    return static_cast<int32_t>(le32(b, at));
}

float f32(const std::vector<uint8_t>& b, size_t at)
{
    // The bits are copied with memcpy rather than through a cast pointer, which would break the
    // aliasing rules. The result is bit-exact, so callers may compare floats with EXPECT_EQ.
    const uint32_t bits = le32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

int16_t s16(const std::vector<uint8_t>& b, size_t at)
{
    // The 16-bit pattern is taken as two's complement: 0xFFFF is -1. Guide points left of or
    // behind the origin need the sign.
    return static_cast<int16_t>(le16(b, at));
}

// One file taken apart: the header words in file order, the payload with the sum bytes already
// removed, and the size on disk. The payload stays empty when the file's length does not fit its
// header.
struct Container {
    uint16_t words[16] = {};
    std::vector<uint8_t> payload;
    size_t fileSize = 0;
};

std::vector<uint8_t> fileBytes(const fs::path& path)
{
    // A path that cannot be opened yields an empty vector, which readContainer then reports as a
    // file shorter than its header.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a container: sixteen header words, then the payload with a sum byte
// after every 131071 bytes and after the last one; every sum checked.
Container readContainer(const fs::path& path)
{
    Container c;
    const std::vector<uint8_t> file = fileBytes(path);
    c.fileSize = file.size();
    EXPECT_GE(file.size(), 32u) << path;
    // EXPECT_GE records the failure but does not stop, so this return keeps the header loop from
    // reading past a short file.
    if (file.size() < 32)
        return c;
    for (int i = 0; i < 16; ++i)
        c.words[i] = le16(file, 2 * i);
    // Word 4 is the high half of the payload size and word 5 the low half: 32500 bytes are stored
    // as 0 and 32500, 131072 bytes as 2 and 0.
    const uint32_t size = static_cast<uint32_t>(c.words[4]) << 16 | c.words[5];
    // Adding 131070 before the division rounds up, giving one sum byte per started block: 160
    // bytes need 1, 131071 still need 1, 131072 need 2 and an empty payload needs none.
    const size_t expected = 32 + size + (size + 131070) / 131071;
    EXPECT_EQ(file.size(), expected) << path;
    // With a wrong length the loop below could index past the file, so the container goes back
    // without a payload and the caller's record checks fail instead.
    if (file.size() != expected)
        return c;
    size_t at = 32;
    uint8_t sum = 0;
    // Counting from 1 makes i the number of payload bytes taken so far, so a block ends where i is
    // a multiple of 131071, and the last block, usually shorter, ends at i == size.
    for (uint32_t i = 1; i <= size; ++i) {
        c.payload.push_back(file[at]);
        sum = static_cast<uint8_t>(sum + file[at++]);
        if (i % 131071 == 0 || i == size) {
            // The sum byte is compared before the reset and is not itself added. The sum wraps at
            // 256 and starts again from 0 for the next block.
            EXPECT_EQ(file[at++], sum) << path << " block ending at payload byte " << i;
            sum = 0;
        }
    }
    return c;
}

// One type-length-value entry. The length is not kept apart, since data.size() equals it.
struct Record {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// The records of a TLV sequence from `from`; they must fill it exactly.
std::vector<Record> records(const std::vector<uint8_t>& payload, size_t from = 0)
{
    std::vector<Record> out;
    size_t at = from;
    while (at < payload.size()) {
        // Eight bytes are needed for the type and length words. The check is repeated as an if
        // because EXPECT_LE lets the loop go on, and the reads would then run off the end.
        EXPECT_LE(at + 8, payload.size());
        if (at + 8 > payload.size())
            break;
        Record r;
        r.type = le32(payload, at);
        const uint32_t length = le32(payload, at + 4);
        EXPECT_LE(at + 8 + length, payload.size()) << "record " << r.type;
        // A length that reaches past the payload ends the walk with the records read so far. The
        // callers' checks on the record count then fail as well.
        if (at + 8 + length > payload.size())
            break;
        const auto first = payload.begin() + static_cast<long>(at + 8);
        r.data.assign(first, first + static_cast<long>(length));
        out.push_back(std::move(r));
        // The next record follows directly, with no alignment padding: a record of 24 data bytes
        // moves the position by 32.
        at += 8 + length;
    }
    return out;
}

// Stands in for the default clock in the jobs, so that the date words of the header do not depend
// on the day the tests run.
FlashDataDate fixedDate()
{
    return {2018, 12, 15};
}

// Header words of a file written on 2018-12-15 with data version major.minor.
void expectHeader(const Container& c, uint16_t type, uint16_t version, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(c.words[0], type);
    EXPECT_EQ(c.words[1], 32);
    // The date is stored as BCD, so its decimal digits can be read off the hex value: 2018 is
    // 0x2018, and month 12 with day 15 is 0x1215.
    EXPECT_EQ(c.words[2], 0x2018);
    EXPECT_EQ(c.words[3], 0x1215);
    EXPECT_EQ((static_cast<uint32_t>(c.words[4]) << 16 | c.words[5]), c.payload.size());
    EXPECT_EQ(c.words[6], version);
    // The last word is the sum of the fifteen before it, cut to 16 bits. It is added up here from
    // the words read, so a header changed after its sum was made would fail.
    uint32_t sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += c.words[i];
    for (int i = 7; i < 15; ++i)
        EXPECT_EQ(c.words[i], 0) << "word " << i;
    EXPECT_EQ(c.words[15], sum & 0xFFFF);
}

// The device pose convention worked out by hand from its definition, in the
// same single precision and constants.
void deviceConvention(const KxCameraParam& cam, float pose[6])
{
    // Angles come in degrees. The factors are kept at this float precision because the results are
    // compared with a tolerance of only 0.001 degree.
    const float T = cam.TiltAngle * 0.017453f, R = cam.RotateAngle * 0.017453f, P = cam.PanAngle * 0.017453f;
    // L, D and H form a unit vector: L*L + D*D comes to sin(P)^2 * cos(T)^2 + sin(T)^2, and H*H
    // supplies the rest up to 1.
    const float L = std::sin(P) * std::cos(R) * std::cos(T) + std::sin(T) * std::sin(R);
    const float D = std::sin(P) * std::sin(R) * std::cos(T) - std::cos(R) * std::sin(T);
    const float H = std::cos(P) * std::cos(T);
    pose[0] = std::atan2(-L, -D) * 57.29578f;                                     // pan
    // The root makes the tilt lie between 0 and 90 degrees whatever the sign of H. With tilt 40
    // and pan and rotate 0, L is 0, D is -0.643 and H is 0.766, so the result is atan(0.766 /
    // 0.643) = 50 degrees.
    pose[1] = std::atan2(std::sqrt(H * H / (L * L + D * D)), 1.0f) * 57.29578f;  // tilt
    pose[2] = std::atan2(std::sin(P), std::cos(P) * std::sin(T)) * 57.29578f;   // rotate
    pose[3] = cam.CamTransX;
    // Y and height change sign while X does not: a camera at height -900 goes out as 900.
    pose[4] = -cam.CamTransY;
    pose[5] = -cam.CamHeight;
}

// Distance between two directions in degrees, 0 to 180, so that angles on either side of a full
// turn count as close: 359 and 1 give 358, then -2, then 2.
float angleDiff(float a, float b)
{
    // fmod brings the difference within one turn of zero but keeps its sign, which is why both
    // corrections below are needed.
    float d = std::fmod(a - b, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    if (d < -180.0f)
        d += 360.0f;
    return std::fabs(d);
}

// ---------------------------------------------------------------------------
// The synthetic sample, calibrated.

const kxrig::Rig& rig()
{
    // Built on the first call and kept for the rest of the run, so the tests share one set of
    // cameras. Callers get a const reference and copy a camera record before changing it.
    static const kxrig::Rig r = [] {
        kxrig::Options options;
        options.render = {{false, false, false, false}};
        return kxrig::makeRig(options);
    }();
    return r;
}

// The sample configuration with the pictures as the Preview holds them, the
// camera set calibrated from the rig's marker corners, and the guide points
// of every steering step.
struct Sample {
    KxVehicleConfig config;
    // Storage behind config.pgs.worldPoints and config.pgs.imagePoints. A copy of the
    // configuration still points here, so the buffers must not be resized or destroyed while one
    // is in use.
    std::vector<float> world, image;
    kxtools::ImageBlock carBlock;   // the car picture as the configuration brought it
    kxtools::ImageBlock overlayBlock;

    explicit Sample(const std::string& modelName)
    {
        // The sample is written out as a configuration file and read back, so the configuration
        // has passed through the real reader; the model name in it decides config.modelNumber.
        kxtools::ConfigWriter writer = kxtools::SampleConfig();
        writer.modelName = modelName;
        const std::vector<uint8_t> file = kxtools::WrapConfig(writer.Payload());
        EXPECT_EQ(ReadConfigBytes(&config, file.data(), file.size()), 0);
        // The car picture of the sample, packed, as the configuration holds it.
        carBlock.format = 0, carBlock.width = 10, carBlock.height = 6;
        carBlock.pixels.assign(config.carPicture.pixels.begin(), config.carPicture.pixels.end());
        // The held row length is 3 bytes per pixel rounded up to a multiple of 4: 10 pixels are 30
        // bytes, (30 + 3) / 4 * 4 = 32. Packing drops 2 bytes from each of the 6 rows, 192 bytes
        // down to 180.
        pack(carBlock, (3 * 10 + 3) / 4 * 4);

        // The camera records of the rig (lens and marker corners) in place of
        // the sample's, calibrated as Apply AVM does.
        for (int k = 0; k < 4; ++k) {
            config.cameraSet[k] = rig().cameras[k].param;
            // Set after the copy, which overwrites the whole record, so that each record's index
            // matches its slot; expectCalibInfo checks it as the first word of a camera block.
            config.cameraSet[k].camIndex = k;
        }
        // One handle goes through create, init, apply and release in that order. The poses are
        // read afterwards from config.cameraSet, so nothing of the handle is needed once it is
        // released.
        KxHandle* h = kxMultiCalibCreate(0);
        EXPECT_EQ(kxMultiCalibInit(h, config.cameraSet[0].markerType, config.cameraSet[0].markerLength,
                                   config.cameraSet, 0),
                  0);
        EXPECT_EQ(kxMultiCalibApply(h, config.cameraSet, nullptr, 4800), 0);
        kxMultiCalibRelease(&h);

        // This part has to follow the calibration, because the image points are projected through
        // the rear camera's record.
        KxPgsParam& pgs = config.pgs;
        // Two floats per point, with room for the full number of steps and points. The size is
        // fixed before data() is taken below; a later resize could move the storage and leave the
        // configuration's pointers dangling.
        world.assign(static_cast<size_t>(PGS_MAX_STEPS) * PGS_MAX_POINTS * 2, 0.0f);
        image.assign(world.size(), 0.0f);
        pgs.worldPoints = world.data();
        pgs.imagePoints = image.data();
        pgs.steps = PGS_MAX_STEPS;
        for (int i = 0; i < pgs.steps; ++i) {
            // Set to the full capacity again before each call, and read back after it as the
            // number of points to project.
            pgs.pointsPerStep = PGS_MAX_POINTS;
            // Centres the angles on zero: with 81 steps i - 40 runs from -40 to 40, so set 40 is
            // the straight one that the static guide file must hold.
            pgs.steerAngle = i - (pgs.steps - 1) / 2;
            // The step's slot lies at a fixed distance of PGS_MAX_POINTS points, two floats each,
            // in both buffers, so world and image sets stay aligned by index.
            float* w = world.data() + 2 * i * PGS_MAX_POINTS;
            EXPECT_EQ(kxGetPGSWorldPoints(&pgs, w), 0) << i;
            EXPECT_EQ(kxGetPGSWorldToImage(&config.cameraSet[CAMERA_REAR], w, image.data() + 2 * i * PGS_MAX_POINTS,
                                           pgs.pointsPerStep),
                      0)
                << i;
        }
    }

    // The padded rows of a held format-0 picture back to packed rows.
    static void pack(kxtools::ImageBlock& block, size_t heldRow)
    {
        // Copies width * 3 bytes from the start of each held row and skips the rest. The result is
        // built in a separate vector because the source is still being read.
        std::vector<uint8_t> packed;
        for (uint32_t y = 0; y < block.height; ++y)
            packed.insert(packed.end(), block.pixels.begin() + static_cast<long>(y * heldRow),
                          block.pixels.begin() + static_cast<long>(y * heldRow + block.width * 3));
        block.pixels = packed;
    }

    // An overlay picture 7 pixels wide (rows of 21 bytes, held as 24).
    void addOverlay()
    {
        KxPicture& o = config.overlayPicture;
        o.loaded = 1, o.format = 0, o.width = 7, o.height = 5, o.keyColour = 0x00FF00FF;
        o.pixels.assign(24 * 5, 0xEE);   // padding bytes that must not reach the file
        overlayBlock.format = 0, overlayBlock.width = 7, overlayBlock.height = 5;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 21; ++x) {
                // Rows start at 0, 40, 80, 120 and 160 and x stays below 21, so the 105 values all
                // differ, fit a byte (at most 180) and cannot equal the 0xEE padding. A shifted
                // row or a leaked padding byte therefore shows.
                const uint8_t v = static_cast<uint8_t>(y * 40 + x);
                o.pixels[static_cast<size_t>(y * 24 + x)] = v;
                overlayBlock.pixels.push_back(v);
            }
        }
    }

    // The car picture in the 4-byte form model 610 keeps it in.
    void carToFourBytes()
    {
        KxPicture& car = config.carPicture;
        std::vector<uint8_t> rgba(static_cast<size_t>(car.width) * car.height * 4);
        // Converts from the padded 3-byte pixels while they are still in place; only then are
        // format and pixels replaced. The expected block gets the same converted bytes, so what
        // the test checks is that the writer carries them unchanged.
        kxRGB24toRGB32(car.pixels.data(), rgba.data(), car.width, car.height);
        car.format = 2;
        car.pixels = rgba;
        carBlock.format = 2;
        carBlock.pixels = rgba;
    }

    // Makes a new job, with empty result lists, on this Sample's configuration. The job stores a
    // pointer, so changes made to config afterwards still reach the writers.
    DeviceFileJob job(uint32_t major = 1, uint32_t minor = 0)
    {
        DeviceFileJob j;
        j.config = &config;
        // Presence is taken from the slots' valid marks over the full tables, not from the view
        // counts. Tests that switch on more views than the sample has must set these flags
        // themselves.
        for (int k = 0; k < KX_TOP_VIEW_COUNT; ++k)
            j.topViewPresent[k] = config.topViews[k].valid != 0;
        for (int k = 0; k < KX_SINGLE_VIEW_COUNT; ++k)
            j.singleViewPresent[k] = config.singleViews[k].valid != 0;
        j.lutMajor = major;
        j.lutMinor = minor;
        j.clock = fixedDate;
        // Every step's points were made above.
        j.pgsWorldPointsCurrent = true;
        j.pgsImagePointsCurrent = true;
        return j;
    }
};

// Every file under a folder, relative path -> size.
std::map<std::string, uintmax_t> filesUnder(const fs::path& root)
{
    // A map keeps the paths sorted, so listings compare equal whatever order the directory is
    // walked in. Folders are left out, so an empty folder does not count as output.
    std::map<std::string, uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = e.file_size();
    }
    return out;
}

// Checks a picture file: a 16-byte description record, then a pixel record. An ASSERT here leaves
// only this helper, and the calling test goes on with its next file.
void expectPicture(const Container& c, const kxtools::ImageBlock& block, uint32_t key, const std::string& what)
{
    SCOPED_TRACE(what);
    const std::vector<Record> r = records(c.payload);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, 16u);
    ASSERT_EQ(r[0].data.size(), 16u);
    EXPECT_EQ(le32(r[0].data, 0), block.format);
    EXPECT_EQ(le32(r[0].data, 4), block.width);
    EXPECT_EQ(le32(r[0].data, 8), block.height);
    EXPECT_EQ(le32(r[0].data, 12), key);
    EXPECT_EQ(r[1].type, 17u);
    // The blocks passed in are of format 0 with 3 bytes per pixel or format 2 with 4.
    const size_t bpp = block.format == 2 ? 4 : 3;
    EXPECT_EQ(r[1].data.size(), block.width * block.height * bpp);
    EXPECT_EQ(r[1].data, block.pixels);
    // The 32 bytes are two record heads of 8 and the 16-byte description. The 10 x 6 car picture
    // comes to 212 bytes in format 0 and 272 in format 2.
    EXPECT_EQ(c.payload.size(), 32 + block.width * block.height * bpp);
}

// The calibration information: header, camera, view and line records.
void expectCalibInfo(const Container& c, const KxVehicleConfig& calibrated, bool ci05, bool lines)
{
    const std::vector<uint8_t>& p = c.payload;
    ASSERT_GE(p.size(), 1024u);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 4), ci05 ? "CI05" : "CI04");
    // The size word counts the whole payload, including the 1024-byte header it stands in.
    EXPECT_EQ(le32(p, 4), p.size());
    EXPECT_EQ(le32(p, 8), 0u);
    EXPECT_EQ(le32(p, 12), 1u);   // the sample's one top view
    EXPECT_EQ(le32(p, 16), 4u);   // and four single views
    // ASSERT rather than EXPECT, so a header full of garbage gives one failure and not a thousand.
    for (size_t i = 20; i < 1024; ++i)
        ASSERT_EQ(p[i], 0) << "header byte " << i;
    EXPECT_LE(p.size(), ci05 ? 4252u : 4172u);

    const std::vector<Record> r = records(p, 1024);
    // The order is fixed: four cameras, the top view, four single views, then the line record if
    // shown. The count is asserted because the code below picks records by index, up to r[9].
    ASSERT_EQ(r.size(), 4u + 1u + 4u + (lines ? 1u : 0u));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("camera " + std::to_string(k));
        const KxCameraParam& cam = calibrated.cameraSet[k];
        const std::vector<uint8_t>& b = r[k].data;
        EXPECT_EQ(r[k].type, 10u + k);
        ASSERT_EQ(b.size(), 340u);
        EXPECT_EQ(i32(b, 0), k);
        EXPECT_EQ(f32(b, 4), cam.f);
        EXPECT_EQ(f32(b, 16), cam.cx);
        EXPECT_EQ(f32(b, 24), cam.k[0]);
        EXPECT_EQ(f32(b, 48), cam.d[1]);
        EXPECT_EQ(i32(b, 80), cam.ssize_width);
        EXPECT_EQ(i32(b, 84), cam.ssize_height);
        // The pose recomputed from the written points: the calibrated one.
        std::printf("  camera %d written - calibrated: %6.2f %6.2f %6.2f mm, %6.3f %6.3f %6.3f deg\n", k,
                    f32(b, 96) - cam.CamTransX, f32(b, 100) - cam.CamTransY, f32(b, 104) - cam.CamHeight,
                    angleDiff(f32(b, 108), cam.TiltAngle), angleDiff(f32(b, 112), cam.PanAngle),
                    angleDiff(f32(b, 116), cam.RotateAngle));
        // The writer recomputes the pose from the six points it stores, so it may differ from the
        // calibrated one by float rounding; hence a narrow tolerance here and exact comparison for
        // the copied lens values.
        EXPECT_NEAR(f32(b, 96), cam.CamTransX, 0.05f);
        EXPECT_NEAR(f32(b, 100), cam.CamTransY, 0.05f);
        EXPECT_NEAR(f32(b, 104), cam.CamHeight, 0.05f);
        EXPECT_LT(angleDiff(f32(b, 108), cam.TiltAngle), 0.001f);
        EXPECT_LT(angleDiff(f32(b, 112), cam.PanAngle), 0.001f);
        EXPECT_LT(angleDiff(f32(b, 116), cam.RotateAngle), 0.001f);
        // And the rig's true pose, within what the calibration achieves on
        // exact corners.
        const kxrig::Pose& truth = rig().cameras[k].pose;
        EXPECT_NEAR(f32(b, 96), truth.x, 20.0);
        EXPECT_NEAR(f32(b, 100), truth.y, 20.0);
        EXPECT_NEAR(f32(b, 104), truth.z, 20.0);
        EXPECT_LT(angleDiff(f32(b, 108), static_cast<float>(truth.tilt)), 0.3f);
        EXPECT_LT(angleDiff(f32(b, 112), static_cast<float>(truth.pan)), 0.3f);
        EXPECT_LT(angleDiff(f32(b, 116), static_cast<float>(truth.rotate)), 0.3f);
        EXPECT_EQ(f32(b, 120), 0.0f);
        EXPECT_EQ(f32(b, 124), 0.0f);
        EXPECT_EQ(i32(b, 128), cam.markerType);
        EXPECT_EQ(i32(b, 132), cam.markerLength);
        EXPECT_EQ(i32(b, 136), 6);
        // The block has room for ten points but the rig supplies six; the slots after them must be
        // zero. Image points start at 140 and, ten pairs of 8 bytes later, ground points start at
        // 220.
        for (int i = 0; i < 10; ++i) {
            const float ix = i < 6 ? cam.imagePoints[i][0] : 0.0f, iy = i < 6 ? cam.imagePoints[i][1] : 0.0f;
            // Ground points are written relative to the camera's world origin, which is subtracted
            // here as the writer does it.
            const float wx = i < 6 ? cam.worldPoints[i][0] - cam.worldOriginX : 0.0f;
            const float wy = i < 6 ? cam.worldPoints[i][1] - cam.worldOriginY : 0.0f;
            EXPECT_EQ(f32(b, 140 + 8 * i), ix) << i;
            EXPECT_EQ(f32(b, 144 + 8 * i), iy) << i;
            EXPECT_EQ(f32(b, 220 + 8 * i), wx) << i;
            EXPECT_EQ(f32(b, 224 + 8 * i), wy) << i;
        }
        EXPECT_EQ(f32(b, 300), cam.validAngleH);
        EXPECT_EQ(f32(b, 316), cam.centerBandHalfWidth);
        EXPECT_EQ(i32(b, 320), cam.marginTop);
        EXPECT_EQ(i32(b, 328), cam.marginSide);
        EXPECT_EQ(f32(b, 336), cam.detectLimitB);
    }

    const KxMultiviewParam& top = calibrated.topViews[0];
    const std::vector<uint8_t>& t = r[4].data;
    EXPECT_EQ(r[4].type, 20u);
    ASSERT_EQ(t.size(), ci05 ? 104u : 88u);
    EXPECT_EQ(i32(t, 0), 0);
    EXPECT_EQ(le32(t, 4), top.flags);
    const int32_t ints[6] = {1900, 4800, 1500, 2800, 1600, 900};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i32(t, 8 + 4 * i), ints[i]) << i;
    EXPECT_EQ(f32(t, 32), 60.0f);
    EXPECT_EQ(f32(t, 36), 60.0f);
    EXPECT_EQ(f32(t, 40), 10.0f);
    EXPECT_EQ(le32(t, 44), 0x00FFFFFFu);
    EXPECT_EQ(i32(t, 48), 2);
    EXPECT_EQ(i32(t, 52), 0);
    EXPECT_EQ(f32(t, 56), 20.0f);
    EXPECT_EQ(i32(t, 64), 160);
    EXPECT_EQ(i32(t, 68), 240);
    EXPECT_EQ(i32(t, 72), 320);
    EXPECT_EQ(i32(t, 76), 480);
    // The CI05 record has the car rectangle appended in 16 more bytes, 88 to 104, in the order
    // top, left, right, bottom.
    if (ci05) {
        EXPECT_EQ(i32(t, 88), top.carTop);
        EXPECT_EQ(i32(t, 92), top.carLeft);
        EXPECT_EQ(i32(t, 96), top.carRight);
        EXPECT_EQ(i32(t, 100), top.carBottom);
    }

    // The ids have gaps, so id and slot differ: slot 3 holds view 7 and its record type is 47. The
    // flags, in contrast, are looked up by slot.
    const int ids[4] = {0, 2, 4, 7};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("single view " + std::to_string(ids[k]));
        const std::vector<uint8_t>& s = r[5 + k].data;
        EXPECT_EQ(r[5 + k].type, 40u + ids[k]);
        ASSERT_EQ(s.size(), 92u);
        EXPECT_EQ(i32(s, 0), ids[k]);
        EXPECT_EQ(le32(s, 4), calibrated.singleViews[k].flags);
        EXPECT_EQ(f32(s, 8), 1.2f);      // projection angle
        EXPECT_EQ(f32(s, 32), 1.0f);     // scale x
        EXPECT_EQ(f32(s, 36), 1.0f);     // scale y
        EXPECT_EQ(i32(s, 52), 1600);
        EXPECT_EQ(i32(s, 56), 4800);
        EXPECT_EQ(i32(s, 60), 900);
        EXPECT_EQ(i32(s, 68), 360);
        EXPECT_EQ(i32(s, 72), 240);
        EXPECT_EQ(i32(s, 76), 720);
        EXPECT_EQ(i32(s, 80), 480);
    }
    if (lines) {
        const std::vector<uint8_t>& l = r[9].data;
        EXPECT_EQ(r[9].type, 60u);
        // Two words and three tables of five words: 8 + 3 * 20 = 68. The sample fills three
        // entries of each table and the other two must be zero.
        ASSERT_EQ(l.size(), 68u);
        EXPECT_EQ(le32(l, 0), 0u);
        EXPECT_EQ(le32(l, 4), 3u);
        const uint32_t colours[3] = {0xFF0000FF, 0xFF00FFFF, 0xFF00FF00};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(le32(l, 8 + 4 * i), i < 3 ? 1000u * (i + 1) : 0u) << i;
            EXPECT_EQ(le32(l, 28 + 4 * i), i < 3 ? 4u : 0u) << i;
            EXPECT_EQ(le32(l, 48 + 4 * i), i < 3 ? colours[i] : 0u) << i;
        }
    }
}

void expectPgs(const Container& c, const KxPgsParam& pgs, bool dynamic)
{
    SCOPED_TRACE(dynamic ? "dynamic" : "static");
    const std::vector<Record> r = records(c.payload);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, 16u);
    const std::vector<uint8_t>& h = r[0].data;
    // Three words, three tables of five words and three closing words: 12 + 60 + 12 = 84.
    ASSERT_EQ(h.size(), 84u);
    EXPECT_EQ(le32(h, 0), dynamic ? 1u : 0u);
    EXPECT_EQ(le32(h, 4), 0u);
    EXPECT_EQ(le32(h, 8), 3u);
    const uint32_t colours[3] = {0xFF0000FF, 0xFF00FFFF, 0xFF00FF00};
    // Each count includes both sides of a line, and the first two a separator: 2 * 19 + 1 = 39, 2
    // * 12 + 1 = 25 and 2 * 18 = 36, together the 100 points of a set.
    const uint32_t counts[3] = {39, 25, 36};   // 19, 12 and 18 points a side, two separators
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(le32(h, 12 + 4 * i), i < 3 ? 4u : 0u) << i;
        EXPECT_EQ(le32(h, 32 + 4 * i), i < 3 ? colours[i] : 0u) << i;
        EXPECT_EQ(le32(h, 52 + 4 * i), i < 3 ? counts[i] : 0u) << i;
    }
    // Steps on either side of straight ahead, (81 - 1) / 2 = 40. A static file has a single set
    // and therefore 0 in both words.
    EXPECT_EQ(le32(h, 72), dynamic ? 40u : 0u);
    EXPECT_EQ(le32(h, 76), dynamic ? 40u : 0u);
    EXPECT_EQ(le32(h, 80), 1u);
    EXPECT_EQ(r[1].type, 17u);
    const size_t sets = dynamic ? 81 : 1;
    // A point is two 16-bit numbers, 4 bytes: 400 bytes for the static file and 81 * 400 = 32400
    // for the dynamic one.
    ASSERT_EQ(r[1].data.size(), sets * 100 * 4);
    // Each point rounded half away from zero from the world points; the
    // static file holds the straight (middle) set.
    const size_t first = dynamic ? 0 : 40 * 100;
    for (size_t i = 0; i < sets * 100; ++i) {
        const float x = pgs.worldPoints[2 * (first + i)], y = pgs.worldPoints[2 * (first + i) + 1];
        // The half is added away from zero and the fraction cut off: 2.5 becomes 3 and -2.5
        // becomes -3. Adding 0.5 to both signs would turn -2.5 into -2.
        const auto round = [](float v) { return static_cast<int16_t>(std::trunc(v >= 0 ? v + 0.5f : v - 0.5f)); };
        ASSERT_EQ(s16(r[1].data, 4 * i), round(x)) << i;
        ASSERT_EQ(s16(r[1].data, 4 * i + 2), round(y)) << i;
    }
}

// A model's name as the configuration spells it, the number it must be read as, and the complete
// list of files a save has to leave, with their sizes.
struct ModelCase {
    const char* modelName;
    int32_t model;
    std::map<std::string, uintmax_t> files;   // relative path -> size
};

// Saves one model in a folder of its own and decodes what was written. The file list is compared
// first, then the header, and after it the content of each file.
void saveAndDecode(const ModelCase& mc, const fs::path& drivePath)
{
    SCOPED_TRACE(mc.modelName);
    Sample s(mc.modelName);
    ASSERT_EQ(s.config.modelNumber, mc.model);
    // Model 610 keeps its car picture in four bytes per pixel. The others get an overlay picture,
    // 830 included, whose expected list has no overlay file: a held picture alone must not make
    // the writer produce one.
    if (mc.model == 610)
        s.carToFourBytes();
    else
        s.addOverlay();
    // Copied before the save, so the files are compared with the values that went in even where a
    // writer changes the configuration, as it does with pgsMode.
    const KxVehicleConfig calibrated = s.config;
    fs::create_directories(drivePath);
    // Gives a plain path the path() and / of a ScratchFolder, so the checks below read like those
    // in the other tests.
    struct {
        fs::path p;
        const fs::path& path() const { return p; }
        fs::path operator/(const std::string& name) const { return p / name; }
    } drive{drivePath};
    // Version 12.34 has four different digits, so swapped parts or a binary instead of a BCD value
    // would show; the header word must be 0x1234.
    DeviceFileJob job = s.job(12, 34);
    job.pgsLinesShown = mc.model == 831 ? 1 : 0;
    // A marker value other than 0: writing the line record sets the mode to 0, and the check
    // further down expects 7 to survive when no such record is written.
    s.config.pgs.pgsMode = 7;
    std::vector<std::string> texts;
    std::vector<int> positions;
    std::vector<std::string> messages;
    job.progress.setText = [&](const std::string& t) { texts.push_back(t); };
    job.progress.setPos = [&](int p) { positions.push_back(p); };
    job.progress.message = [&](const std::string& t, DeviceMessageKind) { messages.push_back(t); };

    const auto start = std::chrono::steady_clock::now();
    // The root ends in a slash here, while the other tests pass it without one, so both forms of
    // the drive path are covered.
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string() + "/"), 1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("model %d: files written in %.2f ms\n", mc.model, ms);
    EXPECT_LT(ms, 2000.0);

    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(job.failed.empty());
    EXPECT_EQ(SaveResultText(job.failed), "Output file saved successfully.");
    const std::map<std::string, uintmax_t> files = filesUnder(drive.path());
    EXPECT_EQ(files, mc.files);
    for (const auto& f : files)
        std::printf("  %-28s %6ju bytes\n", f.first.c_str(), f.second);
    EXPECT_EQ(job.written.size(), mc.files.size());
    // One progress text per file written. Model 610 shows the guide-point text twice, for its
    // static and its dynamic file.
    EXPECT_EQ(texts.size(), mc.files.size());
    EXPECT_EQ(positions.back(), 100);

    const uint16_t version = 0x1234;
    if (mc.model == 610) {
        EXPECT_EQ(texts, (std::vector<std::string>{"Saving the Param files..", "Saving image data files..",
                                                   "Saving PGS files..", "Saving PGS files.."}));
        const Container cam = readContainer(drive / "trHD/Param/uxCamInfo.bin");
        expectHeader(cam, 0x3205, version, "CamInfo");
        ASSERT_EQ(cam.payload.size(), 160u);
        const std::vector<Record> r = records(cam.payload);
        ASSERT_EQ(r.size(), 5u);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("camera " + std::to_string(k));
            EXPECT_EQ(r[k].type, 16u + k);
            ASSERT_EQ(r[k].data.size(), 24u);
            float pose[6];
            deviceConvention(calibrated.cameraSet[k], pose);
            // The three angles pass through trigonometry and get a small tolerance. The three
            // positions are copied or negated, which is exact, so their tolerance is zero.
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(f32(r[k].data, 4 * i), pose[i], i < 3 ? 1e-3f : 0.0f) << i;
        }
        EXPECT_EQ(r[4].type, 20u);
        ASSERT_EQ(r[4].data.size(), 24u);
        // Two opposite corners of the box, half of 1900 and 4800 either side of the centre, with
        // the height running from 0 to 1500.
        const float box[6] = {-950, -2400, 0, 950, 2400, 1500};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f32(r[4].data, 4 * i), box[i]) << i;

        const Container car = readContainer(drive / "trHD/data/ux2dCarImg.bin");
        expectHeader(car, 0x3207, version, "car");
        expectPicture(car, s.carBlock, 0, "car");
        const Container stat = readContainer(drive / "trHD/Osd/uxStaticPG.bin");
        expectHeader(stat, 0x3209, version, "static");
        expectPgs(stat, s.config.pgs, false);
        const Container dyn = readContainer(drive / "trHD/Osd/uxDynamicPG.bin");
        expectHeader(dyn, 0x320A, version, "dynamic");
        expectPgs(dyn, s.config.pgs, true);
    } else {
        const bool ci05 = mc.model == 831;
        const Container ci = readContainer(drive / "wemd/param/qzCalibInfo.bin");
        expectHeader(ci, 0x8304, version, "CalibInfo");
        expectCalibInfo(ci, calibrated, ci05, job.pgsLinesShown == 1);
        // The mode is cleared only together with writing the line record, which in these cases
        // means model 831.
        EXPECT_EQ(s.config.pgs.pgsMode, job.pgsLinesShown == 1 ? 0 : 7);
        const Container car = readContainer(drive / "wemd/data/qzCarImg.bin");
        expectHeader(car, 0x8306, version, "car");
        expectPicture(car, s.carBlock, 0, "car");
        if (ci05) {
            const Container ovl = readContainer(drive / "wemd/data/qzOvlImg.bin");
            expectHeader(ovl, 0x830B, version, "overlay");
            expectPicture(ovl, s.overlayBlock, 0x00FF00FF, "overlay");
        }
    }
}

// Sizes: container = 32 + payload + one sum byte per started 131071 bytes.
// 610: CamInfo 160; car 32 + 10 x 6 x 4; static PGS 100 + 400; dynamic PGS
// 100 + 81 x 400. 830: CI04 1024 + 4 x 348 + 96 + 4 x 100; car 32 + 10 x 6 x 3.
// 831: CI05 adds 16 bytes of car rectangle and the 76-byte line record;
// overlay 32 + 7 x 5 x 3.
TEST(SaveSample, WritesEveryFileOfThreeModelsAndTheyDecode)
{
    // The totals work out as 1024 + 1392 + 96 + 400 = 2912 for CI04 and 2912 + 16 + 76 = 3004 for
    // CI05. The 100 bytes of a guide file before its points are the 84-byte header and two record
    // heads of 8.
    const ModelCase cases[] = {
        {"SVM 6.10", 610,
         {{"trHD/Param/uxCamInfo.bin", 32 + 160 + 1},
          {"trHD/data/ux2dCarImg.bin", 32 + 272 + 1},
          {"trHD/Osd/uxStaticPG.bin", 32 + 500 + 1},
          {"trHD/Osd/uxDynamicPG.bin", 32 + 32500 + 1}}},
        {"SVM 8.30", 830, {{"wemd/param/qzCalibInfo.bin", 32 + 2912 + 1}, {"wemd/data/qzCarImg.bin", 32 + 212 + 1}}},
        {"SVM 8.31", 831,
         {{"wemd/param/qzCalibInfo.bin", 32 + 3004 + 1},
          {"wemd/data/qzCarImg.bin", 32 + 212 + 1},
          {"wemd/data/qzOvlImg.bin", 32 + 137 + 1}}},
    };
    kxtest::ScratchFolder scratch;
    // A separate folder for each model, because 830 and 831 use the same file names and one
    // model's leftovers would enter the other's list.
    for (const ModelCase& mc : cases)
        saveAndDecode(mc, scratch / std::to_string(mc.model));
}

// ---------------------------------------------------------------------------
// Failures and limits.

// Every file of the sample's model 831 under `drive`, relative path -> bytes.
std::map<std::string, std::vector<uint8_t>> contentsUnder(const fs::path& drive)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& f : filesUnder(drive))
        out[f.first] = fileBytes(drive / f.first);
    return out;
}

TEST(SaveFailures, AFileThatCannotBeWrittenIsNamedAndTheOldOneStays)
{
    Sample s("SVM 8.31");
    s.addOverlay();
    kxtest::ScratchFolder drive;
    DeviceFileJob first = s.job(1, 0);
    ASSERT_EQ(SaveOutputFiles(first, drive.path().string()), 1);
    ASSERT_TRUE(first.failed.empty());
    // The files of version 1.0 as they are on disk. The next save carries version 2.0, so a
    // replaced file would differ at least in its header.
    const auto before = contentsUnder(drive.path());
    ASSERT_EQ(before.size(), 3u);

    // A full disk: every file fails, each is named, each old file stays whole.
    DeviceFileJob full = s.job(2, 0);
    kxtest::UnwritableTarget disk{"full disk", drive.path(), true};
    kxtest::writeTo(disk, [&](const char*) { return SaveOutputFiles(full, drive.path().string()); });
    EXPECT_TRUE(full.written.empty());
    ASSERT_EQ(full.failed.size(), 3u);
    // Compares the complete listing as well as the bytes, so a half-written or temporary file left
    // behind by the failed save would be caught too.
    EXPECT_EQ(contentsUnder(drive.path()), before);
    const std::string text = SaveResultText(full.failed);
    EXPECT_EQ(text.find("Output file saved successfully."), std::string::npos);
    for (const std::string& path : full.failed)
        EXPECT_NE(text.find(path), std::string::npos) << path;
    EXPECT_NE(text.find((drive / "wemd/param/qzCalibInfo.bin").string()), std::string::npos);

    // A folder standing where the car picture goes: that file fails, the
    // others are written.
    fs::remove(drive / "wemd/data/qzCarImg.bin");
    // A folder of the same name cannot be replaced by a file. The old picture is removed first so
    // that the name is free for the folder.
    fs::create_directories(drive / "wemd/data/qzCarImg.bin");
    DeviceFileJob blocked = s.job(3, 0);
    ASSERT_EQ(SaveOutputFiles(blocked, drive.path().string()), 1);
    EXPECT_EQ(blocked.failed, (std::vector<std::string>{(drive / "wemd/data/qzCarImg.bin").string()}));
    EXPECT_EQ(blocked.written.size(), 2u);
    EXPECT_TRUE(fs::is_directory(drive / "wemd/data/qzCarImg.bin"));
    // Version 3.0 is 0x0300 in BCD; the calibration file replaced the one of version 1.0 although
    // the car picture beside it failed.
    EXPECT_EQ(readContainer(drive / "wemd/param/qzCalibInfo.bin").words[6], 0x0300);
}

TEST(SaveFailures, DataVersionsThatTheHeaderCannotHoldAreRefused)
{
    const struct {
        uint32_t major, minor;
        bool accepted;
    } cases[] = {{0, 0, false},   {0, 1, true},     {1, 0, true},      {99, 99, true},  {100, 0, false},
                 {0, 100, false}, {12, 34, true},   {1000, 1000, false}, {1001, 1001, false}};
    for (const auto& c : cases)
        EXPECT_EQ(DataVersionAccepted(c.major, c.minor), c.accepted) << c.major << "." << c.minor;
    // The writers themselves write no file with such a version.
    Sample s("SVM 8.31");
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job(100, 0);
    // The result is 1 although nothing is written: it tells that the model is supported, and
    // failures are found in job.failed.
    EXPECT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    // Two names and not three: this sample has no overlay picture, and a picture without pixels is
    // not counted as a failure.
    EXPECT_EQ(job.failed.size(), 2u);
    EXPECT_TRUE(job.written.empty());
    EXPECT_TRUE(filesUnder(drive.path()).empty());
    EXPECT_STREQ(kVersionIncorrectText, "FlashData Version is incorrect. Please check this");
}

TEST(SaveFailures, CountsBeyondTheTablesWriteOnlyWhatTheTablesHold)
{
    Sample s("SVM 8.31");
    // The counts are raised above what the tables hold while the table contents stay those of the
    // sample, so the file must come out with the usual records and nothing read from beyond the
    // tables.
    s.config.cameraCount = 9;
    s.config.topviewCount = 40;
    s.config.singleviewCount = 100;
    s.config.pgs.lineCount = 5;
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job();
    job.pgsLinesShown = 1;
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    ASSERT_TRUE(job.failed.empty());
    const Container c = readContainer(drive / "wemd/param/qzCalibInfo.bin");
    const std::vector<Record> r = records(c.payload, 1024);
    ASSERT_EQ(r.size(), 4u + 1u + 4u + 1u);
    EXPECT_EQ(le32(c.payload, 12), 1u);
    EXPECT_EQ(le32(c.payload, 16), 4u);
    // The record holds three lines: no more are written.
    EXPECT_EQ(le32(r[9].data, 4), 3u);
    // Offset 8 + 12 is the fourth entry of the line record's first table, which stays zero
    // although the configuration asks for five lines.
    EXPECT_EQ(le32(r[9].data, 8 + 12), 0u);
}

TEST(SaveFailures, ViewSlotsWithoutObjectsAreNeitherWrittenNorCounted)
{
    Sample s("SVM 8.30");
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job();
    job.topViewPresent[0] = false;
    // Slot 1 holds view 2, so record type 42 is the one that must be missing; 40, 44 and 47
    // remain.
    job.singleViewPresent[1] = false;
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    const Container c = readContainer(drive / "wemd/param/qzCalibInfo.bin");
    // The header counts follow the records really written, not the configuration's counts, which
    // still say one and four.
    EXPECT_EQ(le32(c.payload, 12), 0u);
    EXPECT_EQ(le32(c.payload, 16), 3u);
    const std::vector<Record> r = records(c.payload, 1024);
    ASSERT_EQ(r.size(), 4u + 3u);
    EXPECT_EQ(r[4].type, 40u);
    EXPECT_EQ(r[5].type, 44u);
    EXPECT_EQ(r[6].type, 47u);
}

TEST(SaveFailures, SixOverlayViewsStopTheCalibInfoButNotThePictures)
{
    Sample s("SVM 8.0");
    ASSERT_EQ(s.config.modelNumber, 800);
    s.addOverlay();
    s.config.singleviewCount = 6;
    for (int k = 0; k < 6; ++k) {
        // Gives the six slots ids 0 to 5 and marks them as overlay views, one more than
        // CALIBINFO_MAX_OVERLAYS allows.
        s.config.singleViews[k].viewId = k;
        s.config.singleViews[k].flags |= VIEW_FLAG_OVERLAY;
    }
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job();
    // The sample has four valid single views, so job() leaves slots 4 and 5 off. Without this loop
    // they would be skipped and the limit not reached.
    for (int k = 0; k < 6; ++k)
        job.singleViewPresent[k] = true;
    std::vector<std::pair<std::string, DeviceMessageKind>> messages;
    job.progress.message = [&](const std::string& t, DeviceMessageKind kind) { messages.emplace_back(t, kind); };
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Please make sure you select 5 or fewer overlays !!!");
    EXPECT_EQ(messages[0].second, DeviceMessageKind::Application);
    const auto files = filesUnder(drive.path());
    // The refusal concerns the calibration file alone; both pictures are still written, and the
    // save as a whole returns 1.
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count("wemd/data/ekCarImg.bin"), 1u);
    EXPECT_EQ(files.count("wemd/data/ekOvlImg.bin"), 1u);
    EXPECT_EQ(readContainer(drive / "wemd/data/ekOvlImg.bin").words[0], 0x800B);
    // The file that was not written is named at the end.
    EXPECT_EQ(job.failed, (std::vector<std::string>{(drive / "wemd/param/ekCalibInfo.bin").string()}));

    // Five are fine.
    s.config.singleviewCount = 5;
    DeviceFileJob five = s.job();
    for (int k = 0; k < 5; ++k)
        five.singleViewPresent[k] = true;
    ASSERT_EQ(SaveOutputFiles(five, drive.path().string()), 1);
    EXPECT_TRUE(five.failed.empty());
    EXPECT_EQ(readContainer(drive / "wemd/param/ekCalibInfo.bin").words[0], 0x8004);
}

TEST(SaveFailures, ANegativeLineCountWritesNoCalibInfo)
{
    Sample s("SVM 8.31");
    // A count below zero cannot give a record of valid size, so the writer reports the file size
    // message and leaves the file out.
    s.config.pgs.lineCount = -1;
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job();
    job.pgsLinesShown = 1;
    std::vector<std::string> messages;
    job.progress.message = [&](const std::string& t, DeviceMessageKind) { messages.push_back(t); };
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    EXPECT_EQ(messages, (std::vector<std::string>{"File size ERROR !!"}));
    EXPECT_FALSE(fs::exists(drive / "wemd/param/qzCalibInfo.bin"));
    EXPECT_TRUE(fs::exists(drive / "wemd/data/qzCarImg.bin"));
    // Without the line record shown, the count is not looked at.
    DeviceFileJob hidden = s.job();
    // The configuration still holds -1, but with pgsLinesShown at 0 the file is written, which
    // shows that the count matters just for the line record.
    ASSERT_EQ(SaveOutputFiles(hidden, drive.path().string()), 1);
    EXPECT_TRUE(fs::exists(drive / "wemd/param/qzCalibInfo.bin"));
}

TEST(SaveFailures, AnUnsupportedModelWritesNothing)
{
    Sample s("SVM 7.0");
    // The name is read as a proper model number, 700. It is the lookup in the model table that
    // fails, not the reading of the configuration.
    ASSERT_EQ(s.config.modelNumber, 700);
    kxtest::ScratchFolder drive;
    DeviceFileJob job = s.job();
    std::vector<std::pair<std::string, DeviceMessageKind>> messages;
    job.progress.message = [&](const std::string& t, DeviceMessageKind kind) { messages.emplace_back(t, kind); };
    EXPECT_EQ(SaveOutputFiles(job, drive.path().string()), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "The model is not supported by Calibration Tool");
    EXPECT_EQ(messages[0].second, DeviceMessageKind::Information);
    // Not even the model's folder is created: the model is checked before anything on the drive is
    // touched.
    EXPECT_TRUE(drive.names().empty());
}

TEST(SaveFailures, TheModelTableNamesPrefixesAndFileTypes)
{
    // A 0 in the expected type columns marks a file the table gives no type: 610 has no
    // calibration-information type because it uses the CamInfo form, and 610 and 830 have no
    // overlay type.
    const struct {
        int32_t model;
        const char* folder;
        const char* prefix;
        uint16_t calib, car, overlay;
    } rows[] = {{610, "trHD", "ux", 0, 0x3207, 0},          {800, "wemd", "ek", 0x8004, 0x8006, 0x800B},
                {830, "wemd", "qz", 0x8304, 0x8306, 0},      {831, "wemd", "qz", 0x8304, 0x8306, 0x830B},
                {832, "wemd", "qz", 0x8304, 0x8306, 0x830B}, {840, "wemd", "jc", 0x8404, 0x8406, 0x8410},
                {841, "wemd", "jc", 0x8404, 0x8406, 0x8410}};
    for (const auto& row : rows) {
        const VehicleModel* m = FindVehicleModel(row.model);
        ASSERT_NE(m, nullptr) << row.model;
        EXPECT_STREQ(m->folder, row.folder);
        EXPECT_STREQ(m->prefix, row.prefix);
        EXPECT_EQ(m->calibFileType, row.calib);
        EXPECT_EQ(m->carFileType, row.car);
        EXPECT_EQ(m->overlayFileType, row.overlay);
        EXPECT_EQ(m->calib, row.model == 610 ? VehicleModel::CamInfo
                                             : row.model == 830 ? VehicleModel::CI04 : VehicleModel::CI05);
        EXPECT_EQ(m->pgsFiles, row.model == 610);
    }
    // The lookup matches exact numbers: neither 700 nor 833, the number right after a supported
    // one, is mapped to a neighbour.
    EXPECT_EQ(FindVehicleModel(700), nullptr);
    EXPECT_EQ(FindVehicleModel(833), nullptr);
}

TEST(SaveFailures, AFolderThatDiffersOnlyInCaseIsReused)
{
    Sample s("SVM 8.31");
    kxtest::ScratchFolder drive;
    // The model's folder is named wemd with param and data inside, so on a drive that tells letter
    // cases apart these three would not be found by their exact names.
    fs::create_directories(drive / "WEMD/Param");
    fs::create_directories(drive / "WEMD/DATA");
    DeviceFileJob job = s.job();
    ASSERT_EQ(SaveOutputFiles(job, drive.path().string()), 1);
    EXPECT_TRUE(job.failed.empty());
    // A second folder beside WEMD would mean the existing one was not reused; namesIn checks the
    // same one level down.
    EXPECT_EQ(drive.names(), (std::vector<std::string>{"WEMD"}));
    EXPECT_TRUE(fs::is_regular_file(drive / "WEMD/Param/qzCalibInfo.bin"));
    EXPECT_TRUE(fs::is_regular_file(drive / "WEMD/DATA/qzCarImg.bin"));
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(drive / "WEMD"), (std::vector<std::string>{"DATA", "Param"}));
}

// ---------------------------------------------------------------------------
// Camera blocks.

// A camera of the rig whose points are `count` ground points seen through
// its true pose (the rig's own projection), in a world frame shifted by
// (300, -200).
KxCameraParam rigCameraWithPoints(int count)
{
    const kxrig::Camera& cam = rig().cameras[CAMERA_FRONT];
    KxCameraParam c = cam.param;
    c.worldOriginX = 300.0f;
    c.worldOriginY = -200.0f;
    c.pointCount = count;
    int n = 0;
    // Fills a grid row by row, five columns and four rows, so count must be at most 20. X runs
    // from -1500 to 1500 in steps of 750 and Y from -3200 to -4400 in steps of 400.
    for (int row = 0; row < 4 && n < count; ++row) {
        for (int col = 0; col < 5 && n < count; ++col) {
            const double X = -1500.0 + 750.0 * col, Y = -3200.0 - 400.0 * row;
            double x = 0, y = 0;
            EXPECT_TRUE(kxrig::projectGround(cam, X, Y, &x, &y)) << X << " " << Y;
            c.imagePoints[n][0] = static_cast<float>(x);
            c.imagePoints[n][1] = static_cast<float>(y);
            // The shift by the world origin is added here, so the writer's subtraction must give
            // the rig's own coordinates back: the first point is stored as (-1200, -3400) and
            // written as (-1500, -3200).
            c.worldPoints[n][0] = static_cast<float>(X) + 300.0f;
            c.worldPoints[n][1] = static_cast<float>(Y) - 200.0f;
            ++n;
        }
    }
    return c;
}

TEST(CalibCameraBlock, TwentyPointsWriteTenAndThePoseComesFromThem)
{
    KxCameraParam c = rigCameraWithPoints(20);
    // Points 10..19 are nonsense: a pose from them would be far off.
    for (int i = 10; i < 20; ++i) {
        c.imagePoints[i][0] = 5.0f + i;
        c.imagePoints[i][1] = 7.0f;
        c.worldPoints[i][0] = 1e6f;
        c.worldPoints[i][1] = -3e5f * i;
    }
    // The record's own pose is cleared, so a result close to the rig's true pose can only have
    // been computed from the points.
    c.CamTransX = c.CamTransY = c.CamHeight = 0.0f;
    c.TiltAngle = c.PanAngle = c.RotateAngle = 0.0f;
    const std::vector<uint8_t> b = BuildCalibCameraBlock(c);
    ASSERT_EQ(b.size(), 340u);
    EXPECT_EQ(i32(b, 136), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(f32(b, 140 + 8 * i), c.imagePoints[i][0]);
        EXPECT_EQ(f32(b, 220 + 8 * i), c.worldPoints[i][0] - 300.0f);
        // Subtracting the origin of -200 becomes an addition for Y.
        EXPECT_EQ(f32(b, 224 + 8 * i), c.worldPoints[i][1] + 200.0f);
    }
    const kxrig::Pose& truth = rig().cameras[CAMERA_FRONT].pose;
    EXPECT_NEAR(f32(b, 96), truth.x, 2.0);
    EXPECT_NEAR(f32(b, 100), truth.y, 2.0);
    EXPECT_NEAR(f32(b, 104), truth.z, 2.0);
    EXPECT_NEAR(f32(b, 108), truth.tilt, 0.05);
    EXPECT_NEAR(f32(b, 112), truth.pan, 0.05);
    EXPECT_LT(angleDiff(f32(b, 116), static_cast<float>(truth.rotate)), 0.05f);
}

TEST(CalibCameraBlock, FewerThanFourUsablePointsKeepThePose)
{
    const struct {
        const char* what;
        int count;
        int missing;   // points of the first `count` marked not found
        bool zeroGround;   // ground points all 0, as the calibration leaves a camera it failed on
    } cases[] = {{"three points", 3, 0, false},
                 {"six points, three not found", 6, 3, false},
                 {"no points", 0, 0, false},
                 {"a negative count", -4, 0, false},
                 {"six points, ground points all zero", 6, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper gets no negative count; the record's real count, possibly -4, is put in
        // afterwards.
        KxCameraParam cam = rigCameraWithPoints(c.count > 0 ? c.count : 0);
        cam.pointCount = c.count;
        // A point whose image position is (-1, -1) counts as not found. Three of six marked this
        // way leave three usable, one short of the four a pose needs.
        for (int i = 0; i < c.missing; ++i)
            cam.imagePoints[i][0] = cam.imagePoints[i][1] = -1.0f;
        if (c.zeroGround) {
            cam.worldOriginX = cam.worldOriginY = 0.0f;
            for (auto& p : cam.worldPoints)
                p[0] = p[1] = 0.0f;
        }
        cam.CamTransX = 11.0f, cam.CamTransY = -22.0f, cam.CamHeight = -900.0f;
        cam.TiltAngle = 40.0f, cam.PanAngle = 1.5f, cam.RotateAngle = 3.0f;
        // The captured output must be empty, which shows that the points were turned down before a
        // homography was tried on them.
        testing::internal::CaptureStdout();
        const std::vector<uint8_t> b = BuildCalibCameraBlock(cam);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no homography attempted";
        const int n = c.count > 0 ? c.count : 0;
        // The count word includes points that were not found: six points with three missing still
        // write 6, while a count of -4 writes 0.
        EXPECT_EQ(i32(b, 136), n);
        const float pose[6] = {11.0f, -22.0f, -900.0f, 40.0f, 1.5f, 3.0f};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f32(b, 96 + 4 * i), pose[i]) << i;
        for (int i = n; i < 10; ++i) {
            EXPECT_EQ(f32(b, 140 + 8 * i), 0.0f) << i;
            EXPECT_EQ(f32(b, 144 + 8 * i), 0.0f) << i;
            EXPECT_EQ(f32(b, 220 + 8 * i), 0.0f) << i;
            EXPECT_EQ(f32(b, 224 + 8 * i), 0.0f) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Pictures.

TEST(PictureFiles, RowsArePackedWhateverTheWidth)
{
    // In format 0 the held row is rounded up to a multiple of 4, so width 5 is 15 bytes held as
    // 16, and width 4 needs no padding. The format 1 row of 6 bytes is held without rounding.
    const struct {
        int32_t format, width, height;
        size_t heldRow, fileRow;
    } cases[] = {{0, 1, 3, 4, 3},   {0, 2, 2, 8, 6},   {0, 3, 2, 12, 9}, {0, 4, 2, 12, 12},
                 {0, 5, 3, 16, 15}, {2, 3, 2, 12, 12}, {1, 3, 2, 6, 6}};
    kxtest::ScratchFolder model;
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " width " + std::to_string(c.width));
        KxPicture picture;
        picture.format = c.format, picture.width = c.width, picture.height = c.height;
        picture.keyColour = 0x00FF00FF;
        picture.pixels.assign(c.heldRow * c.height, 0xAA);   // padding stays 0xAA
        std::vector<uint8_t> expected;
        for (int y = 0; y < c.height; ++y) {
            for (size_t x = 0; x < c.fileRow; ++x) {
                // Rows have at most 15 bytes, so 16 * y + x does not repeat within a picture, and
                // its largest value, 46, cannot be mistaken for the 0xAA padding.
                const uint8_t v = static_cast<uint8_t>(16 * y + x);
                picture.pixels[y * c.heldRow + x] = v;
                expected.push_back(v);
            }
        }
        KxVehicleConfig config;
        DeviceFileJob job;
        job.config = &config;
        job.clock = fixedDate;
        // The cases share one folder and one file name, so each round also replaces the file of
        // the round before.
        ASSERT_EQ(SaveImageDataFile(job, model.path().string(), picture, "qz", "OvlImg.bin", 0x830B), 1);
        const Container file = readContainer(model / "data/qzOvlImg.bin");
        const std::vector<Record> r = records(file.payload);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(le32(r[0].data, 4), static_cast<uint32_t>(c.width));
        EXPECT_EQ(r[1].data, expected);
    }
}

TEST(PictureFiles, APictureWithoutPixelsWritesNothingAndShowsNoProgress)
{
    KxVehicleConfig config;
    DeviceFileJob job;
    job.config = &config;
    int calls = 0;
    job.progress.setText = [&](const std::string&) { ++calls; };
    job.progress.setPos = [&](int) { ++calls; };
    kxtest::ScratchFolder model;
    KxPicture never;
    EXPECT_EQ(SaveImageDataFile(job, model.path().string(), never, "qz", "CarImg.bin", 0x8306), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(model.names().empty());
    // Having no picture is an ordinary state and is not reported as a failed file, unlike the
    // short pixel buffer in the next test.
    EXPECT_TRUE(job.failed.empty());
}

TEST(PictureFiles, HeldPixelsShorterThanThePictureAreNotRead)
{
    KxVehicleConfig config;
    DeviceFileJob job;
    job.config = &config;
    kxtest::ScratchFolder model;
    KxPicture picture;
    picture.format = 0, picture.width = 5, picture.height = 4;
    // Five pixels are 15 bytes, held as 16, so four rows need 64 bytes. With 63 the last row is
    // incomplete, and the writer must refuse the picture and name it as failed.
    picture.pixels.assign(16 * 4 - 1, 1);
    EXPECT_EQ(SaveImageDataFile(job, model.path().string(), picture, "qz", "CarImg.bin", 0x8306), 0);
    EXPECT_EQ(job.failed.size(), 1u);
    EXPECT_FALSE(fs::exists(model / "data/qzCarImg.bin"));
}

// ---------------------------------------------------------------------------
// Fixed rules of the CalibInfo view records, on a configuration of one top
// view and one single view and no cameras.

struct OneViewFile {
    KxVehicleConfig config;
    OneViewFile()
    {
        config.topviewCount = 1;
        config.singleviewCount = 1;
    }
    // The records after the header of the file the writer makes.
    std::vector<Record> write(bool ci05)
    {
        // The job is local and its folder is new in each call, so one OneViewFile can be written
        // more than once with changed views. The records are returned by value and do not depend
        // on the folder.
        DeviceFileJob job;
        job.config = &config;
        job.topViewPresent[0] = job.singleViewPresent[0] = true;
        job.clock = fixedDate;
        kxtest::ScratchFolder model;
        // Both writers have the same signature, so the form can be chosen once and the call and
        // its check shared.
        const auto writer = ci05 ? SaveCalibInfoCI05 : SaveCalibInfoCI04;
        EXPECT_EQ(writer(job, model.path().string(), "qz", 0x8304), 1);
        return records(readContainer(model / "param/qzCalibInfo.bin").payload, 1024);
    }
};

// The centres are held as floats and written as whole pixels: 0.5 is added
// and the sum cut toward zero, so halves go up and small negatives become 0.
TEST(CalibInfoViews, CentresAreWrittenAsTheValuePlusAHalfCutTowardZero)
{
    const struct {
        float held;
        int32_t written;
    } rows[] = {
        {160.0f, 160},    // whole values stay
        {159.5f, 160},    // 160.0 exactly
        {159.49f, 159},   // 159.99 cut down
        {0.3f, 0},        // 0.8 cut down
        {-0.7f, 0},       // -0.2 cut toward zero, not down to -1
        {-1.5f, -1},      // -1.0 exactly
        {-2.6f, -2},      // -2.1 cut toward zero
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.held);
        OneViewFile f;
        // The same held value goes into the four centre fields at once, which shows that top and
        // single views follow one rounding rule.
        f.config.topViews[0].carCenterX = f.config.topViews[0].carCenterY = row.held;
        f.config.singleViews[0].centerX = f.config.singleViews[0].centerY = row.held;
        const std::vector<Record> r = f.write(false);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(i32(r[0].data, 64), row.written);
        EXPECT_EQ(i32(r[0].data, 68), row.written);
        EXPECT_EQ(i32(r[1].data, 68), row.written);
        EXPECT_EQ(i32(r[1].data, 72), row.written);
    }
}

// The spare words are the unit's and go out as the configuration brought
// them, at their own offsets.
TEST(CalibInfoViews, SpareWordsAreCarriedAtTheirOffsets)
{
    OneViewFile f;
    KxMultiviewParam& top = f.config.topViews[0];
    KxSingleviewParam& single = f.config.singleViews[0];
    // Six different numbers, so a spare word written at another's offset or taken from the other
    // view would be noticed.
    top.spare1 = 11, top.spare2 = 12, top.spare3 = 13;
    single.spare1 = 21, single.spare2 = 22, single.spare3 = 23;
    const std::vector<Record> r = f.write(true);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].data.size(), 104u);
    EXPECT_EQ(i32(r[0].data, 60), 11);
    EXPECT_EQ(i32(r[0].data, 80), 12);
    EXPECT_EQ(i32(r[0].data, 84), 13);
    ASSERT_EQ(r[1].data.size(), 92u);
    EXPECT_EQ(i32(r[1].data, 64), 21);
    EXPECT_EQ(i32(r[1].data, 84), 22);
    EXPECT_EQ(i32(r[1].data, 88), 23);
}

// ---------------------------------------------------------------------------
// Fixed rules of the model 610 files.

// The unit takes four poses whatever the camera count; the car box reaches
// half the width and half the length either side of the centre, halved in
// floats (an odd width keeps its half millimetre).
TEST(CamInfoFile, FourPosesWhateverTheCameraCountAndTheCarBoxHalvedInFloats)
{
    KxVehicleConfig config;
    config.cameraCount = 2;
    config.topviewCount = 1;
    config.topViews[0].carWidth = 1901;
    config.topViews[0].carLength = 4799;
    config.topViews[0].carHeight = 1499;
    const std::vector<uint8_t> payload = BuildCamInfoPayload(config);
    // Five records of an 8-byte head and 24 data bytes: 5 * 32 = 160. With two cameras configured,
    // the records for the other two are still there.
    ASSERT_EQ(payload.size(), 160u);
    const std::vector<Record> r = records(payload);
    ASSERT_EQ(r.size(), 5u);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(r[k].type, 16u + k);
    // An integer halving of 1901 would give 950 and lose the half; 950.5 is exact in a float, so
    // equality can be asked for.
    const float box[6] = {-950.5f, -2399.5f, 0.0f, 950.5f, 2399.5f, 1499.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f32(r[4].data, 4 * i), box[i]) << i;
}

// Four steering sets of one point each: the static file takes the lower of
// the two middle sets, set (4 - 1) / 2 = 1, and the dynamic file counts
// (4 - 1) / 2 = 1 step either side.
TEST(PgsFiles, AnEvenStepCountTakesTheLowerMiddleSet)
{
    KxVehicleConfig config;
    // Fills the record with defaults first; the assignments below then replace the buffer, the
    // step count and the points per step, which must agree with the eight floats.
    SetDefaultPgsParam(&config.pgs);
    float world[8] = {10, 20, 11, 21, 12, 22, 13, 23};
    config.pgs.worldPoints = world;
    config.pgs.steps = 4;
    config.pgs.pointsPerStep = 1;
    DeviceFileJob job;
    job.config = &config;
    job.clock = fixedDate;
    job.pgsWorldPointsCurrent = true;
    kxtest::ScratchFolder model;
    ASSERT_EQ(SavePgsFile(job, model.path().string(), 0, 0), 1);
    ASSERT_EQ(SavePgsFile(job, model.path().string(), 1, 0), 1);

    const std::vector<Record> stat = records(readContainer(model / "Osd/uxStaticPG.bin").payload);
    ASSERT_EQ(stat.size(), 2u);
    EXPECT_EQ(le32(stat[0].data, 72), 0u);
    EXPECT_EQ(le32(stat[0].data, 76), 0u);
    ASSERT_EQ(stat[1].data.size(), 4u);
    // The second set, (11, 21). Rounding the middle up would have picked (12, 22).
    EXPECT_EQ(s16(stat[1].data, 0), 11);
    EXPECT_EQ(s16(stat[1].data, 2), 21);

    const std::vector<Record> dyn = records(readContainer(model / "Osd/uxDynamicPG.bin").payload);
    ASSERT_EQ(dyn.size(), 2u);
    EXPECT_EQ(le32(dyn[0].data, 72), 1u);
    EXPECT_EQ(le32(dyn[0].data, 76), 1u);
    EXPECT_EQ(le32(dyn[0].data, 80), 1u);
    // The dynamic file holds all four sets in order, 4 bytes each, although its step words say 1
    // either side.
    ASSERT_EQ(dyn[1].data.size(), 16u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s16(dyn[1].data, 2 * i), world[i]) << i;
}

// Guide points that the last computation did not make (a steering step the
// view library refused) are no file: the point space's buffer must be
// current, and the file that was not written is named.
TEST(PgsFiles, OnlyCurrentPointsAreWritten)
{
    KxVehicleConfig config;
    SetDefaultPgsParam(&config.pgs);
    float world[8] = {10, 20, 11, 21, 12, 22, 13, 23};
    float image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    config.pgs.worldPoints = world;
    config.pgs.imagePoints = image;
    config.pgs.steps = 4;
    config.pgs.pointsPerStep = 1;
    // Point space 0 reads the world buffer and 1 the image buffer. A row is written when the flag
    // of its own space is set, and the other flag does not matter.
    const struct {
        bool world, image;
        int pointSpace;
        bool written;
    } rows[] = {{false, false, 0, false}, {false, true, 0, false}, {true, false, 0, true},
                {true, false, 1, false},  {false, true, 1, true},  {true, true, 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.world << row.image << row.pointSpace);
        DeviceFileJob job;
        job.config = &config;
        job.clock = fixedDate;
        job.pgsWorldPointsCurrent = row.world;
        job.pgsImagePointsCurrent = row.image;
        kxtest::ScratchFolder model;
        for (int dynamic : {0, 1}) {
            EXPECT_EQ(SavePgsFile(job, model.path().string(), dynamic, row.pointSpace), row.written ? 1 : 0);
            const std::string name = dynamic ? "uxDynamicPG.bin" : "uxStaticPG.bin";
            EXPECT_EQ(fs::exists(model / ("Osd/" + name)), row.written);
            // Compares the last path component, so the check does not depend on the scratch
            // folder's name. A refused file must be named exactly once, a written one not at all.
            const auto named = std::count_if(job.failed.begin(), job.failed.end(), [&](const std::string& path) {
                return fs::path(path).filename() == name;
            });
            EXPECT_EQ(named, row.written ? 0 : 1);
        }
    }
}

// Points that lie within half a unit (pixel or millimetre) of one line make
// no homography, and the camera keeps its pose; half a unit and more off
// the line, the pose comes from the points. Points not found (-1, -1) take
// no part in either test.
TEST(CalibCameraBlock, PointsWithinHalfAUnitOfALineKeepThePose)
{
    const struct {
        const char* what;
        float imageOff, worldOff;   // the fourth point's distance from the line of the first three
                                    // (imageOff -1: the four image points in a 2 px square)
        bool kept;
    } rows[] = {
        {"image points 0.4 px off", 0.4f, 300.0f, true},
        {"image points 0.6 px off", 0.6f, 300.0f, false},
        {"ground points 0.4 mm off", 30.0f, 0.4f, true},
        {"ground points 0.6 mm off", 30.0f, 0.6f, false},
        {"image points within 2 px", -1.0f, 300.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KxCameraParam cam = rig().cameras[CAMERA_FRONT].param;
        // With the origin at zero the ground points reach the pose computation unshifted, so the
        // distances in the table are the ones tested.
        cam.worldOriginX = cam.worldOriginY = 0.0f;
        cam.pointCount = 6;
        // Three points on the line y = 200 (image) and Y = -3000 (ground),
        // the fourth off it, then two points not found whose places would
        // span the plane if they were counted.
        float image[6][2] = {{100, 200}, {300, 200}, {500, 200}, {400, 200 + row.imageOff}, {-1, -1}, {-1, -1}};
        if (row.imageOff < 0) {
            // Close together, but not on one line: they span the plane.
            const float square[4][2] = {{100, 200}, {102, 200}, {100, 202}, {102, 202}};
            // Overwrites the first four points and leaves the two not-found marks behind them in
            // place.
            std::memcpy(image, square, sizeof square);
        }
        // The last two ground points lie far from the line. If points marked (-1, -1) were
        // counted, they would span the plane and the rows expected to keep the pose would fail.
        const float ground[6][2] = {{-1000, -3000}, {0, -3000}, {1000, -3000}, {500, -3000 - row.worldOff},
                                    {0, -5000}, {2000, -9000}};
        for (int i = 0; i < 6; ++i) {
            cam.imagePoints[i][0] = image[i][0], cam.imagePoints[i][1] = image[i][1];
            cam.worldPoints[i][0] = ground[i][0], cam.worldPoints[i][1] = ground[i][1];
        }
        cam.CamTransX = 11.0f, cam.CamTransY = -22.0f, cam.CamHeight = -900.0f;
        cam.TiltAngle = 40.0f, cam.PanAngle = 1.5f, cam.RotateAngle = 3.0f;
        const std::vector<uint8_t> b = BuildCalibCameraBlock(cam);
        const float pose[6] = {11.0f, -22.0f, -900.0f, 40.0f, 1.5f, 3.0f};
        // A kept pose is copied bit for bit, so all six values must match exactly. One differing
        // value is enough to show that the pose was computed from the points.
        bool same = true;
        for (int i = 0; i < 6; ++i)
            same = same && f32(b, 96 + 4 * i) == pose[i];
        EXPECT_EQ(same, row.kept);
    }
}

}  // namespace
