#include "mqtt/Json.h"

namespace mqtt {

QByteArray jsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += "\\u00" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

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
    for (const QString& value : values)
        list += (list.size() > 1 ? ", " : "") + jsonString(value);
    return raw(key, list + ']');
}

JsonObject& JsonObject::object(const QByteArray& key, const JsonObject& value) {
    return raw(key, value.text());
}

} // namespace mqtt
