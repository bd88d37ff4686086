// Any bytes as the car picture placed on the Preview's canvas: a picture the
// check accepts has its rows inside the input, its pixels can be taken, and
// a turn followed by taking the pixels back gives the same rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    BmpFields f;
    if (CheckPictureFile(file, &f) != PictureCheck::Usable)
        return 0;
    if (f.compression != 0 && f.compression != 3)
        return 0;
    const int64_t bytes = PictureRowsBytes(f.width, f.height, f.bitCount);
    if (bytes < 0 || static_cast<uint64_t>(bytes) > size)
        __builtin_trap();
    std::vector<uint8_t> rows(static_cast<size_t>(bytes));
    if (!PicturePixels(file, rows.data(), rows.size(), 0))
        __builtin_trap();
    for (int turn : {PICTURE_TURN_CW, PICTURE_TURN_CCW}) {
        std::vector<uint8_t> turned = file;
        if (!TurnPicture(&turned, turn))
            continue;
        std::vector<uint8_t> back(rows.size());
        if (CheckPictureFile(turned, nullptr) != PictureCheck::Usable ||
            !PicturePixels(turned, back.data(), back.size(), turn) || back != rows)
            __builtin_trap();
    }
    return 0;
}
