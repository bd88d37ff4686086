// Writes the sample vehicle configuration of the synthetic rig.
//   kxmakeconfig <output file>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "config_writer.h"
#include "file_io.h"
#include "flash_data.h"

int main(int argc, char** argv)
{
    // A write past the file-size limit is then reported and its temporary
    // file removed, instead of the signal ending the program beside it.
    kxp::ignoreFileSizeSignal();
    // An option is never taken for the file name ("./-x" names such a file).
    const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(help ? stdout : stderr, "usage: %s <output file>\n", argv[0]);
        return help ? 0 : 2;
    }
    std::vector<uint8_t> payload;
    std::vector<uint8_t> file;
    int error = 0;
    try {
        payload = kxtools::SampleConfig().Payload();
        FlashDataInfo info;
        info.fileType = FILE_TYPE_CONFIG;
        info.date = LocalFlashDataDate();
        info.lutVersion = EncodeLutVersion(1, 0);
        BuildFlashData(info, payload.data(), payload.size(), &file, &error);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1],
                     kxtools::ContainerErrorText(argv[1], payload.size(), error).c_str());
        return 1;
    }
    if (const int failed = kxp::replaceFile(argv[1], file)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], kxp::saveErrorText(argv[1], failed).c_str());
        return 1;
    }
    return 0;
}
