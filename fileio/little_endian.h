// Fields of the files the system reads: every one is stored little-endian,
// whatever the host, so they are assembled from bytes rather than copied.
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

}  // namespace kxp

#endif
