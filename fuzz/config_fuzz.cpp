// Any bytes as a configuration file: the container check and the record
// parser must refuse or accept them without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config_file.h"
#include "config_writer.h"
#include "flash_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As a whole file, check bytes and all.
    KxVehicleConfig config;
    ReadConfigBytes(&config, data, size);

    // As a payload behind a good container, so the record walk is reached
    // without the fuzzer having to find matching check bytes.
    std::vector<uint8_t> payload(data, data + size);
    if (payload.size() >= 20) {
        const uint32_t n = static_cast<uint32_t>(payload.size());
        std::memcpy(&payload[16], &n, 4);   // the header's size word (little-endian host)
    }
    const std::vector<uint8_t> file = kxtools::WrapConfig(payload);
    KxVehicleConfig wrapped;
    if (ReadConfigBytes(&wrapped, file.data(), file.size()) == 0) {
        // What was accepted must be consistent with the tables it indexes.
        if (wrapped.carPicture.loaded) {
            const int64_t row = PictureRowBytes(wrapped.carPicture.format, wrapped.carPicture.width);
            if (row < 0 || static_cast<uint64_t>(row) * static_cast<uint64_t>(wrapped.carPicture.height) !=
                               wrapped.carPicture.pixels.size())
                __builtin_trap();
        }
        if (wrapped.topviewCount > KX_TOP_VIEW_COUNT || wrapped.singleviewCount > KX_SINGLE_VIEW_COUNT ||
            wrapped.pgs.lineCount > KX_PGS_LINE_COUNT)
            __builtin_trap();
    }
    return 0;
}
