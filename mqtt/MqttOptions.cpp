#include "MqttOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAddressOption = QStringLiteral("mqtt");
const QString kNameOption = QStringLiteral("mqtt-name");
const QString kPasswordOption = QStringLiteral("mqtt-password-file");
const QString kCaOption = QStringLiteral("mqtt-cafile");

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Closes the descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

namespace mqtt {

QString Settings::address() const {
    QUrl url;
    url.setScheme(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    return url.toString();
}

QByteArray Settings::topic(const char* leaf) const {
    return QByteArrayLiteral("cnc/") + name.toUtf8() + '/' + leaf;
}

void addOptions(QCommandLineParser& parser) {
    parser.addOption({kAddressOption,
                      QStringLiteral("Publish the reports to the MQTT broker at URL "
                                     "(mqtt://[user@]host[:port], or mqtts:// for TLS)."),
                      QStringLiteral("URL")});
    parser.addOption({kNameOption,
                      QStringLiteral("Name of this machine in the topics cnc/NAME/... "
                                     "(default: the host name)."),
                      QStringLiteral("NAME")});
    parser.addOption({kPasswordOption,
                      QStringLiteral("Read the broker password from FILE (first line); "
                                     "only its owner may be able to read it."),
                      QStringLiteral("FILE")});
    parser.addOption({kCaOption,
                      QStringLiteral("Trust the certificate authority in FILE for mqtts:// "
                                     "(default: the system's)."),
                      QStringLiteral("FILE")});
}

QString parseAddress(const QString& text, Settings& settings) {
    // The text itself is never echoed: it may hold a password by mistake.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("--mqtt: not an address; expected mqtt://[user@]host[:port] or "
                              "mqtts://[user@]host[:port]");
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        return QStringLiteral("--mqtt: the address must begin with mqtt:// or mqtts://");
    if (url.userInfo().contains(QLatin1Char(':')))
        return QStringLiteral("--mqtt: a password does not belong on the command line; put it "
                              "in a file only you can read and name it with --mqtt-password-file");
    if (url.host().isEmpty())
        return QStringLiteral("--mqtt: the address names no host");
    if (url.port() == 0)
        return QStringLiteral("--mqtt: the port must be 1 to 65535");
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return QStringLiteral("--mqtt: the address takes no path, query or fragment");
    settings.tls = scheme == QLatin1String("mqtts");
    settings.host = url.host(QUrl::FullyDecoded);
    settings.port = url.port(settings.tls ? kTlsPort : kPlainPort);
    settings.user = url.userName(QUrl::FullyDecoded);
    return {};
}

QString checkName(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("--mqtt-name: the name is empty");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#'))
            return QStringLiteral("--mqtt-name: \"%1\" holds '/', '+' or '#', which MQTT topics "
                                  "reserve")
                .arg(name);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("--mqtt-name: the name holds a control character");
    }
    return {};
}

QString readPasswordFile(const QString& path, QByteArray& password) {
    const QByteArray native = QFile::encodeName(path);
    // Without blocking: a FIFO named here must not hold the start-up.
    const Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return QStringLiteral("--mqtt-password-file: cannot open %1: %2")
            .arg(path, systemError(errno));
    // The descriptor's own status: the file checked is the file read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return QStringLiteral("--mqtt-password-file: cannot read %1: %2")
            .arg(path, systemError(errno));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("--mqtt-password-file: %1 is not a regular file").arg(path);
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return QStringLiteral("--mqtt-password-file: %1 can be read by others than its owner "
                              "(mode %2); refusing to use it. Make it private: chmod 600 %1")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    // Whoever may write it may choose the password sent in our name.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("--mqtt-password-file: %1 can be written by others than its owner "
                              "(mode %2); refusing to use it. Make it private: chmod 600 %1")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    QByteArray bytes(kMaxPasswordBytes + 2, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("--mqtt-password-file: cannot read %1: %2")
                .arg(path, systemError(errno));
        if (n == 0)
            break;
        filled += n;
    }
    qsizetype end = bytes.indexOf('\n');
    if (end < 0 || end > filled)
        end = filled;
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    if (end > kMaxPasswordBytes) {
        bytes.fill('\0');
        return QStringLiteral("--mqtt-password-file: the password in %1 is longer than %2 bytes")
            .arg(path)
            .arg(kMaxPasswordBytes);
    }
    if (end == 0)
        return QStringLiteral("--mqtt-password-file: %1 holds no password on its first line")
            .arg(path);
    password = bytes.left(end);
    bytes.fill('\0');
    return {};
}

std::optional<Settings> readOptions(const OptionValues& options, QString& error) {
    error.clear();
    if (!options.isSet(kAddressOption)) {
        if (options.isSet(kNameOption) || options.isSet(kPasswordOption) ||
            options.isSet(kCaOption))
            error = QStringLiteral("--mqtt-name, --mqtt-password-file and --mqtt-cafile need "
                                   "--mqtt");
        return std::nullopt;
    }
    Settings settings;
    error = parseAddress(options.value(kAddressOption), settings);
    if (!error.isEmpty())
        return std::nullopt;

    if (options.isSet(kNameOption)) {
        settings.name = options.value(kNameOption);
        error = checkName(settings.name);
    } else {
        settings.name = QSysInfo::machineHostName();
        if (!checkName(settings.name).isEmpty())
            error = QStringLiteral("--mqtt: the host name \"%1\" cannot name this machine in "
                                   "the topics; give one with --mqtt-name")
                        .arg(settings.name);
    }
    if (!error.isEmpty())
        return std::nullopt;

    if (options.isSet(kCaOption)) {
        if (!settings.tls) {
            error = QStringLiteral("--mqtt-cafile needs an mqtts:// address");
            return std::nullopt;
        }
        settings.caFile = options.value(kCaOption);
        if (!QFileInfo(settings.caFile).isReadable() || !QFileInfo(settings.caFile).isFile()) {
            error = QStringLiteral("--mqtt-cafile: cannot read %1").arg(settings.caFile);
            return std::nullopt;
        }
    }

    if (options.isSet(kPasswordOption)) {
        if (settings.user.isEmpty()) {
            error = QStringLiteral("--mqtt-password-file: a password needs a user name in the "
                                   "address: mqtt://USER@host");
            return std::nullopt;
        }
        error = readPasswordFile(options.value(kPasswordOption), settings.password);
        if (!error.isEmpty())
            return std::nullopt;
    }
    return settings;
}

std::optional<Settings> readOptions(const QCommandLineParser& parser, QString& error) {
    return readOptions(OptionValues{[&](const QString& name) { return parser.isSet(name); },
                                    [&](const QString& name) { return parser.value(name); }},
                       error);
}

} // namespace mqtt
