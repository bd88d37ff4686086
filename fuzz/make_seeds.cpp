// Writes seed inputs for the fuzz targets: the sample configuration (as a
// file and as a bare payload), small BMP files of each readable kind,
// control-point files and a view configuration TLV file.
//   make_seeds <config corpus folder> <bmp corpus folder> [<control-point corpus folder>
//              [<view configuration corpus folder>]]
#include <cstdio>
#include <string>
#include <vector>

#include "app_config.h"
#include "bmp_bytes.h"
#include "config_writer.h"

namespace {

bool save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Palette and rows of one grey level, so the seeds are small and plain.
std::vector<uint8_t> bmp(int width, int height, int bits)
{
    return kxtest::bmpBytes(width, height, bits, 0x40);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr,
                     "usage: %s <config corpus> <bmp corpus> [<control-point corpus> [<view configuration corpus>]]\n",
                     argv[0]);
        return 2;
    }
    const std::string config = argv[1];
    const std::string pictures = argv[2];
    const std::vector<uint8_t> payload = kxtools::SampleConfig().Payload();
    bool ok = save(config + "/sample.cfg", kxtools::WrapConfig(payload));
    ok = save(config + "/sample.payload", payload) && ok;
    ok = save(pictures + "/gray5x3.bmp", bmp(5, 3, 8)) && ok;
    ok = save(pictures + "/colour7x2.bmp", bmp(7, 2, 24)) && ok;
    // A picture the canvas places and turns: sides multiples of 4.
    ok = save(pictures + "/colour8x4.bmp", bmp(8, 4, 24)) && ok;
    // Pixels where the headers put them: after a palette of 16 colours, and
    // four bytes after the headers.
    std::vector<uint8_t> sixteen = bmp(4, 4, 8);
    kxtest::putLe32(sixteen, 46, 16);
    kxtest::putLe32(sixteen, 10, 54 + 16 * 4);
    ok = save(pictures + "/sixteen4x4.bmp", sixteen) && ok;
    std::vector<uint8_t> gapped = bmp(4, 4, 24);
    kxtest::putLe32(gapped, 10, 58);
    gapped.insert(gapped.end(), 4, 0x40);
    ok = save(pictures + "/gap4x4.bmp", gapped) && ok;
    // Bit fields: a 32-bit picture of compression 3, its three colour masks
    // after the 40-byte header and its pixels after them.
    std::vector<uint8_t> fields = bmp(4, 4, 32);
    fields.insert(fields.begin() + kxtest::kBmpHeaderBytes, 12, 0);
    kxtest::putLe32(fields, 2, static_cast<uint32_t>(fields.size()));
    kxtest::putLe32(fields, 10, 66);
    kxtest::putLe32(fields, 30, 3);
    kxtest::putLe32(fields, 54, 0x00FF0000);
    kxtest::putLe32(fields, 58, 0x0000FF00);
    kxtest::putLe32(fields, 62, 0x000000FF);
    ok = save(pictures + "/fields4x4.bmp", fields) && ok;
    if (argc >= 4) {
        const std::string points = argv[3];
        const std::string six =
            "6\r\n-1200.000\t-2400.000\t312.500\t455.250\r\n-600.000\t-2400.000\t401.000\t430.125\r\n"
            "-900.000\t-1880.385\t360.750\t390.000\r\n600.000\t-2400.000\t880.000\t430.000\r\n"
            "1200.000\t-2400.000\t968.500\t455.000\r\n900.000\t-1880.385\t920.000\t390.500\r\n";
        const std::string lfOnly = "3\n1.5 2.5 3.5 4.5\n+5 -6 7e2 8\n9 10 11 12\n";
        const std::string many = "25\n1 2 3 4\n5 6 7 8\n";
        ok = save(points + "/front.ini", std::vector<uint8_t>(six.begin(), six.end())) && ok;
        ok = save(points + "/lf_only.ini", std::vector<uint8_t>(lfOnly.begin(), lfOnly.end())) && ok;
        ok = save(points + "/many.ini", std::vector<uint8_t>(many.begin(), many.end())) && ok;
    }
    if (argc == 5) {
        plansmith::AppConfigRecord record;
        plansmith::SetDefaultValues(record);
        ok = save(std::string(argv[4]) + "/defaults.tlv", plansmith::encodeAppConfigTlv(record)) && ok;
    }
    return ok ? 0 : 1;
}
