/*
 * Builds the binary calibration, guide line and picture files for a vehicle model and writes them
 * below the model's folder. SaveOutputFiles looks up the model and runs the savers it needs. A
 * saver fills a zeroed little-endian payload with records made of type, length and data, then
 * hands it to writeContainer, which adds version and file type. The savers share the
 * DeviceFileJob: it supplies the configuration, the version and the progress callbacks, and
 * collects the paths written and failed. SaveResultText turns the failed list into the closing
 * message, so it belongs after the saving.
 */
#include "device_files.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "float_to_int.h"
#include "kxcalib.h"
#include "kxview.h"
#include "little_endian.h"
#include "prepared_path.h"

const char* const kModelNotSupportedText = "The model is not supported by Calibration Tool";
// The number in this text is fixed, while the check in saveCalibInfo uses CALIBINFO_MAX_OVERLAYS.
// The two have to be changed together.
const char* const kTooManyOverlaysText = "Please make sure you select 5 or fewer overlays !!!";
const char* const kFileSizeErrorText = "File size ERROR !!";
const char* const kSavedText = "Output file saved successfully.";
const char* const kVersionIncorrectText = "FlashData Version is incorrect. Please check this";

namespace {

// Little-endian field writer over a zeroed payload.
class Payload {
public:
    explicit Payload(size_t size) : bytes(size, 0) {}
    // The offset indexes the vector directly, so the payload must already reach at least four
    // bytes past it.
    void u32(size_t offset, uint32_t v) { kxp::writeLe32(&bytes[offset], v); }
    void i32(size_t offset, int32_t v) { u32(offset, static_cast<uint32_t>(v)); }
    void f32(size_t offset, float v)
    {
        // The bit pattern is copied, not the value converted: 1.0f is 0x3F800000 and lands in the
        // file as 00 00 80 3F.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(offset, bits);
    }
    std::vector<uint8_t> bytes;
};

// The callbacks are optional, here and in the two helpers below, so a job can run without a
// progress display.
void setText(DeviceFileJob& job, const char* text)
{
    if (job.progress.setText)
        job.progress.setText(text);
}

void setPos(DeviceFileJob& job, int position)
{
    if (job.progress.setPos)
        job.progress.setPos(position);
}

void tell(DeviceFileJob& job, const char* text, DeviceMessageKind kind)
{
    if (job.progress.message)
        job.progress.message(text, kind);
}

// The sub-folder of the model folder, made when missing. Its path is given
// back even when it could not be made: the files under it then fail.
std::string makeSubFolder(const std::string& modelFolder, const char* sub)
{
    const std::string folder = DeviceFolderPath(modelFolder, sub);
    std::error_code ec;
    // An empty path means the current folder. Passing the error code keeps a failure from
    // throwing, and the code is not looked at here.
    std::filesystem::create_directories(folder.empty() ? "." : folder, ec);
    return folder;
}

// Puts the path in exactly one of the two lists, whichever way the write goes. A refused version
// stops the && before the file is touched, and the path then counts as failed.
bool writeContainer(DeviceFileJob& job, const std::string& path, const std::vector<uint8_t>& payload,
                    uint16_t fileType)
{
    // A version the header's BCD digits cannot hold would be written wrong.
    const bool ok = DataVersionAccepted(job.lutMajor, job.lutMinor) &&
                    WriteFlashDataFile(path, payload.data(), payload.size(), fileType, job.lutMajor,
                                       job.lutMinor, job.clock);
    (ok ? job.written : job.failed).push_back(path);
    return ok;
}

int32_t boundedCount(int32_t count, int32_t table)
{
    return count < 0 ? 0 : (count > table ? table : count);
}

// Integer fields of the calibration information's views: the value plus 0.5,
// cut toward zero.
int32_t halfUp(float v)
{
    // For example, 2.6 becomes 3.1 and gives 3, while -1.6 becomes -1.1 and gives -1.
    return kx::truncOr(v + 0.5f, 0);
}

// The offsets count from the record's data, just after its head. The common fields take 88 bytes
// and the car rectangle 16 more, 104 in all, so the flag has to agree with the length the caller
// puts in the head.
void putTopview(Payload& p, size_t at, const KxMultiviewParam& v, bool withCarRect)
{
    p.i32(at + 0, v.viewId);
    p.u32(at + 4, v.flags);
    p.i32(at + 8, v.carWidth);
    p.i32(at + 12, v.carLength);
    p.i32(at + 16, v.carHeight);
    p.i32(at + 20, v.wheelBase);
    p.i32(at + 24, v.tread);
    p.i32(at + 28, v.rearOverhang);
    p.f32(at + 32, v.frontFov);
    p.f32(at + 36, v.rearFov);
    p.f32(at + 40, v.blendWidth);
    p.u32(at + 44, v.lineColor);
    p.i32(at + 48, v.lineWidth);
    p.i32(at + 52, v.maskType);
    p.f32(at + 56, v.scale);
    p.i32(at + 60, v.spare1);
    p.i32(at + 64, halfUp(v.carCenterX));
    p.i32(at + 68, halfUp(v.carCenterY));
    p.i32(at + 72, v.width);
    p.i32(at + 76, v.height);
    p.i32(at + 80, v.spare2);
    p.i32(at + 84, v.spare3);
    if (withCarRect) {
        p.i32(at + 88, v.carTop);
        p.i32(at + 92, v.carLeft);
        p.i32(at + 96, v.carRight);
        p.i32(at + 100, v.carBottom);
    }
}

void putSingleview(Payload& p, size_t at, const KxSingleviewParam& v)
{
    p.i32(at + 0, v.viewId);
    p.u32(at + 4, v.flags);
    // The array order is the file order: the eleven floats fill offsets 8 to 51, and the next
    // integer follows at 52.
    const float values[11] = {v.projectionAngle, v.perspectiveX, v.perspectiveY, v.offsetX,
                              v.offsetY,         v.rotation,     v.scaleX,       v.scaleY,
                              v.shearX,          v.shearY,       v.splitGap};
    for (int i = 0; i < 11; ++i)
        p.f32(at + 8 + 4 * i, values[i]);
    p.i32(at + 52, v.tread);
    p.i32(at + 56, v.carLength);
    p.i32(at + 60, v.rearOverhang);
    p.i32(at + 64, v.spare1);
    p.i32(at + 68, halfUp(v.centerX));
    p.i32(at + 72, halfUp(v.centerY));
    p.i32(at + 76, v.width);
    p.i32(at + 80, v.height);
    p.i32(at + 84, v.spare2);
    p.i32(at + 88, v.spare3);
}

// The record head of a TLV record at `at`; the data follows at at + 8.
void putHead(Payload& p, size_t at, uint32_t type, uint32_t length)
{
    // The length leaves out the 8 bytes of the head itself, so the next record starts at at + 8 +
    // length.
    p.u32(at, type);
    p.u32(at + 4, length);
}

// Whether the points span the plane: not all within half a unit (pixel or
// millimetre) of one line, the calibration's own test of usable points.
bool spansPlane(const float (*points)[2], const bool* use, int n)
{
    // The first used point and the used point farthest from it define a line. The plane is spanned
    // as soon as one other used point lies more than 0.5 away from that line.
    int first = -1, far = -1;
    double farthest = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!use[i])
            continue;
        if (first < 0) {
            first = i;
            continue;
        }
        const double dx = points[i][0] - points[first][0], dy = points[i][1] - points[first][1];
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > farthest) {
            farthest = d;
            far = i;
        }
    }
    if (far < 0 || !(farthest > 0.5))
        return false;
    const double ux = (points[far][0] - points[first][0]) / farthest;
    const double uy = (points[far][1] - points[first][1]) / farthest;
    for (int i = 0; i < n; ++i) {
        if (!use[i])
            continue;
        // The cross product with the unit direction is the distance from the line. With the line
        // from (0, 0) to (10, 0), the point (5, 2) gives |5 * 0 - 2 * 1| = 2, so the points span
        // the plane.
        const double off = std::fabs((points[i][0] - points[first][0]) * uy - (points[i][1] - points[first][1]) * ux);
        if (off > 0.5)
            return true;
    }
    return false;
}

bool poseFinite(const KxCameraParam& c)
{
    return std::isfinite(c.CamTransX) && std::isfinite(c.CamTransY) && std::isfinite(c.CamHeight) &&
           std::isfinite(c.TiltAngle) && std::isfinite(c.PanAngle) && std::isfinite(c.RotateAngle);
}

int saveCalibInfo(DeviceFileJob& job, const std::string& modelFolder, const std::string& prefix,
                  uint16_t fileType, bool ci05)
{
    setText(job, "Saving CalibInfo files..");
    setPos(job, 0);
    const std::string folder = makeSubFolder(modelFolder, "param");
    const std::string path = JoinPath(folder, prefix + "CalibInfo.bin");
    KxVehicleConfig& config = *job.config;

    const uint32_t maxBytes = ci05 ? CALIBINFO_CI05_MAX_BYTES : CALIBINFO_CI04_MAX_BYTES;
    // Sized for the largest file of this format and cut to the used length at the end. Fields that
    // are not written stay 0.
    Payload p(maxBytes);
    std::memcpy(p.bytes.data(), ci05 ? "CI05" : "CI04", 4);
    size_t at = CALIBINFO_HEADER_BYTES;

    const int32_t cameras = boundedCount(config.cameraCount, CONFIG_CAMERAS);
    for (int32_t k = 0; k < cameras; ++k) {
        const std::vector<uint8_t> block = BuildCalibCameraBlock(config.cameraSet[k]);
        putHead(p, at, static_cast<uint32_t>(config.cameraSet[k].camIndex + 10), CAMERA_BLOCK_BYTES);
        std::memcpy(p.bytes.data() + at + 8, block.data(), CAMERA_BLOCK_BYTES);
        at += 8 + CAMERA_BLOCK_BYTES;
    }
    setPos(job, 20);

    const uint32_t topBytes = ci05 ? CALIBINFO_TOPVIEW_CI05_BYTES : CALIBINFO_TOPVIEW_CI04_BYTES;
    uint32_t topWritten = 0;
    const int32_t tops = boundedCount(config.topviewCount, KX_TOP_VIEW_COUNT);
    for (int32_t k = 0; k < tops; ++k) {
        // A view that is not present leaves no gap, because the offset moves on only for records
        // written. The header therefore gets the number written, not the configured count.
        if (!job.topViewPresent[k])
            continue;
        const KxMultiviewParam& v = config.topViews[k];
        putHead(p, at, static_cast<uint32_t>(v.viewId + 20), topBytes);
        putTopview(p, at + 8, v, ci05);
        at += 8 + topBytes;
        ++topWritten;
    }
    setPos(job, 40);

    uint32_t singleWritten = 0;
    int overlays = 0;
    const int32_t singles = boundedCount(config.singleviewCount, KX_SINGLE_VIEW_COUNT);
    for (int32_t k = 0; k < singles; ++k) {
        if (!job.singleViewPresent[k])
            continue;
        const KxSingleviewParam& v = config.singleViews[k];
        putHead(p, at, static_cast<uint32_t>(v.viewId + 40), CALIBINFO_SINGLEVIEW_BYTES);
        putSingleview(p, at + 8, v);
        at += 8 + CALIBINFO_SINGLEVIEW_BYTES;
        ++singleWritten;
        // The counter rises only for CI05 views with the overlay flag, since the && stops before
        // the increment otherwise. One view too many ends the save before anything reaches the
        // disk, so the path is added to the failed list here instead of in writeContainer.
        if (ci05 && (v.flags & VIEW_FLAG_OVERLAY) != 0 && ++overlays > CALIBINFO_MAX_OVERLAYS) {
            tell(job, kTooManyOverlaysText, DeviceMessageKind::Application);
            job.failed.push_back(path);
            return 0;
        }
    }
    p.u32(12, topWritten);
    p.u32(16, singleWritten);
    setPos(job, 90);

    if (job.pgsLinesShown == 1) {
        const int32_t n = config.pgs.lineCount;
        if (n < 0) {
            tell(job, kFileSizeErrorText, DeviceMessageKind::Application);
            job.failed.push_back(path);
            return 0;
        }
        // The record holds three lines; the file block has room for five.
        const int32_t lines = n > KX_PGS_LINE_COUNT ? KX_PGS_LINE_COUNT : n;
        putHead(p, at, TLV_PGS_LINES, PGS_LINE_BLOCK_BYTES);
        const size_t d = at + 8;
        p.u32(d + 0, 0);
        p.u32(d + 4, static_cast<uint32_t>(lines));
        for (int32_t i = 0; i < lines; ++i) {
            // Distances, widths and colours are three separate arrays with five places each,
            // starting at d + 8, d + 28 and d + 48. The places beyond the lines in use stay 0.
            p.i32(d + 8 + 4 * i, config.pgs.lines[i].distance);
            p.i32(d + 8 + 4 * PGS_FILE_LINES + 4 * i, config.pgs.lines[i].width);
            // Sets the top byte and keeps the rest: 0x00112233 is stored as 0xFF112233.
            p.u32(d + 8 + 8 * PGS_FILE_LINES + 4 * i, 0xFF000000u | config.pgs.lines[i].colour);
        }
        at += 8 + PGS_LINE_BLOCK_BYTES;
        // Changes the caller's configuration, not just the file, and does so whether or not the
        // write below succeeds.
        config.pgs.pgsMode = 0;
    }

    p.u32(4, static_cast<uint32_t>(at));
    p.bytes.resize(at);
    const bool ok = writeContainer(job, path, p.bytes, fileType);
    setPos(job, 100);
    return ok ? 1 : 0;
}

}  // namespace

bool DataVersionAccepted(uint32_t major, uint32_t minor)
{
    // 0.1 and 99.99 are accepted, 0.0 and 100.0 are not.
    if (major == 0 && minor == 0)
        return false;
    return major <= 99 && minor <= 99;
}

std::string DeviceFolderPath(const std::string& root, const std::string& relative)
{
    return FindPreparedPath(root, relative);
}

std::vector<uint8_t> BuildCamInfoPayload(const KxVehicleConfig& config)
{
    Payload p(CAMINFO_PAYLOAD_BYTES);
    size_t at = 0;
    // All four poses, whatever the camera count: the unit expects four.
    for (int k = 0; k < CONFIG_CAMERAS; ++k) {
        // A copy, because kxGetOVLCoordinate works on the record it is given and the configuration
        // has to stay as it is.
        KxCameraParam c = config.cameraSet[k];
        kxGetOVLCoordinate(&c);
        putHead(p, at, TLV_POSE_FRONT + static_cast<uint32_t>(k), 24);
        const float pose[6] = {c.PanAngle, c.TiltAngle, c.RotateAngle, c.CamTransX, c.CamTransY, c.CamHeight};
        for (int i = 0; i < 6; ++i)
            p.f32(at + 8 + 4 * i, pose[i]);
        at += 32;
    }
    const KxMultiviewParam& top = config.topViews[0];
    const float w = static_cast<float>(top.carWidth), l = static_cast<float>(top.carLength);
    putHead(p, at, TLV_CAR_BOX, 24);
    // The box is centred on the origin and stands on the ground: a car 1800 wide and 4800 long
    // runs from (-900, -2400, 0) to (900, 2400, height).
    const float box[6] = {-w / 2, -l / 2, 0.0f, w / 2, l / 2, static_cast<float>(top.carHeight)};
    for (int i = 0; i < 6; ++i)
        p.f32(at + 8 + 4 * i, box[i]);
    return p.bytes;
}

std::vector<uint8_t> BuildCalibCameraBlock(const KxCameraParam& camera)
{
    KxCameraParam c = camera;
    const int32_t n = boundedCount(camera.pointCount, CALIBINFO_POINT_SLOTS);
    int found = 0;
    bool use[KX_MAX_POINTS] = {};
    for (int32_t i = 0; i < KX_MAX_POINTS; ++i) {
        if (i < n) {
            // Moves the points so that the origin can be stored as 0 below: 1500 with an origin of
            // 500 becomes 1000.
            c.worldPoints[i][0] = camera.worldPoints[i][0] - camera.worldOriginX;
            c.worldPoints[i][1] = camera.worldPoints[i][1] - camera.worldOriginY;
            // A point at exactly (-1, -1) counts as not found. It is left out of the tests for a
            // usable pose but is still written to the block.
            use[i] = !(c.imagePoints[i][0] == -1.0f && c.imagePoints[i][1] == -1.0f);
            found += use[i] ? 1 : 0;
        } else {
            c.imagePoints[i][0] = c.imagePoints[i][1] = 0.0f;
            c.worldPoints[i][0] = c.worldPoints[i][1] = 0.0f;
        }
    }
    c.worldOriginX = 0.0f;
    c.worldOriginY = 0.0f;
    c.pointCount = n;
    // Fewer than four found points, or points on one line (the ground
    // points of a camera the calibration failed on are all zero), make no
    // homography: such a camera keeps the pose it has, and so does one
    // whose points give no finite pose.
    if (found >= 4 && spansPlane(c.imagePoints, use, n) && spansPlane(c.worldPoints, use, n)) {
        // Computes the pose from the copy, so the shifted points, the zero origin and the count
        // have to be in place first.
        kxGetCameraPos(&c);
        if (!poseFinite(c)) {
            c.CamTransX = camera.CamTransX;
            c.CamTransY = camera.CamTransY;
            c.CamHeight = camera.CamHeight;
            c.TiltAngle = camera.TiltAngle;
            c.PanAngle = camera.PanAngle;
            c.RotateAngle = camera.RotateAngle;
        }
    }

    Payload p(CAMERA_BLOCK_BYTES);
    p.i32(0, camera.camIndex);
    p.f32(4, c.f);
    p.f32(8, c.mu);
    p.f32(12, c.mv);
    p.f32(16, c.cx);
    p.f32(20, c.cy);
    for (int i = 0; i < 5; ++i)
        p.f32(24 + 4 * i, c.k[i]);
    for (int i = 0; i < 9; ++i)
        p.f32(44 + 4 * i, c.d[i]);
    p.i32(80, c.ssize_width);
    p.i32(84, c.ssize_height);
    p.i32(88, c.offset_x);
    p.i32(92, c.offset_y);
    p.f32(96, c.CamTransX);
    p.f32(100, c.CamTransY);
    p.f32(104, c.CamHeight);
    p.f32(108, c.TiltAngle);
    p.f32(112, c.PanAngle);
    p.f32(116, c.RotateAngle);
    p.f32(120, c.worldOriginX);
    p.f32(124, c.worldOriginY);
    p.i32(128, c.markerType);
    p.i32(132, c.markerLength);
    p.i32(136, c.pointCount);
    // The image points start at 140 and the world points at 220, which leaves room for ten slots
    // of 8 bytes. More slots would run into the next table.
    for (uint32_t i = 0; i < CALIBINFO_POINT_SLOTS; ++i) {
        p.f32(140 + 8 * i, c.imagePoints[i][0]);
        p.f32(144 + 8 * i, c.imagePoints[i][1]);
        p.f32(220 + 8 * i, c.worldPoints[i][0]);
        p.f32(224 + 8 * i, c.worldPoints[i][1]);
    }
    p.f32(300, c.validAngleH);
    p.f32(304, c.validAngleUp);
    p.f32(308, c.validAngleDown);
    p.f32(312, c.sectorAngle);
    p.f32(316, c.centerBandHalfWidth);
    p.i32(320, c.marginTop);
    p.i32(324, c.marginBottom);
    p.i32(328, c.marginSide);
    p.f32(332, c.detectLimitA);
    p.f32(336, c.detectLimitB);
    return p.bytes;
}

int SaveCamInfoFile(DeviceFileJob& job, const std::string& modelFolder)
{
    setText(job, "Saving the Param files..");
    setPos(job, 0);
    const std::string folder = makeSubFolder(modelFolder, "Param");
    const std::string path = JoinPath(folder, std::string(Model610FilePrefix()) + "CamInfo.bin");
    const bool ok = writeContainer(job, path, BuildCamInfoPayload(*job.config), FILE_TYPE_CAMINFO_610);
    setPos(job, 100);
    return ok ? 1 : 0;
}

int SaveCalibInfoCI04(DeviceFileJob& job, const std::string& modelFolder, const std::string& prefix,
                      uint16_t fileType)
{
    return saveCalibInfo(job, modelFolder, prefix, fileType, false);
}

int SaveCalibInfoCI05(DeviceFileJob& job, const std::string& modelFolder, const std::string& prefix,
                      uint16_t fileType)
{
    return saveCalibInfo(job, modelFolder, prefix, fileType, true);
}

int SavePgsFile(DeviceFileJob& job, const std::string& modelFolder, int dynamic, int pointSpace)
{
    setText(job, "Saving PGS files..");
    setPos(job, 0);
    const std::string folder = makeSubFolder(modelFolder, "Osd");
    const std::string path =
        JoinPath(folder, std::string(Model610FilePrefix()) + (dynamic ? "DynamicPG.bin" : "StaticPG.bin"));
    KxPgsParam& pgs = job.config->pgs;

    // The point buffers hold at most PGS_MAX_STEPS x PGS_MAX_POINTS pairs; a
    // record that claims more (or none) makes no file, nor do points that
    // the last computation did not make.
    const bool usable = pgs.steps >= 1 && pgs.steps <= PGS_MAX_STEPS && pgs.pointsPerStep >= 1 &&
                        pgs.pointsPerStep <= PGS_MAX_POINTS &&
                        (pointSpace ? pgs.imagePoints : pgs.worldPoints) != nullptr &&
                        (pointSpace ? job.pgsImagePointsCurrent : job.pgsWorldPointsCurrent);
    if (!usable) {
        job.failed.push_back(path);
        setPos(job, 100);
        return 0;
    }
    const int32_t sets = dynamic ? pgs.steps : 1;
    // A point takes 4 bytes, so 3 steps of 20 points need 240. The checks above keep both factors
    // small and positive.
    const uint32_t pointBytes = static_cast<uint32_t>(sets) * static_cast<uint32_t>(pgs.pointsPerStep) * 4;

    Payload p(8 + PGS_FILE_HEADER_BYTES + 8 + pointBytes);
    putHead(p, 0, TLV_PGS_HEADER, PGS_FILE_HEADER_BYTES);
    const size_t h = 8;
    const int32_t lines = boundedCount(pgs.lineCount, KX_PGS_LINE_COUNT);
    p.u32(h + 0, dynamic ? 1u : 0u);
    p.u32(h + 4, static_cast<uint32_t>(pointSpace));
    p.u32(h + 8, static_cast<uint32_t>(lines));
    for (int32_t i = 0; i < lines; ++i) {
        p.i32(h + 12 + 4 * i, pgs.lines[i].width);
        p.u32(h + 32 + 4 * i, 0xFF000000u | pgs.lines[i].colour);
        p.i32(h + 52 + 4 * i, pgs.lines[i].pointCount);
    }
    // The index of the middle step: 41 steps give 20, and 40 give 19. A static file has one set,
    // so it is 0.
    const uint32_t steer = dynamic ? static_cast<uint32_t>((pgs.steps - 1) / 2) : 0u;
    p.u32(h + 72, steer);
    p.u32(h + 76, steer);
    p.u32(h + 80, 1);

    const size_t pointsAt = 8 + PGS_FILE_HEADER_BYTES;
    int length = 0;
    kxMakeBinPGS(&pgs, p.bytes.data() + pointsAt + 8, &length, pointSpace, dynamic);
    // The buffer and the record length were worked out beforehand. If the library reports another
    // size, the head would not match the data, so no file is made.
    if (length != static_cast<int>(pointBytes)) {
        job.failed.push_back(path);
        setPos(job, 100);
        return 0;
    }
    putHead(p, pointsAt, TLV_PGS_POINTS, pointBytes);
    const bool ok = writeContainer(job, path, p.bytes, dynamic ? FILE_TYPE_DYNAMICPG_610 : FILE_TYPE_STATICPG_610);
    setPos(job, 100);
    return ok ? 1 : 0;
}

int SaveImageDataFile(DeviceFileJob& job, const std::string& modelFolder, const KxPicture& picture,
                      const std::string& prefix, const std::string& fileName, uint16_t fileType)
{
    // Having no picture is not a failure: nothing is added to the failed list and the progress
    // does not move.
    if (picture.pixels.empty() || picture.width <= 0 || picture.height <= 0)
        return 0;
    setText(job, "Saving image data files..");
    setPos(job, 0);
    const std::string folder = makeSubFolder(modelFolder, "data");
    const std::string path = JoinPath(folder, prefix + fileName);

    // The file holds rows of width x bytes-per-pixel bytes; format 0 rows
    // are held padded to 4 bytes and are packed here.
    std::vector<uint8_t> packed;
    // The record length is a 32-bit number. The limit keeps the cast below from cutting the size
    // and leaves 64 bytes for the heads and the header.
    if (!PackPictureRows(picture, &packed) || packed.size() > 0xFFFFFFFFu - 64) {
        job.failed.push_back(path);
        setPos(job, 100);
        return 0;
    }
    Payload p(8 + IMAGE_HEADER_BYTES);
    setPos(job, 20);
    putHead(p, 0, TLV_IMAGE_HEADER, IMAGE_HEADER_BYTES);
    p.i32(8, picture.format);
    p.i32(12, picture.width);
    p.i32(16, picture.height);
    p.u32(20, picture.keyColour);
    AppendTlvRecord(&p.bytes, TLV_IMAGE_PIXELS, packed.data(), static_cast<uint32_t>(packed.size()));
    setPos(job, 50);
    const bool ok = writeContainer(job, path, p.bytes, fileType);
    setPos(job, 100);
    return ok ? 1 : 0;
}

int SaveOutputFiles(DeviceFileJob& job, const std::string& driveRoot)
{
    if (!job.config)
        return 0;
    KxVehicleConfig& config = *job.config;
    const VehicleModel* model = FindVehicleModel(config.modelNumber);
    if (!model) {
        tell(job, kModelNotSupportedText, DeviceMessageKind::Information);
        return 0;
    }
    const std::string modelFolder = DeviceFolderPath(driveRoot, model->folder);
    std::error_code ec;
    std::filesystem::create_directories(modelFolder.empty() ? "." : modelFolder, ec);

    switch (model->calib) {
    // The results are ignored on purpose of the flow: a saver notes its own outcome in the job,
    // and one that fails does not stop the next.
    case VehicleModel::CamInfo: SaveCamInfoFile(job, modelFolder); break;
    case VehicleModel::CI04: SaveCalibInfoCI04(job, modelFolder, model->prefix, model->calibFileType); break;
    case VehicleModel::CI05: SaveCalibInfoCI05(job, modelFolder, model->prefix, model->calibFileType); break;
    }
    SaveImageDataFile(job, modelFolder, config.carPicture, model->prefix, model->carFileName, model->carFileType);
    if (model->overlayFileType != 0)
        SaveImageDataFile(job, modelFolder, config.overlayPicture, model->prefix, "OvlImg.bin",
                          model->overlayFileType);
    if (model->pgsFiles) {
        // Static file first, then the dynamic one. Both use point space 0, so the world points
        // have to be current before this call.
        SavePgsFile(job, modelFolder, 0, 0);
        SavePgsFile(job, modelFolder, 1, 0);
    }
    return 1;
}

// Takes the list, not a return value, because SaveOutputFiles returns 1 even when single files
// failed. The paths follow the heading after a blank line, one to a line.
std::string SaveResultText(const std::vector<std::string>& failed)
{
    if (failed.empty())
        return kSavedText;
    std::string text = "These output files could not be saved:\n";
    for (const std::string& path : failed)
        text += "\n" + path;
    return text;
}
