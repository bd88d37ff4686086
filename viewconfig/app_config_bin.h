// The AppConfig bin file: the bin payload in a FlashData container whose
// file type, version and first reserved word come from the record's
// binHeaderBytes.
#ifndef PLANSMITH_APP_CONFIG_BIN_H
#define PLANSMITH_APP_CONFIG_BIN_H

#include <cstdint>
#include <vector>

#include "flash_data.h"

namespace plansmith {

// The container's header words other than the date and the sizes: each
// taken from two of the six bytes, the first as the high byte.
FlashDataInfo appConfigBinInfo(const uint8_t binHeaderBytes[6], const FlashDataDate& date);

// The complete bin file for a payload (548 bytes for any record: 581 bytes).
// Empty only when memory runs out.
std::vector<uint8_t> appConfigBinFile(const std::vector<uint8_t>& payload, const uint8_t binHeaderBytes[6],
                                      const FlashDataDate& date);

}  // namespace plansmith

#endif
