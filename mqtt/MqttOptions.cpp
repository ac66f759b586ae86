/*
 * Turns command-line options into connection settings, either for the publisher or for the
 * workshop board, and refuses bad combinations with a translated message. Both readers parse the
 * address first, because the later steps depend on whether it asks for TLS and names a user. The
 * helpers return an empty string for success and the message otherwise, and the readers stop at
 * the first refusal. The password file is opened last, once everything else has been accepted.
 */
#include "mqtt/MqttOptions.h"

#include "files/OwnFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long names without the leading dashes, as the parser wants them; messages that insert a name add
// the dashes themselves.
const QString kAddressOption = QStringLiteral("mqtt");
const QString kFleetOption = QStringLiteral("fleet");
const QString kNameOption = QStringLiteral("mqtt-name");
const QString kPasswordOption = QStringLiteral("mqtt-password-file");
const QString kCaOption = QStringLiteral("mqtt-cafile");
const QString kDiscoveryOption = QStringLiteral("mqtt-discovery");
const QString kDiscoveryPrefixOption = QStringLiteral("mqtt-discovery-prefix");
const QString kDiscoveryRemoveOption = QStringLiteral("mqtt-discovery-remove");
const QString kReportLinesOption = QStringLiteral("mqtt-report-lines");

// The catalogue's context of this file's texts: usage errors in the
// console's language.
struct Texts {
    // Gives a static tr() without a QObject. Translations are looked up by this context name
    // together with the source text, so changing either one loses the translation.
    Q_DECLARE_TR_FUNCTIONS(MqttOptions)
};

// strerror answers in the locale's encoding, hence fromLocal8Bit. The code is passed in as a value
// because later calls may change errno.
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

namespace mqtt {

// The password is left out of the URL on purpose, so the result can go into messages.
QString Settings::address() const {
    QUrl url;
    url.setScheme(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    return url.toString();
}

// The name forms exactly one topic level only because checkName refuses a slash: "mill" and
// "state" give cnc/mill/state.
QByteArray Settings::topic(const char* leaf) const {
    return QByteArrayLiteral("cnc/") + name.toUtf8() + '/' + leaf;
}

// An option with a third argument takes a value; the ones without it are plain switches, read with
// isSet alone.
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
    parser.addOption(
        {kDiscoveryOption, QStringLiteral("Publish Home Assistant discovery configurations.")});
    parser.addOption({kDiscoveryPrefixOption,
                      QStringLiteral("Discovery topic prefix (default: homeassistant)."),
                      QStringLiteral("PREFIX")});
    parser.addOption({kDiscoveryRemoveOption,
                      QStringLiteral("Remove the Home Assistant discovery configurations.")});
    parser.addOption(
        {kReportLinesOption, QStringLiteral("Publish every report line as a message of its own on "
                                            "cnc/NAME/report, not a frame's lines in one on "
                                            "cnc/NAME/reports.")});
    parser.addOption({kCaOption,
                      QStringLiteral("Trust the certificate authority in FILE for mqtts:// "
                                     "(default: the system's)."),
                      QStringLiteral("FILE")});
}

// Fills in the address part of `settings` only after every check has passed, so a refused address
// leaves it as it was.
QString parseAddress(const QString& text, Settings& settings) {
    // The text itself is never echoed: it may hold a password by mistake.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return Texts::tr("--mqtt: это не адрес; ожидается mqtt://[пользователь@]узел[:порт] или "
                         "mqtts://[пользователь@]узел[:порт]");
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        return Texts::tr("--mqtt: адрес должен начинаться с mqtt:// или mqtts://");
    // Any colon in the user part is taken as the start of a password. This comes before the host
    // and port checks, so the user hears about the password first.
    if (url.userInfo().contains(QLatin1Char(':')))
        return Texts::tr("--mqtt: пароль не пишут в командной строке; запишите его в файл, который "
                         "можете читать только вы, и назовите файл в --mqtt-password-file");
    if (url.host().isEmpty())
        return Texts::tr("--mqtt: в адресе нет узла");
    // port() is -1 when the address has none, which passes here and gets the default below; 0 can
    // only have been written out. A port above 65535 already made the URL invalid.
    if (url.port() == 0)
        return Texts::tr("--mqtt: порт должен быть от 1 до 65535");
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return Texts::tr("--mqtt: у адреса не бывает пути, запроса или фрагмента");
    settings.tls = scheme == QLatin1String("mqtts");
    settings.host = url.host(QUrl::FullyDecoded);
    settings.port = url.port(settings.tls ? kTlsPort : kPlainPort);
    // Percent escapes are decoded, so a user name holding an at sign can be written as me%40shop
    // and is stored as me@shop.
    settings.user = url.userName(QUrl::FullyDecoded);
    return {};
}

// A slash would split the name into two topic levels, and plus and hash are wildcards that a topic
// to publish on may not contain. Spaces and non-Latin letters are allowed.
QString checkName(const QString& name) {
    if (name.isEmpty())
        return Texts::tr("--mqtt-name: пустое имя");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#'))
            return Texts::tr("--mqtt-name: «%1» содержит «/», «+» или «#», которые в темах MQTT "
                             "зарезервированы")
                .arg(name);
        if (c.category() == QChar::Other_Control)
            return Texts::tr("--mqtt-name: в имени есть управляющий символ");
    }
    return {};
}

// Reads the first line of the file into `password`, which is written only on success. The steps
// run from who owns the file, to who may read or write it, to its contents, so a file with the
// wrong permissions is refused before a byte is read.
QString readPasswordFile(const QString& path, QByteArray& password) {
    // Not through a link, and only the user's own: whoever else owns the
    // file chooses the password sent in our name. Who may write it is asked
    // below, after who may read it.
    const files::Opened opened = files::openOwn(
        QFile::encodeName(path).constData(), files::Access::Read,
        {files::Allow::GroupWriters, files::Allow::AnyWriters, files::Allow::OtherNames});
    // A reference into `opened`, which therefore has to outlive the permission checks below.
    const struct stat& st = opened.why.status;
    switch (opened.why.refusal) {
    case files::Refusal::None:
    case files::Refusal::GroupWriters: // taken here, and asked below
    case files::Refusal::AnyWriters:
    case files::Refusal::OtherNames:
        break;
    case files::Refusal::SymbolicLink:
        return Texts::tr("--mqtt-password-file: %1 — символическая ссылка; пароль читается "
                         "только из файла, названного прямо")
            .arg(path);
    case files::Refusal::NotRegular:
    case files::Refusal::FifoWithoutReader:
        return Texts::tr("--mqtt-password-file: %1 не обычный файл").arg(path);
    case files::Refusal::AnotherOwner:
        return Texts::tr("--mqtt-password-file: %1 принадлежит другому пользователю (uid %2); "
                         "пароль читается только из своего файла")
            .arg(path)
            .arg(st.st_uid);
    case files::Refusal::Missing:
    case files::Refusal::Failed:
        return Texts::tr("--mqtt-password-file: не открывается %1: %2")
            .arg(path, systemError(opened.why.error));
    }
    const int fd = opened.fd.get();
    // Mode 0640 is refused here and 0620 by the next check, while 0600 passes both. With 0666 the
    // message is about reading, as this check comes first. The mode is shown as four octal digits,
    // such as 0640.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return Texts::tr("--mqtt-password-file: %1 может читать не только его владелец (права %2); "
                         "файл не используется. Закройте его: chmod 600 %1")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    // Whoever may write it may choose the password sent in our name.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Texts::tr("--mqtt-password-file: %1 может изменять не только его владелец (права "
                         "%2); файл не используется. Закройте его: chmod 600 %1")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    // The two extra bytes leave room for a line end of CR and LF after the longest password, and
    // let a longer one be noticed without reading the whole file.
    QByteArray bytes(kMaxPasswordBytes + 2, Qt::Uninitialized);
    qsizetype filled = 0;
    // A read may return less than was asked for, so it repeats until the buffer is full or the
    // file ends. An interrupted call is simply tried again.
    while (filled < bytes.size()) {
        const ssize_t n =
            ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Texts::tr("--mqtt-password-file: не читается %1: %2")
                .arg(path, systemError(errno));
        if (n == 0)
            break;
        filled += n;
    }
    // The buffer starts uninitialized, so a newline found past `filled` is leftover memory and not
    // the file's. In that case, or with no newline at all, the line ends where the data does.
    qsizetype end = bytes.indexOf('\n');
    if (end < 0 || end > filled)
        end = filled;
    // Drops the CR of a Windows line end: for "abc" with CR and LF, the newline is at 4 and `end`
    // becomes 3.
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    // Checked after the line end is cut off, so a password of exactly 65535 bytes passes whether
    // LF or CR LF follows it.
    if (end > kMaxPasswordBytes) {
        bytes.fill('\0');
        return Texts::tr("--mqtt-password-file: пароль в %1 длиннее %2 байт")
            .arg(path)
            .arg(kMaxPasswordBytes);
    }
    if (end == 0)
        return Texts::tr("--mqtt-password-file: в первой строке %1 нет пароля").arg(path);
    // `end` is smaller than the buffer here, so left() makes a copy of its own and clearing
    // `bytes` on the next line does not touch it.
    password = bytes.left(end);
    bytes.fill('\0');
    return {};
}

namespace {

// --mqtt-cafile, for mqtts:// only.
QString readTrust(const OptionValues& options, Settings& settings) {
    // Relies on parseAddress having set `tls` already. Without the option caFile stays empty,
    // which stands for the system's authorities.
    if (!options.isSet(kCaOption))
        return {};
    if (!settings.tls)
        return Texts::tr("--mqtt-cafile действует только с адресом mqtts://");
    settings.caFile = options.value(kCaOption);
    // isFile() is needed as well, because a directory can be readable too.
    if (!QFileInfo(settings.caFile).isReadable() || !QFileInfo(settings.caFile).isFile())
        return Texts::tr("--mqtt-cafile: не читается %1").arg(settings.caFile);
    return {};
}

// --mqtt-password-file, with a user in the address.
QString readLogin(const OptionValues& options, Settings& settings) {
    // A user without a password file is accepted and leaves the password empty; a password without
    // a user is refused, as `user` comes from the address.
    if (!options.isSet(kPasswordOption))
        return {};
    if (settings.user.isEmpty())
        return Texts::tr("--mqtt-password-file: к паролю нужно имя пользователя в адресе: "
                         "mqtt://ПОЛЬЗОВАТЕЛЬ@узел");
    return readPasswordFile(options.value(kPasswordOption), settings.password);
}

} // namespace

// No settings with an empty `error` means --mqtt was not given; no settings with a message means a
// refusal. Callers have to look at `error` to tell the two apart.
std::optional<Settings> readOptions(const OptionValues& options, QString& error) {
    error.clear();
    if (!options.isSet(kAddressOption)) {
        for (const QString& name :
             {kNameOption, kPasswordOption, kCaOption, kDiscoveryOption, kDiscoveryPrefixOption,
              kDiscoveryRemoveOption, kReportLinesOption}) {
            // The board takes the broker's password and authority as well.
            const bool boards = name == kPasswordOption || name == kCaOption;
            // With --fleet and no --mqtt, --mqtt-cafile passes here but --mqtt-name is still
            // refused. Only the first offending option in the list is reported.
            if (options.isSet(name) && !(boards && options.isSet(kFleetOption))) {
                error = Texts::tr("--%1 действует только вместе с --mqtt").arg(name);
                break;
            }
        }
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
        // The host name has to meet the same rules as a typed name, but checkName's own message
        // would blame an option the user never gave, so it is replaced by one that points to
        // --mqtt-name.
        settings.name = QSysInfo::machineHostName();
        if (!checkName(settings.name).isEmpty())
            error = Texts::tr("--mqtt: имя узла «%1» не годится для тем; задайте имя станка в "
                              "--mqtt-name")
                        .arg(settings.name);
    }
    if (!error.isEmpty())
        return std::nullopt;

    error = readTrust(options, settings);
    if (!error.isEmpty())
        return std::nullopt;

    if (options.isSet(kDiscoveryOption) && options.isSet(kDiscoveryRemoveOption)) {
        error = Texts::tr("--mqtt-discovery и --mqtt-discovery-remove исключают друг друга");
        return std::nullopt;
    }
    if (options.isSet(kDiscoveryOption))
        settings.discovery = Settings::Discovery::Publish;
    else if (options.isSet(kDiscoveryRemoveOption))
        settings.discovery = Settings::Discovery::Remove;
    if (options.isSet(kDiscoveryPrefixOption)) {
        settings.discoveryPrefix = options.value(kDiscoveryPrefixOption);
        // An empty prefix on the command line also counts as given, so it is refused here or just
        // below and does not fall back to the default.
        if (settings.discovery == Settings::Discovery::Off) {
            error = Texts::tr("--mqtt-discovery-prefix действует только с --mqtt-discovery или "
                              "--mqtt-discovery-remove");
            return std::nullopt;
        }
        // A slash at either end would add an empty topic level; one in the middle is fine, so
        // home/ha passes and home/ is refused.
        if (settings.discoveryPrefix.isEmpty() ||
            settings.discoveryPrefix.contains(QLatin1Char('+')) ||
            settings.discoveryPrefix.contains(QLatin1Char('#')) ||
            settings.discoveryPrefix.startsWith(QLatin1Char('/')) ||
            settings.discoveryPrefix.endsWith(QLatin1Char('/'))) {
            error = Texts::tr("--mqtt-discovery-prefix: «%1» не годится в начало темы (пусто, "
                              "«+», «#» или «/» с краю)")
                        .arg(settings.discoveryPrefix);
            return std::nullopt;
        }
    }

    settings.reportLines = options.isSet(kReportLinesOption);
    // Last, so that no other refusal happens with the password already in memory.
    error = readLogin(options, settings);
    if (!error.isEmpty())
        return std::nullopt;
    return settings;
}

// Shares the address, authority and login steps with readOptions, and reports its outcome in the
// same way.
std::optional<Settings> readFleetOptions(const OptionValues& options, QString& error) {
    error.clear();
    if (!options.isSet(kFleetOption))
        return std::nullopt;
    // The password file and authority options are absent from this list because the board uses
    // them too. Having --mqtt in it is what keeps the two modes apart, since readOptions does not
    // look at --fleet when --mqtt is set.
    for (const QString& name :
         {kAddressOption, kNameOption, kDiscoveryOption, kDiscoveryPrefixOption,
          kDiscoveryRemoveOption, kReportLinesOption}) {
        if (options.isSet(name)) {
            error = Texts::tr("--fleet открывает только доску станков: без --%1").arg(name);
            return std::nullopt;
        }
    }
    Settings settings;
    error = parseAddress(options.value(kFleetOption), settings);
    // parseAddress begins its messages with --mqtt and a colon. The six characters before the
    // colon are swapped for --fleet, and a later mention of --mqtt-password-file in the same text
    // stays. This has to run before the next two steps, whose messages name their own options.
    if (error.startsWith(QStringLiteral("--mqtt:")))
        error.replace(0, 6, QStringLiteral("--fleet"));
    if (error.isEmpty())
        error = readTrust(options, settings);
    if (error.isEmpty())
        error = readLogin(options, settings);
    if (!error.isEmpty())
        return std::nullopt;
    // A fixed name that needs no checkName, since --mqtt-name was refused above.
    settings.name = QStringLiteral("board");
    return settings;
}

std::optional<Settings> readOptions(const QCommandLineParser& parser, QString& error) {
    // The lambdas hold the parser by reference, which is enough because they are used only during
    // this call.
    return readOptions(OptionValues{[&](const QString& name) { return parser.isSet(name); },
                                    [&](const QString& name) { return parser.value(name); }},
                       error);
}

} // namespace mqtt
