/*
 * Turns one report line into a reading by trying the rows of kQuantities in order, first by main
 * key, then by number key. Text values are decoded from Windows-1251, end-stops become a flag, and
 * number keys go through parseInt32. No state is kept between calls.
 */
#include "protocol/Reports.h"

#include "protocol/Cp1251.h"

#include <array>
#include <charconv>

namespace reports {
namespace {

constexpr size_t kNumberWindow = 10;

bool startsWith(std::string_view line, std::string_view key) {
    return line.substr(0, key.size()) == key;
}

} // namespace

std::optional<qint32> parseInt32(std::string_view window) {
    const char* first = window.data();
    const char* last = first + window.size();
    if (first != last && *first == '+') {
        // A second sign is refused here, since from_chars would otherwise read "+-5" as -5.
        ++first; // from_chars takes '-' but not '+'
        if (first != last && *first == '-')
            return std::nullopt;
    }
    qint32 value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // "12x" stops before last, and 2147483648 is out of range; both give no value.
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

std::optional<Reading> interpret(std::string_view line) {
    using quantities::Family;
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        // Strictly longer, so a bare "X_POS=" gives no reading and value.front() below always has
        // a character.
        if (line.size() > q.key.size() && startsWith(line, q.key)) {
            const std::string_view value = line.substr(q.key.size());
            if (q.family() == Family::Text)
                return Reading{i, cp1251::decode(value), false};
            if (value.front() == '0' || value.front() == '1')
                return Reading{i, {}, value.front() == '1'};
        }
        if (!q.numberKey.empty() && line.size() > q.numberKey.size() &&
            startsWith(line, q.numberKey)) {
            const auto value = parseInt32(line.substr(q.numberKey.size(), kNumberWindow));
            if (!value)
                return std::nullopt; // not a 32-bit whole number: the read-out stays
            // Printed afresh from the number: "+007" shows as "7".
            return Reading{i, QString::number(*value), false};
        }
    }
    return std::nullopt;
}

QString codesText(std::string_view line) {
    QString out;
    // At most three digits and a '_' per byte.
    out.reserve(static_cast<qsizetype>(line.size() * 4));
    char digits[4];
    for (size_t i = 0; i < line.size(); ++i) {
        // Unsigned, so byte 0xC0 gives 192, not -64; 255 still fits digits.
        const auto [end, ec] =
            std::to_chars(digits, digits + sizeof digits, static_cast<unsigned char>(line[i]));
        (void)ec;
        out.append(QLatin1String(digits, static_cast<qsizetype>(end - digits)));
        if (i + 1 < line.size())
            out.append(QLatin1Char('_'));
    }
    return out;
}

} // namespace reports
