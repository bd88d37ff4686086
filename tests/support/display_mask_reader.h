// The single views' overlay mask as the display unit reads it, written from
// the mask's description and not from the view library's encoder: the
// unit's 256-colour palette, the nearest entry of a colour, and the run
// words. Header only, so that tests of the shared library use it too.
#ifndef KX_DISPLAY_MASK_READER_H
#define KX_DISPLAY_MASK_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kxtest {

struct UnitPalette {
    uint8_t rgb[256][3];  // red, green, blue
    UnitPalette()
    {
        // 0..214: the six-level colour cube, entry 36 r + 6 g + b, level s is
        // 0xFF - 0x33 s; its last colour (black) is entry 255 instead.
        for (int e = 0; e < 215; ++e) {
            const int levels[3] = {e / 36, (e / 6) % 6, e % 6};
            for (int k = 0; k < 3; ++k)
                rgb[e][k] = static_cast<uint8_t>(0xFF - 0x33 * levels[k]);
        }
        const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
        for (int k = 0; k < 10; ++k) {
            const uint8_t v = ramp[k];
            const uint8_t entries[4][3] = {{v, 0, 0}, {0, v, 0}, {0, 0, v}, {v, v, v}};
            for (int ramps = 0; ramps < 4; ++ramps)
                std::memcpy(rgb[215 + 10 * ramps + k], entries[ramps], 3);
        }
        rgb[255][0] = rgb[255][1] = rgb[255][2] = 0;
    }
    // The lowest-numbered entry at the smallest squared distance.
    uint8_t nearest(uint8_t red, uint8_t green, uint8_t blue) const
    {
        int best = 0;
        long bestDistance = 3L * 255 * 255;
        for (int e = 0; e < 256; ++e) {
            const long dr = red - rgb[e][0], dg = green - rgb[e][1], db = blue - rgb[e][2];
            if (dr * dr + dg * dg + db * db < bestDistance) {
                bestDistance = dr * dr + dg * dg + db * db;
                best = e;
            }
        }
        return static_cast<uint8_t>(best);
    }
};

inline const UnitPalette& unitPalette()
{
    static const UnitPalette palette;
    return palette;
}

/* The mask's pixels, row after row: each little-endian word is (index in
 * the low byte, further pixels in the high byte). */
struct DecodedMask {
    std::vector<uint8_t> indices;
    size_t words = 0;
    bool maximalRuns = true;  // a word repeats its predecessor's index only after a full run
    bool wholeWords = true;   // the code is a whole number of words
};

inline DecodedMask decodeMask(const std::vector<uint8_t>& code)
{
    DecodedMask mask;
    mask.wholeWords = code.size() % 2 == 0;
    int previousIndex = -1, previousRepeats = 0;
    for (size_t w = 0; w + 1 < code.size(); w += 2) {
        const uint16_t word = static_cast<uint16_t>(code[w] | code[w + 1] << 8);
        const int index = word & 0xFF, repeats = word >> 8;
        if (index == previousIndex && previousRepeats != 255)
            mask.maximalRuns = false;
        mask.indices.insert(mask.indices.end(), static_cast<size_t>(1 + repeats), static_cast<uint8_t>(index));
        previousIndex = index;
        previousRepeats = repeats;
        ++mask.words;
    }
    return mask;
}

/* Runs the mask would need for these indices, counted as the unit reads them. */
inline size_t runsOf(const std::vector<uint8_t>& indices)
{
    size_t runs = 0;
    for (size_t i = 0; i < indices.size();) {
        size_t j = i + 1;
        while (j < indices.size() && indices[j] == indices[i] && j - i < 256)
            ++j;
        ++runs;
        i = j;
    }
    return runs;
}

}  // namespace kxtest

#endif
