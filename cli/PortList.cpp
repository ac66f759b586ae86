/*
 * Tells which device each of the fixed port names leads to, and lists the serial devices found as
 * links in a given directory. describe() looks at one name through the file system, and summary()
 * and report() turn its result into text. For a device that no port name reaches, report() also
 * proposes a shell command that would link it to a free name. Nothing here opens a port or changes
 * a file, so an answer holds only for the moment of the call.
 */
#include "cli/PortList.h"

#include "serial/SerialPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace ports {
namespace {

constexpr int kPortCount = 15;

// The catalogue's context of this file's texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(PortList)
};

QString stateText(State state) {
    switch (state) {
    case State::NoDevice:
        return Texts::tr("не ведёт ни к какому устройству");
    case State::Missing:
        return Texts::tr("нет");
    case State::NoAccess:
        return Texts::tr("есть, но нет прав (группа dialout)");
    case State::Present:
        return Texts::tr("есть");
    }
    return {};
}

// lstat() does not follow the link, so one whose device is unplugged still counts. Its name is
// taken, and "ln -s" onto it would fail.
bool hasLink(const QString& name) {
    struct stat st {};
    const QByteArray link =
        QFile::encodeName(QString::fromStdString(serial::portsDir()) + QLatin1Char('/') + name);
    return ::lstat(link.constData(), &st) == 0;
}

// What `path` finally stands for, when it is a link that resolves.
QString finalTarget(const QString& path) {
    // The canonical path is empty when the link leads nowhere; the path itself is then returned.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The names a new link may take: none in the port folder yet, and no device of
// the fixed table present, so that the link hides no working port.
QStringList freeNames() {
    QStringList free;
    for (const QString& name : portNames()) {
        // Both tests are needed: a dangling link is Missing but taken, and a name without a link
        // may still have its device present.
        if (!hasLink(name) && describe(name).state == State::Missing)
            free.append(name);
    }
    return free;
}

bool hasControl(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QString printable(const QString& text) {
    // A name may come from any device or link: nothing of it may drive the
    // terminal that shows the report.
    QString shown;
    // Escape, for example, comes out as the four characters \x1b.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QStringList portNames() {
    QStringList names;
    for (int i = 1; i <= kPortCount; ++i)
        names.append(QStringLiteral("COM%1").arg(i));
    return names;
}

PortInfo describe(const QString& name) {
    PortInfo info;
    info.name = name;
    const QString path = QString::fromStdString(serial::devicePath(name.toStdString()));
    // A name without a device path keeps the initial state of PortInfo, and no file is looked at.
    if (path.isEmpty())
        return info;
    info.linked = hasLink(name);
    info.device = info.linked ? QFileInfo(path).symLinkTarget() : path;
    // An entry in the port folder that is not a symbolic link has no link target, so the path
    // itself is shown.
    if (info.device.isEmpty())
        info.device = path;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat() follows links, so a dangling one fails here. A plain file or a directory counts as
    // Missing too, because a port has to be a character device. Access then needs both reading and
    // writing.
    if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        info.state = State::Missing;
    else if (::access(native.constData(), R_OK | W_OK) != 0)
        info.state = State::NoAccess;
    else
        info.state = State::Present;
    return info;
}

QString summary(const PortInfo& info) {
    if (info.state == State::NoDevice)
        return info.name.isEmpty() ? Texts::tr("Пустое имя: порт не откроется")
                                   : Texts::tr("%1: %2").arg(info.name, stateText(info.state));
    QString device = info.device;
    if (info.linked)
        device += Texts::tr(" (ссылка в папке портов)");
    return Texts::tr("%1: %2, %3").arg(info.name, device, stateText(info.state));
}

std::vector<SerialDevice> serialDevices(const QString& dir) {
    std::vector<SerialDevice> devices;
    // QDir::System brings in links to device files and broken links, which QDir::Files alone
    // leaves out. A directory that does not exist gives an empty list.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            devices.push_back({entry.absoluteFilePath(), finalTarget(entry.absoluteFilePath())});
    }
    return devices;
}

QString shellQuoted(const QString& text) {
    // Text made only of these characters means the same to the shell without quotes. Empty text
    // does not match and comes out as a pair of quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each one closes the quoting, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString report(const QString& byIdDir) {
    const QString folder = QString::fromStdString(serial::portsDir());
    QString text = Texts::tr("Имена портов (ссылки в %1):\n").arg(printable(folder));
    std::vector<PortInfo> infos;
    qsizetype width = 0;
    for (const QString& name : portNames()) {
        PortInfo info = describe(name);
        // Made printable before the width is taken, as an escaped character is longer than the
        // original and would push the column out of line.
        info.device = printable(info.device);
        if (info.linked)
            info.device += Texts::tr(" (ссылка)");
        width = std::max(width, info.device.size());
        infos.push_back(info);
    }
    for (const PortInfo& info : infos)
        text += QStringLiteral("  %1 %2  %3\n")
                    .arg(info.name, -5)
                    .arg(info.device, -int(width))
                    .arg(stateText(info.state));

    const std::vector<SerialDevice> devices = serialDevices(byIdDir);
    if (devices.empty()) {
        text += Texts::tr("\nВ %1 нет последовательных устройств.\n").arg(printable(byIdDir));
        return text;
    }
    text += Texts::tr("\nПоследовательные устройства в %1:\n").arg(printable(byIdDir));
    // Read once and used up by takeFirst() below, so that two unlinked devices are offered
    // different names although no link is made in between.
    QStringList free = freeNames();
    bool folderMade = QFileInfo(folder).isDir();
    for (const SerialDevice& device : devices) {
        text += QStringLiteral("  %1 -> %2")
                    .arg(printable(QFileInfo(device.path).fileName()), printable(device.target));
        QString linkedAs;
        // Both sides are resolved to the end, so a port link that goes through a by-id link still
        // matches its device. If several names lead there, the last one is reported.
        for (const QString& name : portNames()) {
            if (hasLink(name) && finalTarget(QString::fromStdString(
                                     serial::devicePath(name.toStdString()))) == device.target)
                linkedAs = name;
        }
        if (!linkedAs.isEmpty()) {
            text += Texts::tr(", связано как %1\n").arg(linkedAs);
            continue;
        }
        text += QLatin1Char('\n');
        if (free.isEmpty()) {
            text += Texts::tr("    (свободных имён портов нет)\n");
            continue;
        }
        // Such a name cannot be offered: printed raw it would reach the terminal, and escaped it
        // would name another file.
        if (hasControl(device.path) || hasControl(folder)) {
            text += Texts::tr("    (в имени управляющие символы: команда не предлагается)\n");
            continue;
        }
        // The folder is needed only once, so mkdir is printed ahead of the first ln and not
        // repeated.
        if (!folderMade) {
            text += QStringLiteral("    mkdir -p %1\n").arg(shellQuoted(folder));
            folderMade = true;
        }
        text += QStringLiteral("    ln -s %1 %2\n")
                    .arg(shellQuoted(device.path),
                         shellQuoted(folder + QLatin1Char('/') + free.takeFirst()));
    }
    return text;
}

} // namespace ports
