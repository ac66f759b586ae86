// The report interpreter on arbitrary lines of up to a full line buffer.
#include "protocol/Reports.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size < 100 ? size : 100);
    const auto reading = reports::interpret(line);
    if (reading && reading->quantity >= quantities::kCount)
        __builtin_trap();
    (void)reports::codesText(line);
    return 0;
}
