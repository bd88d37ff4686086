/*
 * config_writer.h - writes vehicle configuration files for tests and samples.
 *
 * The blocks below are laid out from the file format itself, field by field,
 * and share nothing with the calibration tool's reader, so a round trip
 * through both checks one against the other.
 */
#ifndef KX_TOOLS_CONFIG_WRITER_H
#define KX_TOOLS_CONFIG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace kxtools {

/* Camera block, 340 bytes. */
struct CameraBlock {
    int32_t camIndex = 0;
    float f = 0, mu = 0, mv = 0, cx = 0, cy = 0;
    float k[5] = {};
    float d[9] = {};
    int32_t sensorWidth = 0, sensorHeight = 0;
    int32_t offsetX = 0, offsetY = 0;
    float transX = 0, transY = 0, height = 0;
    float tilt = 0, pan = 0, rotate = 0;        /* file order: tilt, pan, rotate */
    float originX = 0, originY = 0;
    int32_t markerType = 0, markerLength = 0, pointCount = 0;
    float imagePoints[10][2] = {};
    float worldPoints[10][2] = {};
    float validAngleH = 0, validAngleUp = 0, validAngleDown = 0, sectorAngle = 0, centerBandHalfWidth = 0;
    int32_t marginTop = 0, marginBottom = 0, marginSide = 0;
    float detectLimitA = 0, detectLimitB = 0;
};

/* Top-view block, 108 bytes, or 124 with the car rectangle. */
struct TopviewBlock {
    int32_t viewId = 0;
    char name[20] = {};
    uint32_t flags = 0;
    int32_t carWidth = 0, carLength = 0, carHeight = 0, wheelBase = 0, tread = 0, rearOverhang = 0;
    float frontFov = 0, rearFov = 0, blendWidth = 0;
    uint32_t lineColor = 0;
    int32_t lineWidth = 0, maskType = 0;
    float scale = 0;
    int32_t spare1 = 0;
    int32_t carCenterX = 0, carCenterY = 0;
    int32_t width = 0, height = 0;
    int32_t spare2 = 0, spare3 = 0;
    bool withCarRect = false;
    int32_t carTop = 0, carLeft = 0, carRight = 0, carBottom = 0;
};

/* Single-view block, 112 bytes. */
struct SingleviewBlock {
    int32_t viewId = 0;
    char name[20] = {};
    uint32_t flags = 0;
    float projectionAngle = 0, perspectiveX = 0, perspectiveY = 0, offsetX = 0, offsetY = 0, rotation = 0;
    float scaleX = 0, scaleY = 0, shearX = 0, shearY = 0, splitGap = 0;
    int32_t tread = 0, carLength = 0, rearOverhang = 0, spare1 = 0;
    int32_t centerX = 0, centerY = 0;
    int32_t width = 0, height = 0;
    int32_t spare2 = 0, spare3 = 0;
};

/* Guide-line table, 68 bytes. */
struct PgsLineBlock {
    uint32_t mode = 0;
    uint32_t count = 0;
    uint32_t distance[5] = {};
    uint32_t width[5] = {};
    uint32_t colour[5] = {};
};

/* Picture: header sub-record, then the pixel rows packed (width x bytes per pixel). */
struct ImageBlock {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t keyColour = 0;
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> EncodeCamera(const CameraBlock& c);
std::vector<uint8_t> EncodeTopview(const TopviewBlock& v);
std::vector<uint8_t> EncodeSingleview(const SingleviewBlock& v);
std::vector<uint8_t> EncodePgsLines(const PgsLineBlock& p);
std::vector<uint8_t> EncodeImage(const ImageBlock& image);

/* Record types of the configuration payload. */
enum : uint32_t {
    RECORD_CAMERA_FRONT = 10,
    RECORD_IMAGE_HEADER = 16,
    RECORD_IMAGE_PIXELS = 17,
    RECORD_CAR_IMAGE = 19,
    RECORD_TOPVIEW_FIRST = 20,
    RECORD_SINGLEVIEW_FIRST = 40,
    RECORD_PGS_LINES = 60
};

/* A configuration payload: the 1024-byte header, then records in the order
 * they were added. */
class ConfigWriter {
public:
    std::string modelName;          /* at most 16 bytes; no terminator when it fills them */
    uint32_t cameraCount = 0;
    uint32_t topviewCount = 0;
    uint32_t singleviewCount = 0;
    /* When set, written as the header's payload size instead of the true one. */
    bool overridePayloadSize = false;
    uint32_t payloadSizeOverride = 0;

    void AddRecord(uint32_t type, const std::vector<uint8_t>& data);
    /* A record head whose length word says `length`, followed by `data`. */
    void AddRawRecord(uint32_t type, uint32_t length, const std::vector<uint8_t>& data);
    void AddCamera(int id, const CameraBlock& c);
    void AddTopview(const TopviewBlock& v);         /* type 20 + viewId */
    void AddSingleview(const SingleviewBlock& v);   /* type 40 + viewId */
    void AddPgsLines(const PgsLineBlock& p);
    void AddCarImage(const ImageBlock& image);

    std::vector<uint8_t> Payload() const;

private:
    std::vector<uint8_t> records_;
};

/* The container around a payload, as the display unit's tools deliver it
 * (file type 0, the given date, version 1.0). */
std::vector<uint8_t> WrapConfig(const std::vector<uint8_t>& payload, int year = 2024, int month = 1, int day = 1);

/* Why a configuration file of `payloadSize` payload bytes cannot be written
 * at `path` when its container could not be built (BuildFlashData's error):
 * a payload larger than a container holds is said with that bound; anything
 * else (no memory) as the file readers and writers say it. */
std::string ContainerErrorText(const std::string& path, uint64_t payloadSize, int error);

/* The sample installation: four 1280 x 720 fisheye cameras of a synthetic
 * rig, one top view, front, rear (with guide lines), left and right views,
 * a guide-line table and a small car picture. */
ConfigWriter SampleConfig();

}  // namespace kxtools

#endif
