// Any bytes as a view configuration TLV file: the layout check stays inside
// the input, and what it accepts is read into the record and written back
// byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app_config.h"
#include "little_endian.h"

namespace {

void expectRoundTrip(const std::vector<uint8_t>& file)
{
    if (!plansmith::appConfigTlvFault(file.data(), file.size()).empty())
        __builtin_trap();
    plansmith::AppConfigRecord record;
    plansmith::decodeAppConfigTlv(record, file.data(), file.size());
    if (plansmith::encodeAppConfigTlv(record) != file)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As a whole file: refused with a reason, or taken whole.
    const std::vector<uint8_t> file(data, data + size);
    if (plansmith::appConfigTlvFault(file.data(), file.size()).empty())
        expectRoundTrip(file);

    // The same bytes cut or padded to the layout's size with its element
    // headers stamped in, so the accepted path is reached every time: any
    // group content is taken.
    std::vector<uint8_t> stamped(plansmith::kAppConfigTlvSize, 0);
    std::copy(file.begin(), file.begin() + std::min(file.size(), stamped.size()), stamped.begin());
    for (const plansmith::TlvElement& element : plansmith::appConfigLayout()) {
        uint8_t* head = stamped.data() + element.dataOffset - plansmith::kTlvHeaderSize;
        kxp::writeLe32(head, element.type);
        kxp::writeLe32(head + 4, element.length);
    }
    expectRoundTrip(stamped);
    return 0;
}
