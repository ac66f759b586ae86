// The report interpreter on arbitrary lines of up to a full line buffer.
#include "Reports.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size < 100 ? size : 100);
    const auto action = reports::interpret(line);
    if (action && action->kind == reports::Action::Kind::SetText && !action->target)
        __builtin_trap();
    (void)reports::codesText(line);
    return 0;
}
