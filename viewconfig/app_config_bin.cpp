/*
 * Wraps a bin payload in a FlashData container, taking three header words from the record's six
 * bytes and the date from the caller.
 */
#include "app_config_bin.h"

namespace plansmith {
namespace {

uint16_t word(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace

FlashDataInfo appConfigBinInfo(const uint8_t binHeaderBytes[6], const FlashDataDate& date)
{
    FlashDataInfo info;
    info.fileType = word(binHeaderBytes[0], binHeaderBytes[1]);
    info.lutVersion = word(binHeaderBytes[2], binHeaderBytes[3]);
    info.firstReserved = word(binHeaderBytes[4], binHeaderBytes[5]);
    info.date = date;
    return info;
}

std::vector<uint8_t> appConfigBinFile(const std::vector<uint8_t>& payload, const uint8_t binHeaderBytes[6],
                                      const FlashDataDate& date)
{
    std::vector<uint8_t> file;
    // A failed build may leave something in the vector; clearing it makes emptiness the one
    // failure signal that WriteAppConfigBin tests for.
    if (!BuildFlashData(appConfigBinInfo(binHeaderBytes, date), payload.data(), payload.size(), &file))
        file.clear();
    return file;
}

}  // namespace plansmith
