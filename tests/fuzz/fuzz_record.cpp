// A record's line parser fed arbitrary lines: it never reads past the line,
// and whatever it takes for a record line is one the record would write the
// same way, so shown again and parsed again it gives the same entry.
#include "serial/Record.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<serial::RecordEntry> entry = serial::parseRecordLine(text);
    if (!entry)
        return 0;
    if (entry->line.size() > size)
        __builtin_trap();
    const std::string again = serial::recordStamp(entry->utcMs, entry->offsetMinutes) +
                              (entry->direction == serial::Direction::Sent ? " > " : " < ") +
                              serial::shownRecordText(entry->line);
    const std::optional<serial::RecordEntry> back = serial::parseRecordLine(again);
    if (!back || back->line != entry->line || back->utcMs != entry->utcMs ||
        back->offsetMinutes != entry->offsetMinutes || back->direction != entry->direction)
        __builtin_trap();
    return 0;
}
