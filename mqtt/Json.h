#pragma once
// The one JSON writer of what the console publishes: the state message, the
// port and the discovery configurations. Members stay in the order they are
// added, ", " and ": " apart as a reader would write them; every string and
// key goes through one escaper, which leaves no control character raw.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

namespace mqtt {

// `text` as a JSON string, quotes included: '"', '\\' and every character
// below U+0020 (and DEL) escaped, the rest UTF-8.
QByteArray jsonString(const QString& text);
// The same for UTF-8 bytes, appended to `out`.
void appendJsonString(QByteArray& out, std::string_view utf8);

class JsonObject {
public:
    JsonObject& string(const QByteArray& key, const QString& value);
    JsonObject& boolean(const QByteArray& key, bool value);
    JsonObject& integer(const QByteArray& key, qint64 value);
    JsonObject& strings(const QByteArray& key, const QStringList& values);
    JsonObject& object(const QByteArray& key, const JsonObject& value);
    // `json` is a value written already: a number or null (jsonNumber).
    JsonObject& raw(const QByteArray& key, const QByteArray& json);

    bool isEmpty() const { return m_members.isEmpty(); }
    // The members as written so far, without the braces: what two states
    // compare by.
    const QByteArray& members() const { return m_members; }
    QByteArray text() const { return '{' + m_members + '}'; }

private:
    QByteArray m_members;
};

} // namespace mqtt
