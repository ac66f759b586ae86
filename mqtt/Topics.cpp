#include "mqtt/Topics.h"

#include "protocol/Cp1251.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace mqtt {

QByteArray jsonKey(const quantities::Quantity& quantity) {
    QByteArray key(quantity.leaf);
    if (key.startsWith("state/"))
        key.remove(0, 6);
    return key.replace('/', '_');
}

QByteArray reportPayload(std::string_view line) {
    QByteArray out;
    appendReportPayload(out, line);
    return out;
}

void appendReportPayload(QByteArray& out, std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Plain ASCII, as nearly every report is, is UTF-8 already.
    const bool ascii = std::all_of(line.begin(), line.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        out.append(line.data(), static_cast<qsizetype>(line.size()));
    else
        out.append(cp1251::decode(line).toUtf8());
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

namespace mqtt {

QByteArray jsonNumber(const QByteArray& text) {
    // JSON's own grammar, with a leading '+' and bare leading zeros allowed
    // as read-outs show them, and spaces around.
    static const QRegularExpression plain(
        QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?\\s*$"));
    const QString t = QString::fromUtf8(text);
    if (!plain.match(t).hasMatch())
        return QByteArrayLiteral("null");
    bool ok = false;
    const double value = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return QByteArrayLiteral("null");
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray stateMembers(const std::vector<QByteArray>& values, bool open, const QString& port,
                        int baud) {
    QByteArray numbers;
    QByteArray texts;
    QByteArray stops;
    for (size_t i = 0; i < kStateTopicCount && i < values.size(); ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        const QByteArray key = '"' + jsonKey(q) + "\": ";
        if (q.kind == quantities::Kind::EndStop) {
            stops += ", " + key + (values[i].trimmed() == "1" ? "true" : "false");
            continue;
        }
        numbers += (numbers.isEmpty() ? "" : ", ") + key + jsonNumber(values[i]);
        texts += (texts.isEmpty() ? "" : ", ") + key + jsonString(QString::fromUtf8(values[i]));
    }
    return numbers + stops + ", \"text\": {" + texts + "}, \"port\": " + jsonString(port) +
           ", \"port_open\": " + (open ? "true" : "false") +
           ", \"baud\": " + QByteArray::number(baud);
}

QByteArray statePayload(const QByteArray& members, const QDateTime& time) {
    return '{' + members + ", \"time\": \"" + time.toUTC().toString(Qt::ISODateWithMs).toLatin1() +
           "\"}";
}

} // namespace mqtt
