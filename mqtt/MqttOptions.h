#pragma once
// The command-line options that turn the MQTT publisher on. Without --mqtt
// nothing is published and nothing changes. A password is only ever read from
// a file that no one but its owner can read; it is never taken from the
// command line and never shown.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QCommandLineParser;

namespace mqtt {

struct Settings {
    bool tls = false; // mqtts://
    QString host;
    int port = 0;
    QString user;        // empty: anonymous
    QByteArray password; // from --mqtt-password-file only
    QString name;        // the machine's topic level: cnc/NAME/...
    QString caFile;      // mqtts:// only; empty: the system's certificate authorities
    enum class Discovery { Off, Publish, Remove };
    Discovery discovery = Discovery::Off; // Home Assistant's discovery configurations
    QString discoveryPrefix;              // empty: "homeassistant"
    // Report lines a message each on the report topic, rather than a
    // frame's lines in one message on the reports topic.
    bool reportLines = false;

    // "mqtts://user@host:8883", for messages: never holds the password.
    QString address() const;
    // "cnc/NAME/" followed by `leaf`.
    QByteArray topic(const char* leaf) const;
};

inline constexpr int kPlainPort = 1883;
inline constexpr int kTlsPort = 8883;
inline constexpr qsizetype kMaxPasswordBytes = 65535; // the protocol's limit

void addOptions(QCommandLineParser& parser);

// The options as given, however they were parsed: whether an option (by its
// long name) is set, and its value.
struct OptionValues {
    std::function<bool(const QString& name)> isSet;
    std::function<QString(const QString& name)> value;
};

// The options as given. Without --mqtt: no settings and no error. A refused
// option gives no settings and a message that says what to change.
std::optional<Settings> readOptions(const OptionValues& options, QString& error);
std::optional<Settings> readOptions(const QCommandLineParser& parser, QString& error);
// The workshop board's connection: --fleet URL, with --mqtt-cafile and
// --mqtt-password-file as for --mqtt. Without --fleet: no settings and no
// error; --fleet with --mqtt or a publisher's own option is refused.
std::optional<Settings> readFleetOptions(const OptionValues& options, QString& error);

// Pieces of readOptions, each with its own message on refusal (empty: fine).
QString parseAddress(const QString& text, Settings& settings);
QString checkName(const QString& name);
QString readPasswordFile(const QString& path, QByteArray& password);

} // namespace mqtt
