// Writes the sample vehicle configuration of the synthetic rig.
//   kxmakeconfig <output file>
#include <cstdio>

#include "config_writer.h"
#include "flash_data.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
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
