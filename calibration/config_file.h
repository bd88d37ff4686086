/*
 * config_file.h - the vehicle configuration file (a FlashData container of
 * file type 0): one installation's model, cameras, views, guide-line table
 * and car picture, and the reader that takes it into the tool's records.
 */
#ifndef KX_CONFIG_FILE_H
#define KX_CONFIG_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "flash_data.h"
#include "kxcore.h"
#include "kxview.h"
#include "picture.h"

/* Record types of the configuration payload. */
enum : uint32_t {
    TLV_CAMERA_FRONT = 10,
    TLV_CAMERA_REAR = 11,
    TLV_CAMERA_LEFT = 12,
    TLV_CAMERA_RIGHT = 13,
    TLV_IMAGE_HEADER = 16,      /* sub-records of an image block */
    TLV_IMAGE_PIXELS = 17,
    TLV_CAR_IMAGE = 19,
    TLV_AVM2D_TOP = 20,
    TLV_AVM2D_RTOP = 24,
    TLV_VIEW_FRONT = 40,
    TLV_VIEW_REAR_CORNER = 51,
    TLV_PGS_LINES = 60
};

/* Sizes of the configuration layouts. */
constexpr uint32_t CONFIG_HEADER_BYTES = 1024;
constexpr uint32_t CONFIG_HEADER_READ_BYTES = 32;
constexpr uint32_t CAMERA_BLOCK_BYTES = 340;
constexpr uint32_t TOPVIEW_BLOCK_BYTES = 108;
constexpr uint32_t TOPVIEW_BLOCK_RECT_BYTES = 124;
constexpr uint32_t SINGLEVIEW_BLOCK_BYTES = 112;
constexpr uint32_t PGS_LINE_BLOCK_BYTES = 68;
constexpr uint32_t PGS_FILE_LINES = 5;         /* line slots of the file block */
constexpr uint32_t IMAGE_HEADER_BYTES = 16;
constexpr int CONFIG_MODEL_NAME_BYTES = 16;
constexpr int CONFIG_CAMERAS = 4;

/*
 * The largest configuration the layout holds, and so the largest payload a
 * configuration file may declare: the header, then each record the tables
 * take, once, each behind its 8-byte head: four cameras, five top views in
 * their longer form (with the car rectangle), twelve single views, the
 * guide-line table and the car picture block (its header sub-record and its
 * pixel sub-record). The car picture is laid inside a top view, so its pixels
 * are at most those of the largest view, KX_VIEW_MAX_SIDE pixels a side, at
 * the widest pixel (4 bytes, format 2). Records of other types are skipped,
 * and a second camera, guide-line or car picture record only replaces the
 * first: neither adds anything a configuration can hold. A file whose header
 * declares more is refused from its header, before its payload is read.
 */
constexpr uint64_t CAR_PICTURE_MAX_PIXEL_BYTES =
    uint64_t{KX_VIEW_MAX_SIDE} * KX_VIEW_MAX_SIDE * PictureBytesPerPixel(PICTURE_FORMAT_RGBA);
constexpr uint64_t CAR_IMAGE_BLOCK_MAX_BYTES =
    (TLV_HEAD_BYTES + IMAGE_HEADER_BYTES) + (TLV_HEAD_BYTES + CAR_PICTURE_MAX_PIXEL_BYTES);
constexpr uint64_t CONFIG_MAX_PAYLOAD_BYTES =
    CONFIG_HEADER_BYTES + CONFIG_CAMERAS * (TLV_HEAD_BYTES + CAMERA_BLOCK_BYTES) +
    KX_TOP_VIEW_COUNT * (TLV_HEAD_BYTES + TOPVIEW_BLOCK_RECT_BYTES) +
    KX_SINGLE_VIEW_COUNT * (TLV_HEAD_BYTES + SINGLEVIEW_BLOCK_BYTES) + (TLV_HEAD_BYTES + PGS_LINE_BLOCK_BYTES) +
    (TLV_HEAD_BYTES + CAR_IMAGE_BLOCK_MAX_BYTES);

/* Results of the configuration parser beyond the container's. */
enum : int {
    CONFIG_BAD_LENGTH = -1,         /* wrong record length, unknown picture sub-record */
    CONFIG_NO_MEMORY = -2,
    CONFIG_MISSING_INPUT = -4,
    CONFIG_EMPTY_PICTURE = -5,
    CONFIG_SIZE_MISMATCH = -10,     /* header payload size, picture header or pixel length */
    CONFIG_TRUNCATED = -12,         /* payload, record or sub-record cut short */
    CONFIG_BEYOND_TABLE = -13       /* a count or record beyond the tables, a picture format outside 0..3,
                                       a payload larger than CONFIG_MAX_PAYLOAD_BYTES */
};

/* Guide-line steps and points the tool's buffers hold. */
constexpr int PGS_MAX_STEPS = 81;
constexpr int PGS_MAX_POINTS = 100;

/*
 * The loaded vehicle configuration as the Preview keeps it. Copying relinks
 * the views' camera pointers to the copy's own camera set; the guide-point
 * buffer pointers of `pgs` are left null here: their owner sets them.
 */
struct KxVehicleConfig {
    KxVehicleConfig();
    KxVehicleConfig(const KxVehicleConfig& other);
    KxVehicleConfig& operator=(const KxVehicleConfig& other);

    /* Puts every record to its default: no cameras, views, pictures or model,
     * type maps -1, the guide-line record at its defaults. */
    void Reset();

    std::string modelName;      /* up to 16 bytes, as far as the first NUL */
    int32_t modelNumber = -1;
    int32_t cameraCount = 0;
    int32_t topviewCount = 0;
    int32_t singleviewCount = 0;
    uint32_t lutMajor = 0;
    uint32_t lutMinor = 0;
    KxCameraSet cameraSet;
    KxSingleviewParam singleViews[KX_SINGLE_VIEW_COUNT];
    int32_t singleTypeMap[KX_SINGLE_VIEW_COUNT];
    KxMultiviewParam topViews[KX_TOP_VIEW_COUNT];
    int32_t topTypeMap[KX_TOP_VIEW_COUNT];
    KxPgsParam pgs;
    int32_t pgsTablePresent = 0;
    KxPicture carPicture;
    KxPicture overlayPicture;
};

/* The guide-line record's defaults (tread 2500, wheel base 3000, 81 steps of
 * 100 points, lines red, yellow, green at 1, 2 and 3 m). */
void SetDefaultPgsParam(KxPgsParam* pgs);

/* Reads a configuration file into `config`; 0 on success, 1 on any failure.
 * Only the container its header declares is read, once, and only when it
 * declares no more than CONFIG_MAX_PAYLOAD_BYTES of payload and the file
 * holds it; bytes after it are not read. `config` is changed only when the
 * whole file was accepted. A file refused for a reason the operator can act
 * on (a configuration larger than the layout holds) sets `refusal`, when
 * given, to a sentence saying so; other refusals leave it alone. */
int ReadConfigFile(KxVehicleConfig* config, const std::string& path, std::string* refusal = nullptr);

/* The same from the whole file held in memory. */
int ReadConfigBytes(KxVehicleConfig* config, const uint8_t* file, size_t size);

/* Checks the container and parses its payload into `config` (which the caller
 * has reset); 0 or a negative code. A payload larger than
 * CONFIG_MAX_PAYLOAD_BYTES is refused from the header (CONFIG_BEYOND_TABLE). */
int CheckFlashData(KxVehicleConfig* config, const uint8_t* file, size_t size);

/* Parses a payload into `config`; 0 or a negative code. */
int ParseConfigRecords(KxVehicleConfig* config, const uint8_t* payload, size_t size);

/* The model number of a model string such as "AVM 8.31" (831): the version
 * after the first blank, major x 100 plus the minor part (a single minor digit
 * counts tens). False when the major part is 0 or missing. */
bool ModelNumberFromName(const std::string& modelName, int32_t* number);

/* Converters: (record data, destination, record length) -> 0 or a negative code. */
int ConvertCameraBlock(const uint8_t* data, KxCameraParam* camera, uint32_t length);
int ConvertTopviewBlock(const uint8_t* data, KxMultiviewParam* view, uint32_t length);
int ConvertSingleviewBlock(const uint8_t* data, KxSingleviewParam* view, uint32_t length);
int ConvertPgsLineBlock(const uint8_t* data, KxPgsParam* pgs, uint32_t length);
int ConvertImageBlock(const uint8_t* data, KxPicture* picture, uint32_t length);

#endif
