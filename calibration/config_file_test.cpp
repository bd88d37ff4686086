/*
 * Builds configurations with known contents, feeds them to the reader and compares the records
 * that come out, together with the error codes, the untouched state after a refusal and the number
 * of bytes read. The distinct... builders fill a block with predictable values and the expect...
 * helpers compare a loaded record with such a block, so an expected value is made again by calling
 * the builder with the same id. A ConfigWriter collects the records; parse() hands its bare
 * payload to the parser and sees the exact negative code, while readFile() wraps it in a container
 * first and sees just 0 or 1. The later tests go through real files in a scratch folder, where the
 * kernel's read counter shows how far a file was read.
 */
#include "config_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "config_writer.h"
#include "flash_data.h"
#include "scratch_folder.h"

using namespace kxtools;

namespace {

// Blocks whose every field holds a different value, so a field read from a
// neighbour's offset shows.
CameraBlock distinctCamera(int id)
{
    CameraBlock c;
    // The seeds lie 100 apart, so the first value is 2.75 for camera 0 and 102.75 for camera 1.
    // Every value is a multiple of 0.25, which a float holds exactly at this size, so the checks
    // can compare with == and need no tolerance.
    float v = 1.5f + 100.0f * id;
    // Steps first and then returns, so no field gets the seed itself. The assignments below are
    // joined by the comma operator, which runs them left to right: the order of the fields decides
    // their values, and a field added in the middle shifts all later ones.
    auto next = [&v] { return v += 1.25f; };
    c.camIndex = 77;   // not taken: the record type decides
    c.f = next(), c.mu = next(), c.mv = next(), c.cx = next(), c.cy = next();
    for (float& k : c.k)
        k = next();
    for (float& d : c.d)
        d = next();
    c.sensorWidth = 1280 + id, c.sensorHeight = 720 + id, c.offsetX = -3 - id, c.offsetY = 4 + id;
    // The height is negated so that a lost sign would show as well.
    c.transX = next(), c.transY = next(), c.height = -next();
    c.tilt = next(), c.pan = next(), c.rotate = next();
    c.originX = next(), c.originY = next();
    c.markerType = 2, c.markerLength = 600 + id, c.pointCount = 6;
    // The points get non-zero values although the reader does not take them: that is what lets
    // expectCamera tell a point left at 0 from one that was copied.
    for (auto& p : c.imagePoints)
        p[0] = next(), p[1] = next();
    for (auto& p : c.worldPoints)
        p[0] = next(), p[1] = next();
    c.validAngleH = next(), c.validAngleUp = next(), c.validAngleDown = next(), c.sectorAngle = next();
    c.centerBandHalfWidth = next();
    c.marginTop = 31 + id, c.marginBottom = 32 + id, c.marginSide = 33 + id;
    c.detectLimitA = next(), c.detectLimitB = next();
    return c;
}

// Compares a loaded camera with the block it was written from. The index is checked against `id`
// and not against the block, whose own index is 77 for each camera.
void expectCamera(const KxCameraParam& r, const CameraBlock& c, int id)
{
    SCOPED_TRACE(id);
    EXPECT_EQ(r.camIndex, id);
    EXPECT_EQ(r.f, c.f);
    EXPECT_EQ(r.mu, c.mu);
    EXPECT_EQ(r.mv, c.mv);
    EXPECT_EQ(r.cx, c.cx);
    EXPECT_EQ(r.cy, c.cy);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.k[i], c.k[i]);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r.d[i], c.d[i]);
    EXPECT_EQ(r.ssize_width, c.sensorWidth);
    EXPECT_EQ(r.ssize_height, c.sensorHeight);
    EXPECT_EQ(r.offset_x, c.offsetX);
    EXPECT_EQ(r.offset_y, c.offsetY);
    EXPECT_EQ(r.CamTransX, c.transX);
    EXPECT_EQ(r.CamTransY, c.transY);
    EXPECT_EQ(r.CamHeight, c.height);
    EXPECT_EQ(r.TiltAngle, c.tilt);
    EXPECT_EQ(r.PanAngle, c.pan);
    EXPECT_EQ(r.RotateAngle, c.rotate);
    EXPECT_EQ(r.worldOriginX, c.originX);
    EXPECT_EQ(r.worldOriginY, c.originY);
    EXPECT_EQ(r.markerType, c.markerType);
    EXPECT_EQ(r.markerLength, c.markerLength);
    EXPECT_EQ(r.pointCount, c.pointCount);
    // Looks at the first value of the image points and the last one of the world points, so a copy
    // that reached either end of the two tables shows. The point count itself is taken, as the
    // check above says.
    EXPECT_EQ(r.imagePoints[0][0], 0.0f) << "points are not taken";
    EXPECT_EQ(r.worldPoints[9][1], 0.0f);
    EXPECT_EQ(r.validAngleH, c.validAngleH);
    EXPECT_EQ(r.validAngleUp, c.validAngleUp);
    EXPECT_EQ(r.validAngleDown, c.validAngleDown);
    EXPECT_EQ(r.sectorAngle, c.sectorAngle);
    EXPECT_EQ(r.centerBandHalfWidth, c.centerBandHalfWidth);
    EXPECT_EQ(r.marginTop, c.marginTop);
    EXPECT_EQ(r.marginBottom, c.marginBottom);
    EXPECT_EQ(r.marginSide, c.marginSide);
    EXPECT_EQ(r.detectLimitA, c.detectLimitA);
    EXPECT_EQ(r.detectLimitB, c.detectLimitB);
}

// `rect` chooses between the two record forms, 124 bytes with the car rectangle and 108 without.
// Blocks for different views differ just in the view id and this choice; the other values separate
// one field from another, not one view from the next.
TopviewBlock distinctTop(int viewId, bool rect)
{
    TopviewBlock v;
    v.viewId = viewId;
    std::memcpy(v.name, "ABCDEFGHIJKLMNOPQRST", 20);   // all 20 bytes, no terminator
    v.flags = 0x12345;
    v.carWidth = 1901, v.carLength = 4802, v.carHeight = 1503, v.wheelBase = 2804, v.tread = 1605;
    v.rearOverhang = 906;
    v.frontFov = 61.5f, v.rearFov = 62.5f, v.blendWidth = 9.5f;
    v.lineColor = 0x00ABCDEF, v.lineWidth = 3, v.maskType = 2;
    v.scale = 21.5f, v.spare1 = 11, v.carCenterX = -160, v.carCenterY = 241, v.width = 322, v.height = 483;
    v.spare2 = 12, v.spare3 = 13;
    v.withCarRect = rect;
    // Set for the short form too. There the numbers must not reach the loaded view, and expectTop
    // asks for 0 instead.
    v.carTop = 101, v.carLeft = 102, v.carRight = 103, v.carBottom = 104;
    return v;
}

// Compares a loaded top view with its block. The name goes through memcmp because its 20 bytes
// have no terminator. The car centre is a whole number in the block and a float in the record,
// hence the casts, and `valid` has no counterpart in the block: the reader sets it.
void expectTop(const KxMultiviewParam& r, const TopviewBlock& v)
{
    EXPECT_EQ(r.viewId, v.viewId);
    EXPECT_EQ(0, std::memcmp(r.name, v.name, 20));
    EXPECT_EQ(r.flags, v.flags);
    EXPECT_EQ(r.carWidth, v.carWidth);
    EXPECT_EQ(r.carLength, v.carLength);
    EXPECT_EQ(r.carHeight, v.carHeight);
    EXPECT_EQ(r.wheelBase, v.wheelBase);
    EXPECT_EQ(r.tread, v.tread);
    EXPECT_EQ(r.rearOverhang, v.rearOverhang);
    EXPECT_EQ(r.frontFov, v.frontFov);
    EXPECT_EQ(r.rearFov, v.rearFov);
    EXPECT_EQ(r.blendWidth, v.blendWidth);
    EXPECT_EQ(r.lineColor, v.lineColor);
    EXPECT_EQ(r.lineWidth, v.lineWidth);
    EXPECT_EQ(r.maskType, v.maskType);
    EXPECT_EQ(r.scale, v.scale);
    EXPECT_EQ(r.spare1, v.spare1);
    EXPECT_EQ(r.carCenterX, static_cast<float>(v.carCenterX));
    EXPECT_EQ(r.carCenterY, static_cast<float>(v.carCenterY));
    EXPECT_EQ(r.width, v.width);
    EXPECT_EQ(r.height, v.height);
    EXPECT_EQ(r.spare2, v.spare2);
    EXPECT_EQ(r.spare3, v.spare3);
    EXPECT_EQ(r.carTop, v.withCarRect ? v.carTop : 0);
    EXPECT_EQ(r.carBottom, v.withCarRect ? v.carBottom : 0);
    EXPECT_EQ(r.carLeft, v.withCarRect ? v.carLeft : 0);
    EXPECT_EQ(r.carRight, v.withCarRect ? v.carRight : 0);
    EXPECT_EQ(r.valid, 1);
}

SingleviewBlock distinctSingle(int viewId)
{
    SingleviewBlock v;
    v.viewId = viewId;
    std::snprintf(v.name, sizeof v.name, "View %d", viewId);
    v.flags = 0x2000u + static_cast<uint32_t>(viewId);
    // View 0 starts at 1.25 and view 1 at 2.25, in steps of 0.75, so the eleven fields of one view
    // all differ and a given field differs from view to view. Two different fields of two views
    // may still agree: the first of view 3 and the fifth of view 0 are both 4.25.
    float f = 0.5f + viewId;
    for (float* p : {&v.projectionAngle, &v.perspectiveX, &v.perspectiveY, &v.offsetX, &v.offsetY, &v.rotation,
                     &v.scaleX, &v.scaleY, &v.shearX, &v.shearY, &v.splitGap})
        *p = (f += 0.75f);
    // The ten whole numbers of view 2 run from 2001 to 2010, so a wrong value names both the view
    // and the field it came from.
    int32_t i = 1000 * viewId;
    for (int32_t* p : {&v.tread, &v.carLength, &v.rearOverhang, &v.spare1, &v.centerX, &v.centerY, &v.width,
                       &v.height, &v.spare2, &v.spare3})
        *p = ++i;
    return v;
}

// Compares a loaded single view with its block, all 20 name bytes included. The camera link is not
// looked at here, because the block holds none; EveryFieldReadsBackFromTheWriter checks it from
// the view id.
void expectSingle(const KxSingleviewParam& r, const SingleviewBlock& v)
{
    EXPECT_EQ(r.viewId, v.viewId);
    EXPECT_EQ(0, std::memcmp(r.name, v.name, 20));
    EXPECT_EQ(r.flags, v.flags);
    EXPECT_EQ(r.projectionAngle, v.projectionAngle);
    EXPECT_EQ(r.perspectiveX, v.perspectiveX);
    EXPECT_EQ(r.perspectiveY, v.perspectiveY);
    EXPECT_EQ(r.offsetX, v.offsetX);
    EXPECT_EQ(r.offsetY, v.offsetY);
    EXPECT_EQ(r.rotation, v.rotation);
    EXPECT_EQ(r.scaleX, v.scaleX);
    EXPECT_EQ(r.scaleY, v.scaleY);
    EXPECT_EQ(r.shearX, v.shearX);
    EXPECT_EQ(r.shearY, v.shearY);
    EXPECT_EQ(r.splitGap, v.splitGap);
    EXPECT_EQ(r.tread, v.tread);
    EXPECT_EQ(r.carLength, v.carLength);
    EXPECT_EQ(r.rearOverhang, v.rearOverhang);
    EXPECT_EQ(r.spare1, v.spare1);
    EXPECT_EQ(r.centerX, static_cast<float>(v.centerX));
    EXPECT_EQ(r.centerY, static_cast<float>(v.centerY));
    EXPECT_EQ(r.width, v.width);
    EXPECT_EQ(r.height, v.height);
    EXPECT_EQ(r.spare2, v.spare2);
    EXPECT_EQ(r.spare3, v.spare3);
    EXPECT_EQ(r.valid, 1);
}

// The starting point of most tests. The default model string yields the number 831, which matters
// because a file whose model has no number is refused: a test of something else would then fail
// for its name.
ConfigWriter headerOnly(const char* model = "AVM 8.31")
{
    ConfigWriter w;
    w.modelName = model;
    return w;
}

// Runs the parser without a container, so a test sees its negative code. The parser does not
// promise to leave `c` alone on failure, so tests that look at the result pass a fresh
// configuration.
int parse(const ConfigWriter& w, KxVehicleConfig* c)
{
    const std::vector<uint8_t> p = w.Payload();
    return ParseConfigRecords(c, p.data(), p.size());
}

// Takes the whole way through the container check and the parser. Each failure comes back as 1,
// and `c` changes just when the file is accepted.
int readFile(const ConfigWriter& w, KxVehicleConfig* c)
{
    const std::vector<uint8_t> f = WrapConfig(w.Payload());
    return ReadConfigBytes(c, f.data(), f.size());
}

ImageBlock picture(uint32_t format, uint32_t w, uint32_t h)
{
    ImageBlock img;
    img.format = format;
    img.width = w;
    img.height = h;
    // Format 3 and unknown formats get 0 bytes per pixel, so their pixel buffer stays empty.
    const uint32_t bpp = format == 0 ? 3 : format == 1 ? 2 : format == 2 ? 4 : 0;
    // The cast makes the product size_t from its first factor on, so it is not formed in 32 bits.
    img.pixels.resize(static_cast<size_t>(w) * h * bpp);
    // The pattern repeats after 256 bytes, because 7 is odd. In the 5 x 3 picture of format 0 the
    // 15-byte rows start with 1, 106 and 211, so a swapped or shifted row shows.
    for (size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = static_cast<uint8_t>(7 * i + 1);
    return img;
}

}  // namespace

TEST(ConfigFile, EveryFieldReadsBackFromTheWriter)
{
    ConfigWriter w = headerOnly("AVM 8.31");
    w.cameraCount = 4;
    w.topviewCount = 2;
    w.singleviewCount = 12;
    // Cameras out of order: each lands in the camera of its record type.
    for (int id : {3, 1, 0, 2})
        w.AddCamera(id, distinctCamera(id));
    // The first top view has id 2 and the long form, the second id 0 and the short form. A reader
    // that used the view id as the slot, or one fixed record length, would fail on this pair.
    const TopviewBlock topA = distinctTop(2, true), topB = distinctTop(0, false);
    w.AddTopview(topA);
    // A 3-byte body puts the next record head at an odd distance, 11 bytes on. The reader must
    // step by exactly the head and the stated length, without rounding up.
    w.AddRecord(999, {1, 2, 3});                    // unknown: skipped
    w.AddTopview(topB);
    std::vector<SingleviewBlock> singles;
    // Added from view 11 down to view 0, so slot and view id always differ: slot s holds view 11 -
    // s.
    for (int id = 11; id >= 0; --id)
        singles.push_back(distinctSingle(id));
    for (const auto& s : singles)
        w.AddSingleview(s);
    PgsLineBlock lines;
    lines.mode = 2;
    lines.count = 3;
    for (int i = 0; i < 5; ++i) {
        lines.distance[i] = 900u * (i + 1);
        lines.width[i] = 3u + i;
        lines.colour[i] = 0xAB000000u | (0x10203u * (i + 1));
    }
    w.AddPgsLines(lines);
    w.AddCarImage(picture(0, 5, 3));

    KxVehicleConfig c;
    // An ASSERT and not an EXPECT, since after a refused read every check below would fail on
    // default values and hide the cause.
    ASSERT_EQ(readFile(w, &c), 0);
    EXPECT_EQ(c.modelName, "AVM 8.31");
    EXPECT_EQ(c.modelNumber, 831);
    EXPECT_EQ(c.cameraCount, 4);
    EXPECT_EQ(c.topviewCount, 2);
    EXPECT_EQ(c.singleviewCount, 12);
    EXPECT_EQ(c.lutMajor, 1u);
    EXPECT_EQ(c.lutMinor, 0u);
    for (int id = 0; id < 4; ++id)
        expectCamera(c.cameraSet[id], distinctCamera(id), id);

    // Slots follow the order of the records in the file, and the type map tells which view a slot
    // holds. A slot without a record keeps -1.
    expectTop(c.topViews[0], topA);
    expectTop(c.topViews[1], topB);
    EXPECT_EQ(c.topTypeMap[0], 2);
    EXPECT_EQ(c.topTypeMap[1], 0);
    EXPECT_EQ(c.topTypeMap[2], -1);
    EXPECT_EQ(c.topViews[0].cameras, c.cameraSet);

    // Camera index by view id, in the order of the camera set. Slot 0 holds view 11, so it must
    // point at camera source[11] = 1; slot 11 holds view 0 and must point at camera 0.
    const int source[12] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1};
    for (int slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        expectSingle(c.singleViews[slot], singles[slot]);
        EXPECT_EQ(c.singleTypeMap[slot], 11 - slot);
        EXPECT_EQ(c.singleViews[slot].camera, &c.cameraSet[source[11 - slot]]);
    }

    EXPECT_EQ(c.pgsTablePresent, 1);
    EXPECT_EQ(c.pgs.pgsMode, 2);
    EXPECT_EQ(c.pgs.lineCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.pgs.lines[i].distance, 900 * (i + 1));
        EXPECT_EQ(c.pgs.lines[i].width, 3 + i);
        EXPECT_EQ(c.pgs.lines[i].colour, 0x10203u * (i + 1)) << "top byte cleared";
    }
    // The first top view's car sizes go to the guide lines.
    EXPECT_EQ(c.pgs.tread, topA.tread);
    EXPECT_EQ(c.pgs.wheelBase, topA.wheelBase);
    EXPECT_EQ(c.pgs.carWidth, topA.carWidth);
    EXPECT_EQ(c.pgs.carLength, topA.carLength);
    EXPECT_EQ(c.pgs.carHeight, topA.carHeight);
    EXPECT_EQ(c.pgs.rearOverhang, topA.rearOverhang);
    // The step count is in neither the guide-line table nor a top view, so the default of 81 has
    // to survive both records.
    EXPECT_EQ(c.pgs.steps, 81);

    EXPECT_EQ(c.carPicture.loaded, 1);
    EXPECT_EQ(c.carPicture.width, 5);
    EXPECT_EQ(c.carPicture.height, 3);
    ASSERT_EQ(c.carPicture.pixels.size(), 16u * 3u) << "rows padded to 4 bytes";
    std::vector<uint8_t> packed;
    // Each 15-byte row is held in 16 bytes, so the stored picture has 48 bytes against the 45
    // written. Packing takes the padding out again and makes the two comparable.
    ASSERT_TRUE(PackPictureRows(c.carPicture, &packed));
    EXPECT_EQ(packed, picture(0, 5, 3).pixels);
}

TEST(ConfigFile, CopiesPointAtTheirOwnCameras)
{
    KxVehicleConfig c;
    ASSERT_EQ(readFile(SampleConfig(), &c), 0);
    // The copy is an object at another address, so a camera pointer taken over unchanged would
    // still point into `c` and would dangle once `c` was gone.
    auto copy = std::make_unique<KxVehicleConfig>(c);
    for (int i = 0; i < c.singleviewCount; ++i) {
        // The first two checks place the pointer inside the copy's own camera array; the third
        // compares the index within each array, so that relinking to the copy's wrong camera shows
        // too.
        EXPECT_GE(copy->singleViews[i].camera, copy->cameraSet);
        EXPECT_LT(copy->singleViews[i].camera, copy->cameraSet + KX_CAMERA_COUNT);
        EXPECT_EQ(copy->singleViews[i].camera - copy->cameraSet, c.singleViews[i].camera - c.cameraSet);
    }
    EXPECT_EQ(copy->topViews[0].cameras, copy->cameraSet);
}

TEST(ConfigFile, SampleConfiguration)
{
    // Pins the parts of the sample that other tests lean on: model number 831, a guide-line table
    // and a car picture. AFailedReadChangesNothing looks for these three after its refused reads.
    KxVehicleConfig c;
    ASSERT_EQ(readFile(SampleConfig(), &c), 0);
    EXPECT_EQ(c.modelNumber, 831);
    EXPECT_EQ(c.cameraSet[1].ssize_width, 1280);
    EXPECT_EQ(c.cameraSet[3].camIndex, 3);
    EXPECT_EQ(c.singleTypeMap[1], VIEW_REAR);
    EXPECT_TRUE(c.singleViews[1].flags & VIEW_FLAG_PGS);
    EXPECT_EQ(c.pgsTablePresent, 1);
    EXPECT_EQ(c.carPicture.loaded, 1);
    EXPECT_EQ(c.carPicture.pixels.size(), 32u * 6u);
}

TEST(ConfigFile, HeaderOnlyPayload)
{
    ConfigWriter w = headerOnly();
    // The header's camera count is taken as it stands. No camera record follows, and that is not
    // an error.
    w.cameraCount = 4;
    KxVehicleConfig c;
    ASSERT_EQ(parse(w, &c), 0);
    EXPECT_EQ(c.cameraCount, 4);
    EXPECT_EQ(c.topTypeMap[0], -1);
    EXPECT_EQ(c.pgsTablePresent, 0);
    EXPECT_EQ(c.carPicture.loaded, 0);

    const std::vector<uint8_t> p = w.Payload();
    KxVehicleConfig d;
    // The parser reads 32 bytes of the header, so 31 is the longest input that is too short for
    // it.
    std::vector<uint8_t> shortHeader(p.begin(), p.begin() + 31);
    EXPECT_EQ(ParseConfigRecords(&d, shortHeader.data(), shortHeader.size()), -12);
    w.overridePayloadSize = true;
    // The payload is exactly the 1024-byte header, so 1025 is wrong by one byte. The stated size
    // must match, not merely be near.
    w.payloadSizeOverride = 1025;
    EXPECT_EQ(parse(w, &d), -10);
}

TEST(ConfigFile, CountsBeyondTheTablesAreRefused)
{
    struct Case {
        uint32_t cameras, tops, singles;
        int result;
    };
    // The first case sits exactly at the three limits, and the next three pass one limit each by
    // one. 0xFFFFFFFF would be -1 as a signed number and so below the limit, which is why the
    // counts have to be compared unsigned or checked for sign.
    const Case cases[] = {{4, 5, 12, 0}, {5, 0, 0, -13}, {0, 6, 0, -13}, {0, 0, 13, -13}, {0xFFFFFFFF, 0, 0, -13}};
    for (const Case& k : cases) {
        ConfigWriter w = headerOnly();
        w.cameraCount = k.cameras;
        w.topviewCount = k.tops;
        w.singleviewCount = k.singles;
        KxVehicleConfig c;
        EXPECT_EQ(parse(w, &c), k.result) << k.cameras << " " << k.tops << " " << k.singles;
    }

    // Here the records themselves overfill the table. The modulo keeps each view id within 0 to 4,
    // so the sixth record is a valid view 0 and is refused for want of a slot, not for its type.
    // The thirteen single views below work alike.
    ConfigWriter six = headerOnly();
    for (int i = 0; i < 6; ++i)
        six.AddTopview(distinctTop(i % 5, false));
    KxVehicleConfig c;
    EXPECT_EQ(parse(six, &c), -13);

    ConfigWriter thirteen = headerOnly();
    for (int i = 0; i < 13; ++i)
        thirteen.AddSingleview(distinctSingle(i % 12));
    EXPECT_EQ(parse(thirteen, &c), -13);

    // Two records of type 20 fill two slots, both view 0.
    ConfigWriter two = headerOnly();
    // The two records also differ in length, 108 and 124 bytes. Unlike a second camera record, a
    // second record of the same top view takes a slot of its own and does not replace the first.
    two.AddTopview(distinctTop(0, false));
    two.AddTopview(distinctTop(0, true));
    KxVehicleConfig d;
    ASSERT_EQ(parse(two, &d), 0);
    EXPECT_EQ(d.topViews[1].viewId, 0);
    EXPECT_EQ(d.topTypeMap[1], 0);
}

TEST(ConfigFile, GuideLineCounts)
{
    struct Case {
        uint32_t count;
        int result;
        int32_t lineCount;
        int32_t distance2;   // line 2 afterwards
    };
    const Case cases[] = {{0, 0, 0, 3000}, {2, 0, 2, 3000}, {3, 0, 3, 777}, {4, -13, 3, 3000}, {5, -13, 3, 3000},
                          {0x80000000u, -13, 3, 3000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        PgsLineBlock b;
        b.count = k.count;
        b.mode = 1;
        b.distance[0] = 111, b.distance[1] = 444, b.distance[2] = 777;
        b.distance[3] = b.distance[4] = 999;
        KxPgsParam pgs;
        // The defaults are the known state before each conversion. A refused table must leave the
        // line count at 3 and the distances at 1000 and 3000, so the count has to be checked
        // before anything is stored.
        SetDefaultPgsParam(&pgs);
        const std::vector<uint8_t> data = EncodePgsLines(b);
        EXPECT_EQ(ConvertPgsLineBlock(data.data(), &pgs, 68), k.result);
        EXPECT_EQ(pgs.lineCount, k.lineCount);
        EXPECT_EQ(pgs.lines[2].distance, k.distance2);
        EXPECT_EQ(pgs.lines[0].distance, k.count > 0 && k.result == 0 ? 111 : 1000);
    }
    // A distance above 2^31 stays the same 32-bit pattern, read signed.
    PgsLineBlock b;
    b.count = 1;
    // This is 2^32 - 1000.
    b.distance[0] = 0xFFFFFC18u;
    KxPgsParam pgs;
    SetDefaultPgsParam(&pgs);
    const std::vector<uint8_t> data = EncodePgsLines(b);
    ASSERT_EQ(ConvertPgsLineBlock(data.data(), &pgs, 68), 0);
    EXPECT_EQ(pgs.lines[0].distance, -1000);
}

// The guide lines a configuration without a guide-line record gets; their
// widths and colours go into the device files as they are.
TEST(ConfigFile, GuideLineDefaults)
{
    KxPgsParam pgs;
    // Filling the record with 0x5A first makes a field that the defaults forget stand out; on a
    // zeroed record a missing `steerAngle` or `startOffset` would pass as 0.
    std::memset(&pgs, 0x5A, sizeof pgs);
    SetDefaultPgsParam(&pgs);
    EXPECT_EQ(pgs.tread, 2500);
    EXPECT_EQ(pgs.wheelBase, 3000);
    EXPECT_EQ(pgs.steerAngle, 0);
    EXPECT_EQ(pgs.carWidth, 2000);
    EXPECT_EQ(pgs.carLength, 5000);
    EXPECT_EQ(pgs.carHeight, 1500);
    EXPECT_EQ(pgs.startOffset, 0);
    EXPECT_EQ(pgs.rearOverhang, 0);
    EXPECT_EQ(pgs.pgsMode, 0);
    EXPECT_EQ(pgs.steps, 81);
    EXPECT_EQ(pgs.pointsPerStep, 100);
    EXPECT_EQ(pgs.lineCount, 3);
    const struct {
        int32_t width;
        uint32_t colour;   // 0x00BBGGRR: red, yellow, green
        int32_t distance;
    } lines[3] = {{4, 0x0000FF, 1000}, {4, 0x00FFFF, 2000}, {4, 0x00FF00, 3000}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pgs.lines[i].width, lines[i].width) << i;
        EXPECT_EQ(pgs.lines[i].colour, lines[i].colour) << i;
        EXPECT_EQ(pgs.lines[i].pointCount, 0) << i;
        EXPECT_EQ(pgs.lines[i].distance, lines[i].distance) << i;
    }
}

TEST(ConfigFile, WrongRecordLengths)
{
    struct Case {
        uint32_t type;
        size_t length;
        int result;
    };
    // Most refused lengths are one byte off. 116 lies midway between the two top view forms, 108
    // and 124, and shows that they are two exact lengths and not a range. An empty car picture has
    // a code of its own, -5. The accepted cases have bodies of zeros, so no field value is refused
    // by them.
    const Case cases[] = {{10, 339, -1}, {13, 341, -1}, {20, 107, -1}, {21, 116, -1}, {24, 125, -1},
                          {40, 111, -1}, {51, 113, -1}, {60, 67, -1}, {60, 69, -1}, {19, 0, -5},
                          {20, 108, 0}, {20, 124, 0}, {12, 340, 0}, {45, 112, 0}, {60, 68, 0}};
    for (const Case& k : cases) {
        // Packs type and length into one number for the failure message: 10339 is type 10 with 339
        // bytes.
        SCOPED_TRACE(k.type * 1000 + k.length);
        ConfigWriter w = headerOnly();
        // A good camera record comes first, so the record under test is reached by stepping over
        // another one.
        w.AddCamera(1, distinctCamera(1));
        w.AddRecord(k.type, std::vector<uint8_t>(k.length, 0));
        KxVehicleConfig c;
        EXPECT_EQ(parse(w, &c), k.result);
    }
    // A failed camera record leaves its camera as it was.
    KxCameraParam cam{};
    // A value the block does not hold, so the check after the refused call shows whether anything
    // was written.
    cam.f = 9.0f;
    const std::vector<uint8_t> block = EncodeCamera(distinctCamera(0));
    EXPECT_EQ(ConvertCameraBlock(block.data(), &cam, 339), -1);
    EXPECT_EQ(cam.f, 9.0f);
    // The lengths from here on are right for their converters, so a null pointer is the single
    // reason to refuse. The picture converter differs: null input gives -5, the same code as an
    // empty record.
    EXPECT_EQ(ConvertCameraBlock(nullptr, &cam, 340), -4);
    EXPECT_EQ(ConvertCameraBlock(block.data(), nullptr, 340), -4);
    EXPECT_EQ(ConvertTopviewBlock(nullptr, nullptr, 108), -4);
    EXPECT_EQ(ConvertSingleviewBlock(block.data(), nullptr, 112), -4);
    EXPECT_EQ(ConvertPgsLineBlock(nullptr, nullptr, 68), -4);
    EXPECT_EQ(ConvertImageBlock(nullptr, nullptr, 5), -5);
}

TEST(ConfigFile, RecordsThatOverrunThePayload)
{
    // Record heads whose lengths reach past the end, up to the 32-bit limit.
    for (uint32_t length : {341u, 1000u, 0x7FFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        ConfigWriter w = headerOnly();
        // The body really has 340 bytes, so 341 overruns by one. It is also a wrong camera length,
        // yet -12 is expected and not -1: the overrun must be found before the converter is
        // called. 0xFFFFFFF8 plus the 8-byte head wraps to 0 in 32 bits, so the test against the
        // end must not be made with that sum.
        w.AddRawRecord(10, length, EncodeCamera(distinctCamera(0)));
        KxVehicleConfig c;
        EXPECT_EQ(parse(w, &c), -12) << length;
    }
    // A record head cut after 1 to 7 bytes.
    const std::vector<uint8_t> full = [] {
        ConfigWriter w = headerOnly();
        // An empty record of unknown type leaves a bare 8-byte head at the end of the payload,
        // which the loop below then shortens.
        w.AddRecord(999, {});
        return w.Payload();
    }();
    for (size_t cut = 1; cut < 8; ++cut) {
        std::vector<uint8_t> p(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));
        // The payload size word starts at byte 16 of the header, low byte first. It has to follow
        // the cut, or the parser would report the size mismatch (-10) instead of the cut head. The
        // sizes run from 1031 down to 1025, so two bytes are enough.
        p[16] = static_cast<uint8_t>(p.size()), p[17] = static_cast<uint8_t>(p.size() >> 8);
        KxVehicleConfig c;
        EXPECT_EQ(ParseConfigRecords(&c, p.data(), p.size()), -12) << cut;
    }
    // An unknown record as the very first one is skipped.
    ConfigWriter w = headerOnly();
    w.AddRecord(0xFFFFFFFF, std::vector<uint8_t>(3, 0xEE));
    // This camera is found only if the 3-byte record before it was stepped over exactly.
    w.AddCamera(2, distinctCamera(2));
    KxVehicleConfig c;
    ASSERT_EQ(parse(w, &c), 0);
    expectCamera(c.cameraSet[2], distinctCamera(2), 2);
}

TEST(ConfigFile, PictureBlocks)
{
    // Builds the picture header sub-record: 8 bytes of head (type 16, length 16) and four 32-bit
    // words, each low byte first.
    auto withHeader = [](uint32_t format, uint32_t w, uint32_t h, uint32_t key) {
        std::vector<uint8_t> b(24, 0);
        const uint32_t words[6] = {16, 16, format, w, h, key};
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j)
                b[4 * i + j] = static_cast<uint8_t>(words[i] >> (8 * j));
        return b;
    };
    // Takes the stated length and the real number of bytes separately, so that a sub-record can
    // claim more than it has.
    auto pixelsRecord = [](uint32_t length, size_t actual) {
        std::vector<uint8_t> b(8 + actual, 0x55);
        const uint32_t words[2] = {17, length};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j)
                b[4 * i + j] = static_cast<uint8_t>(words[i] >> (8 * j));
        return b;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int result;
    };
    // In the overflow cases a size worked out in 32 bits would look right. 0x10000 x 0x10000 x 4
    // is 2^34, whose low 32 bits are 0, the length of the empty pixel record; 0x7FFFFFFF x
    // 0x7FFFFFFF x 4 leaves 4, and 4 bytes follow. The size needs 64 bits. Format 3 is within
    // range but has no bytes per pixel, so its 4 bytes are a mismatch (-10), while format 4 is out
    // of range (-13).
    const Case cases[] = {
        {"RGBA 2x2", join(withHeader(2, 2, 2, 7), pixelsRecord(16, 16)), 0},
        {"two bytes per pixel", join(withHeader(1, 3, 1, 0), pixelsRecord(6, 6)), 0},
        {"format 3 with pixels", join(withHeader(3, 2, 2, 0), pixelsRecord(4, 4)), -10},
        {"format 4", join(withHeader(4, 2, 2, 0), pixelsRecord(16, 16)), -13},
        {"format 0xFFFFFFFF", withHeader(0xFFFFFFFFu, 1, 1, 0), -13},
        {"pixels one short", join(withHeader(0, 2, 2, 0), pixelsRecord(11, 11)), -10},
        {"pixels one long", join(withHeader(0, 2, 2, 0), pixelsRecord(13, 13)), -10},
        {"size overflowing 32 bits", join(withHeader(2, 0x10000, 0x10000, 0), pixelsRecord(0, 0)), -10},
        {"size overflowing int32 fields", join(withHeader(0, 0x80000000u, 1, 0), pixelsRecord(0, 0)), -10},
        {"huge both ways", join(withHeader(2, 0x7FFFFFFF, 0x7FFFFFFF, 0), pixelsRecord(4, 4)), -10},
        {"pixels before header", join(pixelsRecord(0, 0), withHeader(0, 0, 0, 0)), -10},
        {"header without pixels", withHeader(0, 2, 2, 0), -10},
        {"header of 12 bytes", std::vector<uint8_t>{16, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
         -10},
        {"unknown sub-record", join(withHeader(0, 1, 1, 0), std::vector<uint8_t>{18, 0, 0, 0, 0, 0, 0, 0}), -1},
        {"sub-record overruns", join(withHeader(0, 2, 2, 0), pixelsRecord(12, 11)), -12},
        {"head cut short", join(withHeader(0, 0, 0, 0), std::vector<uint8_t>{17, 0, 0}), -12},
        {"new header after pixels", join(join(withHeader(0, 1, 1, 0), pixelsRecord(3, 3)), withHeader(0, 9, 9, 0)),
         -10},
        {"empty picture", join(withHeader(0, 0, 0, 0), pixelsRecord(0, 0)), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxPicture p;
        // A marker that a failed conversion must leave in place. The converter therefore may store
        // width, height and pixels just after every sub-record has been accepted, including a
        // second header after good pixels.
        p.width = 42;
        EXPECT_EQ(ConvertImageBlock(k.block.data(), &p, static_cast<uint32_t>(k.block.size())), k.result);
        if (k.result != 0) {
            EXPECT_EQ(p.width, 42) << "the picture is untouched on failure";
        }
    }
    KxPicture p;
    // Rows of two 4-byte pixels are 8 bytes long and need no padding, so the stored pixels equal
    // the 16 bytes written.
    const std::vector<uint8_t> rgba = join(withHeader(2, 2, 2, 7), pixelsRecord(16, 16));
    ASSERT_EQ(ConvertImageBlock(rgba.data(), &p, static_cast<uint32_t>(rgba.size())), 0);
    EXPECT_EQ(p.format, 2);
    EXPECT_EQ(p.keyColour, 7u);
    EXPECT_EQ(p.pixels, std::vector<uint8_t>(16, 0x55));

    // A failing picture fails the whole read.
    ConfigWriter w = headerOnly();
    // A picture header with no pixels behind it gives -10, and the parser must hand that code on
    // unchanged instead of skipping the record.
    w.AddRecord(19, withHeader(0, 2, 2, 0));
    KxVehicleConfig c;
    EXPECT_EQ(parse(w, &c), -10);
}

TEST(ConfigFile, ModelNumbers)
{
    struct Case {
        const char* name;
        bool ok;
        int32_t number;
    };
    // "8.31" is 8 x 100 + 31. A lone minor digit counts tens, so "8.3" gives 830, and "6.1" and
    // "6.10" are the same model. In "8.3x" the minor part has two characters, so its 3 counts
    // units: 803. "-8.3" is -800 + 30 = -770. The version is looked for after the first blank, so
    // "X Y 8.3" has none, while a second blank in a row is skipped.
    const Case cases[] = {
        {"AVM 6.1", true, 610},   {"AVM 8.31", true, 831}, {"AVM 8.3", true, 830},  {"AVM 8", true, 800},
        {"AVM 6.10", true, 610},  {"AVM 8.", true, 800},   {"X Y 8.3", false, 0},   {"AVM8.31", false, 0},
        {"AVM 0.5", false, 0},    {"AVM .5", false, 0},    {"AVM", false, 0},        {"", false, 0},
        {"AVM 1e30.1", false, 0}, {"AVM 8.3x", true, 803}, {"AVM  8.4", true, 840},  {"AVM -8.3", true, -770},
    };
    for (const Case& k : cases) {
        // The number is compared only for names that are accepted; what a refused name leaves in
        // `n` is not checked.
        int32_t n = -99;
        EXPECT_EQ(ModelNumberFromName(k.name, &n), k.ok) << k.name;
        if (k.ok) {
            EXPECT_EQ(n, k.number) << k.name;
        }
    }
}

TEST(ConfigFile, ModelNameKeepsAllSixteenBytes)
{
    // The name fills its field, and the size word begins right behind it at byte 16. The reader
    // must stop by count here, as there is no NUL to stop at.
    ConfigWriter w = headerOnly("LONGMODELNA 8.31");   // exactly 16 bytes, no terminator
    w.cameraCount = 1;
    KxVehicleConfig c;
    ASSERT_EQ(readFile(w, &c), 0);
    EXPECT_EQ(c.modelName.size(), 16u);
    EXPECT_EQ(c.modelName, "LONGMODELNA 8.31");
    EXPECT_EQ(c.modelNumber, 831);
    EXPECT_EQ(c.cameraCount, 1) << "the name does not run into the size word";
}

TEST(ConfigFile, AFailedReadChangesNothing)
{
    KxVehicleConfig c;
    // Starts from a full configuration, so a read that reset `c` before it had accepted the new
    // file would lose something visible.
    ASSERT_EQ(readFile(SampleConfig(), &c), 0);
    const std::string before = c.modelName;

    std::vector<uint8_t> damaged = WrapConfig(headerOnly("AVM 6.1").Payload());
    // Byte 40 lies behind the 32-byte container header. One changed bit there has to be caught by
    // the container check.
    damaged[40] ^= 1;
    EXPECT_EQ(ReadConfigBytes(&c, damaged.data(), damaged.size()), 1);
    ConfigWriter noModel = headerOnly("AVM");
    EXPECT_EQ(readFile(noModel, &c), 1);
    ConfigWriter bad = headerOnly("AVM 6.1");
    // The model string of this file is good and its camera record is one byte short. The failure
    // comes after part of the file was parsed, and none of that part may reach `c`.
    bad.AddRecord(10, std::vector<uint8_t>(339, 0));
    EXPECT_EQ(readFile(bad, &c), 1);
    std::vector<uint8_t> other = WrapConfig(headerOnly("AVM 6.1").Payload());
    // Byte 1 is the high byte of the container's file type word, so this is no longer a file of
    // type 0.
    other[1] = 0x83;
    EXPECT_EQ(ReadConfigBytes(&c, other.data(), other.size()), 1);

    EXPECT_EQ(c.modelName, before);
    EXPECT_EQ(c.modelNumber, 831);
    EXPECT_EQ(c.pgsTablePresent, 1);
    EXPECT_EQ(c.carPicture.loaded, 1);
}

TEST(ConfigFile, ReadFromDiskAndReplaceThePreviousConfiguration)
{
    const kxtest::ScratchFolder scratch;
    const std::filesystem::path& dir = scratch.path();
    const std::string path = (dir / "Config.bin").string();
    const std::vector<uint8_t> payload = SampleConfig().Payload();
    FlashDataInfo info;
    info.date = {2024, 5, 6};
    ASSERT_TRUE(WriteFlashDataFile(path, payload.data(), payload.size(), info));

    KxVehicleConfig c;
    ASSERT_EQ(ReadConfigFile(&c, path), 0);
    EXPECT_EQ(c.topviewCount, 1);

    // A configuration with one camera and nothing else, read into the same `c`. Whatever the
    // sample had and this file lacks must go back to its default and not stay behind: slot maps,
    // views, car picture and guide lines.
    ConfigWriter small = headerOnly("AVM 6.1");
    small.AddCamera(0, distinctCamera(0));
    const std::vector<uint8_t> p2 = small.Payload();
    ASSERT_TRUE(WriteFlashDataFile(path, p2.data(), p2.size(), info));
    ASSERT_EQ(ReadConfigFile(&c, path), 0);
    EXPECT_EQ(c.modelNumber, 610);
    EXPECT_EQ(c.topviewCount, 0);
    EXPECT_EQ(c.topTypeMap[0], -1);
    EXPECT_EQ(c.singleViews[1].valid, 0);
    EXPECT_EQ(c.carPicture.loaded, 0);
    EXPECT_EQ(c.pgsTablePresent, 0);
    EXPECT_EQ(c.pgs.tread, 2500);

    // Both refusals leave the 610 configuration in place.
    EXPECT_EQ(ReadConfigFile(&c, (dir / "missing.bin").string()), 1);
    EXPECT_EQ(ReadConfigFile(&c, dir.string()), 1) << "a folder is not a file";
    EXPECT_EQ(c.modelNumber, 610);
}

namespace {

// Bytes this process has read from files so far (the kernel's count).
uint64_t bytesReadByProcess()
{
    // Opened afresh for each call, so the count is current. `rchar` grows with the bytes that read
    // calls return, whether they come from disk or from the page cache, so a cached file is
    // counted too. The count belongs to the whole process: callers take the difference of two
    // calls, which includes a little of the reading done here.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Each line is a name ending in a colon and a number, so reading pairs split at blanks is
    // enough.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

}  // namespace

// A configuration file is read as far as its container header declares: a good
// container at the start of a 3 GiB sparse file loads at once, reading only
// the container, and a header that declares more than the file holds is
// refused from the header alone.
TEST(ConfigFile, ReadsOnlyTheContainerItsHeaderDeclares)
{
    const kxtest::ScratchFolder scratch;
    const std::string path = (scratch.path() / "Config.bin").string();
    const uint64_t sparseSize = 3ull << 30;
    auto extendTo = [&path](uint64_t size) {
        // ftruncate grows the file with a hole, so the 3 GiB take up no such space on disk. The
        // descriptor is closed whether or not that worked.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    struct Case {
        const char* name;
        uint32_t claimedPayload;  // 0: the header as written
        int expected;
    };
    const Case cases[] = {
        {"good container", 0, 0},
        {"header claims 4 GiB", 0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> payload = SampleConfig().Payload();
        std::vector<uint8_t> file = WrapConfig(payload);
        const uint64_t container = file.size();
        // The container is a 32-byte header, the payload, and one extra byte for each started
        // block of 131071 payload bytes: 131071 bytes need one and 131072 need two. The read limit
        // below is built on this size.
        ASSERT_EQ(container, 32 + payload.size() + (payload.size() + 131070) / 131071);
        if (c.claimedPayload != 0) {
            // The size is stored as two 16-bit words, the high one first, each with its low byte
            // first. 0x12345678 would be the bytes 34 12 78 56.
            file[8] = static_cast<uint8_t>(c.claimedPayload >> 16);
            file[9] = static_cast<uint8_t>(c.claimedPayload >> 24);
            file[10] = static_cast<uint8_t>(c.claimedPayload);
            file[11] = static_cast<uint8_t>(c.claimedPayload >> 8);
        }
        {
            // The inner block closes the stream, so the bytes are in the file before extendTo
            // opens it again.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        ASSERT_TRUE(extendTo(sparseSize));

        KxVehicleConfig loaded;
        // The counter and the clock are taken right around the call, so that building the file is
        // not counted.
        const uint64_t readBefore = bytesReadByProcess();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadConfigFile(&loaded, path), c.expected);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t read = bytesReadByProcess() - readBefore;
        EXPECT_LT(seconds, 2.0);
        // The 64 KiB on top leave room for reading the counter itself; going on into the 3 GiB
        // would pass this limit at once.
        EXPECT_LE(read, container + 65536) << "read " << read << " bytes";
        if (c.expected == 0) {
            EXPECT_EQ(loaded.modelNumber, 831);
        }
    }
}

namespace {

// The largest configuration the layout holds, put together record by record
// by the writer: a header counting four cameras, five top views and twelve
// single views, those records (top views with the car rectangle), the
// guide-line table and a car picture of 2048 x 2048 four-byte pixels.
ConfigWriter largestConfiguration()
{
    ConfigWriter w = headerOnly("SVM 8.31");
    w.cameraCount = 4;
    w.topviewCount = 5;
    w.singleviewCount = 12;
    // Ids in rising order put each record into the slot or camera with the same number, so the
    // test that reads this configuration back can use one index for both.
    for (int id = 0; id < 4; ++id)
        w.AddCamera(id, distinctCamera(id));
    for (int id = 0; id < 5; ++id)
        w.AddTopview(distinctTop(id, true));
    for (int id = 0; id < 12; ++id)
        w.AddSingleview(distinctSingle(id));
    PgsLineBlock lines;
    // Three lines are the most the reader takes. The table has 68 bytes whatever the count is.
    lines.count = 3;
    w.AddPgsLines(lines);
    w.AddCarImage(picture(2, 2048, 2048));
    return w;
}

// The sample's records, then one record of a type the reader skips that
// fills the payload up to `payloadSize` bytes.
ConfigWriter sampleFilledTo(uint64_t payloadSize)
{
    ConfigWriter w = SampleConfig();
    // The filler's own head counts towards the size. For a sample of 2000 bytes and a target of
    // 3000 the body gets 992 bytes. The target must not be below `used`, as the unsigned
    // subtraction would wrap.
    const uint64_t used = w.Payload().size() + TLV_HEAD_BYTES;
    w.AddRecord(99, std::vector<uint8_t>(static_cast<size_t>(payloadSize - used), 0x5A));
    return w;
}

// The refusal is compared as a whole sentence, so a change to the reader's wording has to be made
// here as well.
std::string tooLargeText(uint64_t declared)
{
    return "The file declares a configuration of " + std::to_string(declared) +
           " bytes; the largest one its layout holds has " + std::to_string(CONFIG_MAX_PAYLOAD_BYTES) + " bytes.";
}

}  // namespace

// The bound, by hand from the record sizes: the 1024-byte header, four
// camera records of 8 + 340 bytes, five top views of 8 + 124, twelve single
// views of 8 + 112, the guide-line table of 8 + 68, and the car picture
// record of 8 bytes of head, 8 + 16 of picture header and 8 + 2048 x 2048 x 4
// of pixels. The writer, which shares nothing with the reader, makes the
// same number of bytes of the largest configuration.
TEST(ConfigFile, LargestConfigurationTheLayoutHolds)
{
    // The parts beside the pixels come to 4632 bytes: 1024 + 1392 + 660 + 1440 + 76 + 8 + 24 + 8.
    // With 16777216 bytes of pixels that makes the number in the next check, which stays fixed
    // even if a layout constant and this sum were changed together.
    EXPECT_EQ(CONFIG_MAX_PAYLOAD_BYTES,
              1024u + 4 * (8 + 340) + 5 * (8 + 124) + 12 * (8 + 112) + (8 + 68) + 8 + (8 + 16) + (8 + 2048 * 2048 * 4));
    EXPECT_EQ(CONFIG_MAX_PAYLOAD_BYTES, 16781848u);
    EXPECT_EQ(largestConfiguration().Payload().size(), CONFIG_MAX_PAYLOAD_BYTES);
}

// A configuration file is bounded by the largest configuration before its
// payload is read: up to the bound it is read as before (once, straight into
// the buffer its payload is taken from); past it, and for a sparse file
// whose header declares a 4 GiB payload, it is refused with the reason from
// the header alone.
TEST(ConfigFile, FilesAreBoundedByTheLargestConfiguration)
{
    const kxtest::ScratchFolder scratch;
    const std::string path = (scratch.path() / "Config.bin").string();
    FlashDataInfo info;
    info.date = {2024, 5, 6};
    auto write = [&](const ConfigWriter& w) {
        const std::vector<uint8_t> payload = w.Payload();
        return WriteFlashDataFile(path, payload.data(), payload.size(), info);
    };
    // Only the header, and the file as large as it says.
    auto writeSparse = [&](uint32_t declared) {
        // The header comes from the container's own helper, so its sum fits the declared size and
        // the size is what the reader has to refuse.
        const KxFlashDataHeader h = MakeFlashDataHeader(info, declared);
        std::vector<uint8_t> head(FLASHDATA_HEADER_SIZE);
        // Sixteen 16-bit words make up the 32 header bytes. Their order is that of the file: the
        // payload size has its high word first, and the sum is the last word.
        const uint16_t words[16] = {h.fileType, h.headerSize, h.buildYear, h.buildMonthDay, h.payloadSizeHigh,
                                    h.payloadSizeLow, h.lutVersion, 0, 0, 0, 0, 0, 0, 0, 0, h.headerSum};
        for (int i = 0; i < 16; ++i) {
            head[2 * i] = static_cast<uint8_t>(words[i]);
            head[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The file is stretched to the full length its header calls for. Were it shorter, it could
        // be refused for missing bytes, and the bound would not be tested.
        const bool ok = fd >= 0 && ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                        ::ftruncate(fd, static_cast<off_t>(FlashDataFileSize(declared))) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };

    const uint64_t bound = CONFIG_MAX_PAYLOAD_BYTES;
    const ConfigWriter largest = largestConfiguration();
    struct Case {
        const char* name;
        // The cases share one path, so each file is made when its case runs; the next case
        // overwrites it.
        std::function<bool()> make;
        uint64_t payload;
        bool taken;
    };
    const Case cases[] = {
        {"largest configuration", [&] { return write(largest); }, bound, true},
        {"skipped records up to the bound", [&] { return write(sampleFilledTo(bound)); }, bound, true},
        {"one byte over the bound", [&] { return write(sampleFilledTo(bound + 1)); }, bound + 1, false},
        {"sparse file declaring 4 GiB", [&] { return writeSparse(0xFFFFFFFFu); }, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        // Makes sure the file on disk has the length the case is about before the byte counts are
        // judged by it.
        ASSERT_EQ(std::filesystem::file_size(path), FlashDataFileSize(c.payload));

        KxVehicleConfig loaded;
        // Some text to begin with, so that a string emptied on success is noticed just like one
        // that was filled.
        std::string refusal = "left alone when taken";
        const uint64_t readBefore = bytesReadByProcess();
        EXPECT_EQ(ReadConfigFile(&loaded, path, &refusal), c.taken ? 0 : 1);
        const uint64_t read = bytesReadByProcess() - readBefore;
        // `c` is a reference into the array, so its address tells whether this is the first case,
        // the one file whose records were built to be compared.
        if (&c == &cases[0]) {
            // Every field of the largest configuration reads back; its car
            // picture is held whole.
            EXPECT_EQ(loaded.topviewCount, 5);
            EXPECT_EQ(loaded.singleviewCount, 12);
            for (int id = 0; id < 4; ++id)
                expectCamera(loaded.cameraSet[id], distinctCamera(id), id);
            for (int id = 0; id < 5; ++id)
                expectTop(loaded.topViews[id], distinctTop(id, true));
            for (int id = 0; id < 12; ++id)
                expectSingle(loaded.singleViews[id], distinctSingle(id));
            EXPECT_EQ(loaded.carPicture.format, 2);
            EXPECT_EQ(loaded.carPicture.width, 2048);
            // Rows of 2048 four-byte pixels need no padding, so the buffers can be compared
            // directly.
            EXPECT_EQ(loaded.carPicture.pixels, picture(2, 2048, 2048).pixels);
        }
        if (c.taken) {
            EXPECT_EQ(refusal, "left alone when taken");
            EXPECT_EQ(loaded.modelNumber, 831);
            // The count also holds the few bytes of /proc/self/io itself.
            EXPECT_GE(read, FlashDataFileSize(c.payload));
            // The file has over 16 million bytes, so a second pass over it could not hide in the
            // 4096 bytes of slack.
            EXPECT_LT(read, FlashDataFileSize(c.payload) + 4096) << "read once";
        } else {
            EXPECT_EQ(refusal, tooLargeText(c.payload));
            // -1 is the value a new configuration starts with, so the refused file has stored no
            // model.
            EXPECT_EQ(loaded.modelNumber, -1);
            EXPECT_LT(read, 4096u) << "only the header is read";
        }
    }

}

// The same bound for a file held in memory: refused before its payload is
// copied out.
TEST(ConfigFile, ContainersInMemoryAreBoundedAlike)
{
    const std::vector<uint8_t> atBound = WrapConfig(sampleFilledTo(CONFIG_MAX_PAYLOAD_BYTES).Payload());
    const std::vector<uint8_t> overBound = WrapConfig(sampleFilledTo(CONFIG_MAX_PAYLOAD_BYTES + 1).Payload());
    KxVehicleConfig c;
    // CheckFlashData is called directly because it returns the exact code, -13 for the larger
    // payload; ReadConfigBytes below turns that into 1.
    EXPECT_EQ(CheckFlashData(&c, atBound.data(), atBound.size()), 0);
    EXPECT_EQ(CheckFlashData(&c, overBound.data(), overBound.size()), CONFIG_BEYOND_TABLE);
    KxVehicleConfig loaded;
    EXPECT_EQ(ReadConfigBytes(&loaded, overBound.data(), overBound.size()), 1);
    EXPECT_EQ(loaded.modelNumber, -1);
    // The object that has just seen a refusal takes the file at the bound, one payload byte
    // smaller, so the refusal left nothing behind that blocks a later read.
    EXPECT_EQ(ReadConfigBytes(&loaded, atBound.data(), atBound.size()), 0);
    EXPECT_EQ(loaded.modelNumber, 831);
}
