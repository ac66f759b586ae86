/*
 * Builds JSON text by appending to one byte array. Each typed setter turns its value into JSON and
 * ends in raw(), which alone writes the separator and the key, so members follow call order and
 * calls chain. Strings and keys share one escaper.
 */
#include "mqtt/Json.h"

namespace mqtt {

QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
    return out;
}

void appendJsonString(QByteArray& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs that need no escape go in whole: a report line is nearly always one.
    size_t plainFrom = 0;
    // A byte of 0x80 or more counts as plain, so multi-byte UTF-8 sequences pass through uncut.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool plain = byte >= 0x20 && byte != 0x7f && byte != '"' && byte != '\\';
        if (plain)
            continue;
        out.append(utf8.data() + plainFrom, qsizetype(i - plainFrom));
        plainFrom = i + 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
            out.append(escape, qsizetype(sizeof escape));
        }
    }
    out.append(utf8.data() + plainFrom, qsizetype(utf8.size() - plainFrom));
    out += '"';
}

// A key given twice is written twice; nothing looks for duplicates.
JsonObject& JsonObject::raw(const QByteArray& key, const QByteArray& json) {
    if (!m_members.isEmpty())
        m_members += ", ";
    m_members += jsonString(QString::fromUtf8(key)) + ": " + json;
    return *this;
}

JsonObject& JsonObject::string(const QByteArray& key, const QString& value) {
    return raw(key, jsonString(value));
}

JsonObject& JsonObject::boolean(const QByteArray& key, bool value) {
    return raw(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JsonObject& JsonObject::integer(const QByteArray& key, qint64 value) {
    return raw(key, QByteArray::number(value));
}

JsonObject& JsonObject::strings(const QByteArray& key, const QStringList& values) {
    QByteArray list = "[";
    // A size above 1 means something follows the opening bracket, so the first value gets no comma
    // and an empty list gives [].
    for (const QString& value : values)
        list += (list.size() > 1 ? ", " : "") + jsonString(value);
    return raw(key, list + ']');
}

JsonObject& JsonObject::object(const QByteArray& key, const JsonObject& value) {
    return raw(key, value.text());
}

} // namespace mqtt
