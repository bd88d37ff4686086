// Fields of the files the system reads and writes: every one is stored
// little-endian, whatever the host, so they are assembled from bytes and
// laid out byte by byte rather than copied. Header-only, so code that links
// nothing of this folder (the camera-geometry core) uses it too.
#ifndef KXP_LITTLE_ENDIAN_H
#define KXP_LITTLE_ENDIAN_H

#include <cstdint>

namespace kxp {

// The 16-bit field whose low byte is at `p`.
inline uint16_t readLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The 32-bit field whose low byte is at `p`.
inline uint32_t readLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Lays `value` out as the 16-bit field whose low byte is at `p`.
inline void writeLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Lays `value` out as the 32-bit field whose low byte is at `p`.
inline void writeLe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace kxp

#endif
