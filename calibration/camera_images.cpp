#include "camera_images.h"

#include <sys/stat.h>

#include <cctype>
#include <new>

#include "control_points.h"
#include "picture.h"
#include "prepared_path.h"

const char* const kCameraMessageNames[4] = {"FRONT", "REAR", "LEFT", "RIGHT"};

std::string GroupedDigits(int64_t count)
{
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3 && std::isdigit(static_cast<unsigned char>(digits[at - 4])); at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

namespace {

bool isFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string sizeText(int32_t width, int32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Reads one picture into `image`; an empty text, or why it cannot be taken.
std::string readOne(const std::string& path, const KxCameraParam& camera, int detectorType, const char* name,
                    DibImage& dib, CameraImage* image)
{
    const std::string what = std::string("The ") + name + " image file ";
    // Why the camera cannot take a picture of this depth and size; empty
    // when it can.
    auto unfit = [&](int bitCount, int width, int height) -> std::string {
        if (bitCount != 24)
            return what + "has " + std::to_string(bitCount) + " bits per pixel; the cameras' pictures have 24.";
        if (width != camera.ssize_width || height != camera.ssize_height)
            return what + "is " + sizeText(width, height) + " pixels; the configuration's " + name +
                   " camera takes " + sizeText(camera.ssize_width, camera.ssize_height) + ".";
        return {};
    };
    // The headers first: a picture the camera cannot take is refused before
    // its rows, which its header may make gigabytes long, are read.
    BmpFields header;
    if (!DibImage::ReadBmpFileHeader(path, &header))
        return what + "is not a BMP picture this tool reads:\n" + ShownPath(path);
    std::string refusal = unfit(header.bitCount, header.width, header.height);
    if (!refusal.empty())
        return refusal;
    if (!dib.LoadBmpFile(path))
        return what + "is not a BMP picture this tool reads:\n" + ShownPath(path);
    refusal = unfit(dib.bitCount, dib.width, dib.height);
    if (!refusal.empty())
        return refusal;
    if (!DetectorAcceptsImage(detectorType, dib.width, dib.height)) {
        // What the detector needs and, where the picture is not too small
        // for every use, the ways round it: points that need no search, or
        // a marker type whose detector reads other sizes.
        const std::string refused =
            what + "is " + sizeText(dib.width, dib.height) +
            " pixels, which the marker detector of this marker type cannot search.\n";
        if (dib.width < 2 || dib.height < 2)
            return refused + "It needs at least 2 x 2 pixels.";
        return refused +
               "It needs a width that is a multiple of 4 and at most " + GroupedDigits(KX_FRAME_MAX_PIXELS) +
               " pixels in all.\n"
               "Tick \"Load control points\" to use saved control points instead, or choose another "
               "\"Marker Type\".";
    }
    try {
        image->rows.resize(static_cast<size_t>(dib.height) * static_cast<size_t>(dib.stride));
    } catch (const std::bad_alloc&) {
        return what + "is too large to load.";
    }
    if (!dib.CopyTopDown(image->rows.data(), image->rows.size()))
        return what + "could not be read.";
    image->width = dib.width;
    image->height = dib.height;
    image->stride = dib.stride;
    return {};
}

}  // namespace

CameraImageSet ReadCameraImages(const std::string& root, const std::array<std::string, 4>& imagePaths,
                                const KxCameraSet& cameras, int detectorType)
{
    CameraImageSet set;
    for (int k = 0; k < 4; ++k) {
        set.paths[k] = FindPreparedPath(root, imagePaths[k]);
        if (!isFile(set.paths[k])) {
            set.error = std::string("Could not read ") + kCameraMessageNames[k] + " image file.\n" +
                        ShownPath(set.paths[k]);
            set.failedCamera = k;
            return set;
        }
    }
    for (int k = 0; k < 4; ++k) {
        set.pictures[k] = std::make_unique<DibImage>();
        const std::string problem =
            readOne(set.paths[k], cameras[k], detectorType, kCameraMessageNames[k], *set.pictures[k], &set.images[k]);
        if (!problem.empty()) {
            set.error = problem;
            set.failedCamera = k;
            set.images = {};
            set.pictures = {};
            return set;
        }
    }
    return set;
}
