// Writes the sample vehicle configuration of the synthetic rig.
//   kxmakeconfig <output file>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_writer.h"
#include "file_io.h"
#include "flash_data.h"

int main(int argc, char** argv)
{
    // An option is never taken for the file name ("./-x" names such a file).
    const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(help ? stdout : stderr, "usage: %s <output file>\n", argv[0]);
        return help ? 0 : 2;
    }
    const std::vector<uint8_t> payload = kxtools::SampleConfig().Payload();
    FlashDataInfo info;
    info.fileType = FILE_TYPE_CONFIG;
    info.date = LocalFlashDataDate();
    info.lutVersion = EncodeLutVersion(1, 0);
    std::vector<uint8_t> file;
    if (!BuildFlashData(info, payload.data(), payload.size(), &file)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], kxp::fileErrorText(argv[1], ENOMEM).c_str());
        return 1;
    }
    if (const int error = kxp::replaceFile(argv[1], file)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], kxp::saveErrorText(argv[1], error).c_str());
        return 1;
    }
    return 0;
}
