#include "Reports.h"

#include "Cp1251.h"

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
        ++first; // from_chars takes '-' but not '+'
        if (first != last && *first == '-')
            return std::nullopt;
    }
    qint32 value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

std::optional<Action> interpret(std::string_view line) {
    for (const TextKey& k : kTextKeys) {
        if (line.size() > k.key.size() && startsWith(line, k.key))
            return Action{Action::Kind::SetText, k.target,
                          cp1251::decode(line.substr(k.key.size())), nullptr, false};
    }
    if (line.size() > 6) {
        const char state = line[6];
        for (const EndStopKey& k : kEndStops) {
            if ((state == '0' || state == '1') && startsWith(line, k.key))
                return Action{Action::Kind::EndStop, k.indicator, {}, k.source, state == '1'};
        }
        for (const TextKey& k : kNumberKeys) {
            if (!startsWith(line, k.key))
                continue;
            const auto value = parseInt32(line.substr(k.key.size(), kNumberWindow));
            if (!value)
                return std::nullopt; // not a 32-bit whole number: the read-out stays
            return Action{Action::Kind::SetText, k.target, QString::number(*value), nullptr, false};
        }
    }
    return std::nullopt;
}

QString codesText(std::string_view line) {
    QString out;
    out.reserve(static_cast<qsizetype>(line.size() * 4));
    char digits[4];
    for (size_t i = 0; i < line.size(); ++i) {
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
