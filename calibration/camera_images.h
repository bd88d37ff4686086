/*
 * camera_images.h - reading the four camera pictures of an Image Load.
 *
 * All four are read and checked before anything is replaced, so a bad or
 * missing picture leaves the views and records as they were. Plain C++.
 */
#ifndef KX_CAMERA_IMAGES_H
#define KX_CAMERA_IMAGES_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kxcore.h"
#include "kxview.h"
#include "picture.h"

/* One camera picture as the views and the libraries take it: 3 bytes per
 * pixel (blue, green, red), top row first, rows padded to a multiple of 4
 * bytes. */
struct CameraImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> rows;

    bool empty() const { return rows.empty(); }
};

/* Whether a camera's pictures are of a size the tool takes: each side 1 to
 * KX_VIEW_MAX_SIDE, as the views take their cameras' pictures, and at most
 * KX_FRAME_MAX_PIXELS pixels, the system's largest frame (kxcore.h), which
 * the marker detector's planes and the view engine's buffers hold. */
inline bool CameraPictureFits(int64_t width, int64_t height)
{
    return width >= 1 && width <= KX_VIEW_MAX_SIDE && height >= 1 && height <= KX_VIEW_MAX_SIDE &&
           width <= KX_FRAME_MAX_PIXELS / height;
}

/* Upper-case names of the cameras in messages: "FRONT", "REAR", "LEFT", "RIGHT". */
extern const char* const kCameraMessageNames[4];

/* A count as messages give it, its digits in groups of three: "1,234,567". */
std::string GroupedDigits(int64_t count);

struct CameraImageSet {
    std::array<CameraImage, 4> images;   /* camera id order */
    std::array<std::unique_ptr<DibImage>, 4> pictures;   /* the same pictures as read, for display */
    std::array<std::string, 4> paths;    /* where each was found */
    std::string error;                   /* empty when all four were taken */
    int failedCamera = -1;
};

/*
 * Reads the pictures of the four cameras, `imagePaths` (Windows-style,
 * relative to `root`; an empty root is the current folder) found as
 * FindPreparedPath finds them. In camera order the files must exist first:
 * the first missing one gives "Could not read FRONT image file." (REAR, LEFT,
 * RIGHT) with the path looked for on a second line (ShownPath), and nothing
 * is read. Then each must be a 24-bit BMP of its camera record's image size
 * whose size the detector of `detectorType` accepts (-1 when nothing will be
 * detected: no detector's limits); the first that is not gives a message
 * naming the camera and the reason.
 * On any failure `images` holds nothing.
 */
CameraImageSet ReadCameraImages(const std::string& root, const std::array<std::string, 4>& imagePaths,
                                const KxCameraSet& cameras, int detectorType);

#endif
