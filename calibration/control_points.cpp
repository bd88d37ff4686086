/*
 * control_points.cpp - default marker points, control-point files, the two
 * marker triangles of a camera and the marker-type to detector-type map.
 */
#include "control_points.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "file_io.h"
#include "float_to_int.h"
#include "kxmarker.h"

const char* const kMarkerTypeNames[kMarkerTypeCount] = {"EQUILATERAL_TRIANGLE", "RIGHT_TRIANGLE", "SQUARE"};
const char* const kControlPointFileNames[kViewCameras] = {"front.ini", "rear.ini", "left.ini", "right.ini"};

bool operator==(const MarkerTriangle& a, const MarkerTriangle& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace {

/* Default corners: front and rear look along the car, left and right across
 * it, so the two tables lay the triangles out differently. */
const float kDefaultAlong[6][2] = {{200, 300}, {100, 300}, {150, 250}, {550, 300}, {600, 250}, {650, 300}};
const float kDefaultAcross[6][2] = {{200, 300}, {150, 250}, {200, 200}, {550, 300}, {550, 200}, {600, 250}};

/* Image points behind the vertices of triangle 1 and triangle 2, by marker
 * type; null for a type without triangles. */
struct TriangleMap {
    int first[3];
    int second[3];
    int pointCount;
};
const TriangleMap kTriangleMap[] = {
    {{0, 1, 2}, {3, 4, 5}, 6},      /* EQUILATERAL_TRIANGLE */
    {{0, 1, 2}, {3, 4, 5}, 6},      /* RIGHT_TRIANGLE */
    {{2, 3, 1}, {7, 4, 6}, 8},      /* SQUARE: points 0 and 5 are not shown */
};

const TriangleMap* mapOf(int markerType)
{
    if (markerType < EQUILATERAL_TRIANGLE || markerType > SQUARE)
        return nullptr;
    return &kTriangleMap[markerType];
}

bool validCamera(int cameraIndex)
{
    return cameraIndex >= 0 && cameraIndex < kViewCameras;
}

/* A coordinate as the views hold it: plus 0.5, truncated toward zero. Points
 * that are not finite or do not fit give 0, as a point marked not found
 * (-1) does. */
int32_t pixelOf(float value)
{
    return kx::truncOr(value + 0.5f, 0);
}

/* White space as the C locale has it: blank, "\t", "\n", "\v", "\f", "\r". */
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* Reads numbers the way "%d" and "%f" of the C runtime do in the C locale,
 * whatever the process locale: leading white space (blank, tab, "\r", "\n",
 * ...) is skipped, a number may start with "+". */
class NumberReader {
public:
    NumberReader(const char* text, size_t size) : at_(text), end_(text + size) {}

    /* An integer; out of the int range it saturates (only its side of 1 and
     * 20 matters to the caller). */
    bool Int(long long* value)
    {
        if (!StartNumber())
            return false;
        long long v = 0;
        const std::from_chars_result r = std::from_chars(at_, end_, v);
        if (r.ec == std::errc::result_out_of_range) {
            v = *at_ == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
        } else if (r.ec != std::errc()) {
            return false;
        }
        at_ = r.ptr;
        *value = v;
        return true;
    }

    /* A finite float; anything else (no number, "nan", "inf", a value beyond
     * the float range) ends the reading. */
    bool Float(float* value)
    {
        if (!StartNumber())
            return false;
        float v = 0;
        const std::from_chars_result r = std::from_chars(at_, end_, v, std::chars_format::general);
        if (r.ec != std::errc() || !std::isfinite(v))
            return false;
        at_ = r.ptr;
        *value = v;
        return true;
    }

private:
    /* Skips white space and one "+", which from_chars does not take. */
    bool StartNumber()
    {
        while (at_ < end_ && isBlank(*at_))
            ++at_;
        if (at_ < end_ && *at_ == '+') {
            ++at_;
            if (at_ < end_ && (*at_ == '-' || *at_ == '+'))
                return false;
        }
        return at_ < end_;
    }

    const char* at_;
    const char* end_;
};

/* "%.3f" of a float in the C locale. */
void appendFixed3(std::string* out, float value)
{
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 3);
    out->append(buffer, r.ptr);
}

/* Files of more than this are not control-point files; the reader takes this
 * much from their start (a count and 20 points need well under 1 KiB). */
constexpr size_t kControlPointFileLimit = 1 << 20;

}  // namespace

void SetDefaultPoints(KxCameraSet& cameras)
{
    for (int k = 0; k < kViewCameras; ++k) {
        KxCameraParam& camera = cameras[k];
        const float (*table)[2] = (k == CAMERA_FRONT || k == CAMERA_REAR) ? kDefaultAlong : kDefaultAcross;
        camera.markerType = EQUILATERAL_TRIANGLE;
        camera.pointCount = 6;
        for (int i = 0; i < 6; ++i) {
            camera.imagePoints[i][0] = table[i][0];
            camera.imagePoints[i][1] = table[i][1];
        }
    }
}

void SetMarkerType(KxCameraSet& cameras, int markerType)
{
    for (int k = 0; k < KX_CAMERA_COUNT; ++k)
        cameras[k].markerType = markerType;
}

void ReadControlPointText(int cameraIndex, const char* text, size_t size, KxCameraSet& cameras)
{
    if (!validCamera(cameraIndex))
        return;
    KxCameraParam& camera = cameras[cameraIndex];
    NumberReader reader(text, size);
    long long count = 0;
    if (!reader.Int(&count) || count < 1)
        return;
    if (count > kMaxControlPoints)
        count = kMaxControlPoints;
    if (count != camera.pointCount) {
        std::memset(camera.imagePoints, 0, sizeof camera.imagePoints);
        std::memset(camera.worldPoints, 0, sizeof camera.worldPoints);
        camera.pointCount = static_cast<int32_t>(count);
    }
    for (long long i = 0; i < count; ++i) {
        float* fields[4] = {&camera.worldPoints[i][0], &camera.worldPoints[i][1], &camera.imagePoints[i][0],
                            &camera.imagePoints[i][1]};
        for (float* field : fields)
            if (!reader.Float(field))
                return;
    }
}

int ReadControlPoints(int cameraIndex, const std::string& path, KxCameraSet& cameras)
{
    if (!validCamera(cameraIndex))
        return 0;
    std::vector<uint8_t> bytes;
    if (kxp::readWholeFile(path, bytes, kControlPointFileLimit + 1) != 0)
        return 0;
    if (bytes.size() > kControlPointFileLimit) {
        // Cut at the limit without keeping a number that went on beyond it.
        bytes.resize(kControlPointFileLimit);
        while (!bytes.empty() && !isBlank(static_cast<char>(bytes.back())))
            bytes.pop_back();
    }
    ReadControlPointText(cameraIndex, reinterpret_cast<const char*>(bytes.data()), bytes.size(), cameras);
    return 1;
}

std::string ControlPointText(const KxCameraParam& camera)
{
    if (camera.pointCount <= 0)
        return std::string();
    const int count = camera.pointCount > kMaxControlPoints ? kMaxControlPoints : camera.pointCount;
    std::string text = std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i) {
        const float values[4] = {camera.worldPoints[i][0], camera.worldPoints[i][1], camera.imagePoints[i][0],
                                 camera.imagePoints[i][1]};
        for (int v = 0; v < 4; ++v) {
            if (!std::isfinite(values[v]))
                return std::string();
            appendFixed3(&text, values[v]);
            text += v < 3 ? "\t" : "\r\n";
        }
    }
    return text;
}

int WriteControlPoints(const std::string& path, const KxCameraParam& camera, std::string* error)
{
    if (error)
        error->clear();
    if (camera.pointCount <= 0)
        return 0;
    const std::string text = ControlPointText(camera);
    if (text.empty()) {
        if (error)
            *error = path + " was not written: a point of camera " + std::to_string(camera.camIndex) +
                     " is not a finite number.";
        return 0;
    }
    const int result = kxp::replaceFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (result != 0) {
        if (error)
            *error = kxp::fileErrorText(path, result);
        return 0;
    }
    return 1;
}

void PointsToTriangles(int cameraIndex, const KxCameraSet& cameras, MarkerTriangle* first, MarkerTriangle* second)
{
    *first = MarkerTriangle();
    *second = MarkerTriangle();
    if (!validCamera(cameraIndex))
        return;
    const KxCameraParam& camera = cameras[cameraIndex];
    const TriangleMap* map = mapOf(camera.markerType);
    if (map == nullptr)
        return;
    for (int v = 0; v < 3; ++v) {
        const float* a = camera.imagePoints[map->first[v]];
        const float* b = camera.imagePoints[map->second[v]];
        first->Set(v, pixelOf(a[0]), pixelOf(a[1]));
        second->Set(v, pixelOf(b[0]), pixelOf(b[1]));
    }
}

void TrianglesToPoints(int cameraIndex, KxCameraSet& cameras, const MarkerTriangle* first,
                       const MarkerTriangle* second)
{
    if (!validCamera(cameraIndex))
        return;
    KxCameraParam& camera = cameras[cameraIndex];
    const TriangleMap* map = mapOf(camera.markerType);
    if (first == nullptr || second == nullptr || map == nullptr) {
        camera.pointCount = 0;
        return;
    }
    for (int v = 0; v < 3; ++v) {
        camera.imagePoints[map->first[v]][0] = static_cast<float>(first->X(v));
        camera.imagePoints[map->first[v]][1] = static_cast<float>(first->Y(v));
        camera.imagePoints[map->second[v]][0] = static_cast<float>(second->X(v));
        camera.imagePoints[map->second[v]][1] = static_cast<float>(second->Y(v));
    }
    camera.pointCount = map->pointCount;
}

int DetectorTypeOfMarker(int markerType)
{
    switch (markerType) {
    case EQUILATERAL_TRIANGLE:
        return MARKER_TRIANGLE_CAMERA;
    case RIGHT_TRIANGLE:
        return MARKER_TRIANGLE_REGION;
    case SQUARE:
        return MARKER_SQUARE;
    default:
        return -1;
    }
}

int DetectorPointCount(int detectorType)
{
    switch (detectorType) {
    case MARKER_TRIANGLE_CAMERA:
    case MARKER_TRIANGLE_REGION:
        return 6;
    case MARKER_SQUARE:
        return 8;
    default:
        return 0;
    }
}

bool DetectorAcceptsImage(int detectorType, int width, int height)
{
    if (width < 2 || height < 2)
        return false;
    if (detectorType == MARKER_TRIANGLE_CAMERA)
        return width % 4 == 0 && width <= KX_FRAME_MAX_PIXELS / height;
    return true;
}

KxMarkerRegions MarkerSearchWindows(int width, int height, int attempt)
{
    KxMarkerRegions regions{};
    const int top = height / 2 - (attempt > 0 ? height / 4 : 0);
    regions.region[0] = KxRect{0, top, width / 2, height - height / 2};
    regions.region[1] = KxRect{width / 2, top, width - width / 2, height - height / 2};
    return regions;
}

void CopyDetectorOutput(const KxCameraParam& detected, KxCameraParam* target)
{
    target->pointCount = detected.pointCount;
    std::memcpy(target->imagePoints, detected.imagePoints, sizeof target->imagePoints);
    target->detectStatus = detected.detectStatus;
    std::memcpy(target->cameraDetectState, detected.cameraDetectState, sizeof target->cameraDetectState);
}
