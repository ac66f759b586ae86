#include "Topics.h"

#include "Cp1251.h"

#include <algorithm>

namespace mqtt {

int stateTopicIndex(QLatin1String readout) {
    for (size_t i = 0; i < kStateTopics.size(); ++i) {
        if (readout == QLatin1String(kStateTopics[i].readout))
            return static_cast<int>(i);
    }
    return -1;
}

QByteArray reportPayload(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Plain ASCII, as nearly every report is, is UTF-8 already.
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    return cp1251::decode(line).toUtf8();
}

namespace {

QByteArray jsonString(const QString& text) {
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        if (c.unicode() < 0x20)
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return '"' + escaped.toUtf8() + '"';
}

} // namespace

QByteArray portPayload(bool open, const QString& name, int baud) {
    return QByteArrayLiteral("{\"open\": ") + (open ? "true" : "false") +
           ", \"name\": " + jsonString(name) + ", \"baud\": " + QByteArray::number(baud) + '}';
}

} // namespace mqtt
