// Writes a synthetic rig into a folder:
//   kxsynthrig_write FOLDER [--seed N] [--jitter-deg D] [--jitter-mm M] [--noise S] [--squares] [--png]
// --squares: square markers with the cell pattern in place of the triangles.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "file_io.h"
#include "synth_rig.h"

int main(int argc, char** argv)
{
    // A write past the file-size limit is then reported and its temporary
    // file removed, instead of the signal ending the program beside it.
    kxp::ignoreFileSizeSignal();
    // An option is never taken for the folder ("./-x" names such a folder).
    const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(help ? stdout : stderr,
                     "usage: %s FOLDER [--seed N] [--jitter-deg D] [--jitter-mm M] [--noise S] [--squares] [--png]\n",
                     argv[0]);
        return help ? 0 : 2;
    }
    kxrig::Options options;
    bool png = false;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--seed") && hasValue)
            options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--jitter-deg") && hasValue)
            options.jitterDeg = std::strtod(argv[++i], nullptr);
        else if (!std::strcmp(argv[i], "--jitter-mm") && hasValue)
            options.jitterMm = std::strtod(argv[++i], nullptr);
        else if (!std::strcmp(argv[i], "--noise") && hasValue)
            options.noiseSigma = std::strtod(argv[++i], nullptr);
        else if (!std::strcmp(argv[i], "--squares"))
            options.squareMarkers = true;
        else if (!std::strcmp(argv[i], "--png"))
            png = true;
        else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    const std::string folder = argv[1];
    const kxrig::Rig rig = kxrig::makeRig(options);
    std::string failure;
    if (!kxrig::writeRig(rig, folder, &failure)) {
        std::fprintf(stderr, "could not write the rig into %s: %s\n", folder.c_str(), failure.c_str());
        return 1;
    }
    bool ok = true;
    for (int id = 0; id < kxrig::kCameras; ++id) {
        const kxrig::Camera& cam = rig.cameras[id];
        for (size_t q = 0; q < cam.squares.size(); ++q) {
            const auto& c = cam.squares[q].image;
            std::printf("camera %d square %zu: (%.1f, %.1f) (%.1f, %.1f) (%.1f, %.1f) (%.1f, %.1f)\n", id, q, c[0][0],
                        c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1]);
        }
        for (int h = 0; h < 2 && cam.squares.empty(); ++h)
            std::printf("camera %d %s half marker %d: (%.1f, %.1f) (%.1f, %.1f) (%.1f, %.1f)\n", id,
                        h == 0 ? "left" : "right", cam.markers[h], cam.corners[h][0][0], cam.corners[h][0][1],
                        cam.corners[h][1][0], cam.corners[h][1][1], cam.corners[h][2][0], cam.corners[h][2][1]);
        if (png) {
            // Encoded in memory and written as the other files are, so a
            // failed write is said and leaves no part of a file.
            cv::Mat image(kxrig::kHeight, kxrig::kWidth, CV_8UC3, const_cast<uint8_t*>(cam.image.data()));
            const std::string path = folder + "/camera" + std::to_string(id) + ".png";
            std::vector<uint8_t> encoded;
            const int error = cv::imencode(".png", image, encoded) ? kxp::replaceFile(path, encoded) : EINVAL;
            if (error != 0) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), kxp::saveErrorText(path, error).c_str());
                ok = false;
            }
        }
    }
    return ok ? 0 : 1;
}
