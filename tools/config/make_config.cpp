// Writes the sample vehicle configuration of the synthetic rig.
//   kxmakeconfig <output file>
#include <cstdio>
#include <cstring>

#include "config_writer.h"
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
    if (!WriteFlashDataFile(argv[1], payload.data(), payload.size(), info)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
