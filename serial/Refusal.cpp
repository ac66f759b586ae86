/*
 * Turns the record of a failed open into one message for the operator, in the window's language.
 * Port::open() fills the Refused record and calls processName() while the holder's pid is fresh;
 * refusalText() later picks a sentence by the reason and fills in the record's fields. Only the
 * user name is looked up while the text is made. Nothing here keeps state between calls.
 */
#include "serial/Refusal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace serial {

namespace {

QString local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

QString userName() {
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // With no passwd entry the shell variable itself goes into the usermod command, so the
    // operator's shell fills in the name when the line is pasted.
    return QStringLiteral("$USER");
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// "process 1234 (socat)", or without the name when it cannot be read.
QString processText(const Refused& r) {
    // The pid stays 0 when the open itself fails with EBUSY or flock() finds the device taken, as
    // neither call tells who holds it.
    if (r.pid <= 0)
        return RefusalTexts::tr("другой программой");
    if (r.process.empty())
        return RefusalTexts::tr("процессом %1").arg(r.pid);
    // The pid goes in first and the name last, so a "%1" within a process name is not taken for a
    // marker.
    return RefusalTexts::tr("процессом %1 (%2)").arg(r.pid).arg(local(r.process));
}

} // namespace

std::string processName(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // A process that ends between the open and the read lands here too; the caller then shows the
    // pid alone.
    if (n <= 0)
        return {};
    std::string name(text, size_t(n));
    // The kernel ends comm with a newline; it must go before the loop below, which would turn it
    // into '?'.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    // Any process may name itself: nothing of it may act on the view.
    for (char& c : name) {
        // Without the cast, bytes from 0x80 up are negative where char is signed: 0xD0 would be
        // -48, below 0x20, and every Cyrillic name would turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return name;
}

QString refusalText(const Refused& r) {
    const QString port = local(r.name);
    const QString device = local(r.device);
    switch (r.why) {
    case Refusal::None:
        break;
    case Refusal::NoDevice:
        return RefusalTexts::tr("Порт %1 не ведёт ни к какому устройству. Выберите другой порт "
                                "или создайте ссылку в папке портов")
            .arg(port);
    case Refusal::Missing:
        return RefusalTexts::tr("Порт %1: устройства %2 нет. Подключите устройство или "
                                "выберите другой порт")
            .arg(port, device);
    case Refusal::NotSerial:
        return RefusalTexts::tr("Порт %1: %2 не последовательный порт. Выберите другой порт")
            .arg(port, device);
    case Refusal::NoPermission:
        // The group is empty when getgrgid() had no entry for the device's gid; a usermod command
        // could not name it then.
        if (r.group.empty())
            return RefusalTexts::tr("Порт %1: нет прав на %2. Попросите администратора дать "
                                    "доступ к устройству")
                .arg(port, device);
        return RefusalTexts::tr("Порт %1: нет прав на %2, он доступен группе «%3». Добавьте "
                                "пользователя в группу: sudo usermod -aG %3 %4, затем войдите "
                                "в систему заново")
            .arg(port, device, local(r.group), userName());
    case Refusal::HeldBy:
        return RefusalTexts::tr("Порт %1: %2 уже открыт %3. Закройте эту программу и "
                                "откройте порт снова")
            .arg(port, device, processText(r));
    case Refusal::LockedBy:
        return RefusalTexts::tr("Порт %1: %2 занят %3 (файл блокировки %4). Закройте эту "
                                "программу и откройте порт снова")
            .arg(port, device, processText(r), local(r.lockFile));
    case Refusal::LockUnsafe:
        return RefusalTexts::tr("Порт %1: файл блокировки %2 нельзя создать безопасно: на его "
                                "месте чужой файл, ссылка или канал. Порт не открыт; удалите "
                                "%2 или попросите администратора")
            .arg(port, local(r.lockFile));
    case Refusal::Speed:
        // The first arg() call fills %1 and %2 together, which leaves %3 as the lowest marker for
        // the rate.
        return RefusalTexts::tr("Порт %1: драйвер %2 не принял скорость %3 бод. Выберите "
                                "другую скорость")
            .arg(port, device)
            .arg(r.baud);
    case Refusal::Settings:
        return RefusalTexts::tr("Порт %1: драйвер %2 не принял настройки линии: %3")
            .arg(port, device, errorText(r.error));
    case Refusal::OpenError:
        return RefusalTexts::tr("Порт %1: %2 не открывается: %3")
            .arg(port, device, errorText(r.error));
    }
    // Reached for None: a record without a refusal gives a null string.
    return QString();
}

} // namespace serial
