#pragma once
// What the status bar's port panel says about the serial link, each text
// written once and made in the window's language when it is shown. Several
// notes in one text are joined by ". ", the cause of a close first.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstddef>

namespace serial::status {

// The catalogue's context of these texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(PortStatus)
};

inline QString opened() {
    return Texts::tr("Файл открыт успешно");
}
inline QString openFailed() {
    return Texts::tr("Ошибка открытия");
}
inline QString noSettings() {
    return Texts::tr("Не удалось считать DCB");
}
inline QString lineNotSet() {
    return Texts::tr("Не удалось установить DCB");
}
inline QString timeoutsNotSet() {
    return Texts::tr("Не удалось установить тайм-ауты");
}
inline QString sent() {
    return Texts::tr("Передача прошла успешно");
}
inline QString sendFailed() {
    return Texts::tr("Ошибка передачи");
}
inline QString connectionLost() {
    return Texts::tr("Связь потеряна");
}
inline QString lineCut() {
    return Texts::tr("Команда передана не полностью");
}
// The same, whole, for the receive view: the line and how many of its bytes,
// its LF counted, the device took.
inline QString lineCutWhole(std::size_t written, std::size_t total, const QString& line) {
    return Texts::tr("Команда передана не полностью: %1 из %2 байт: %3")
        .arg(written)
        .arg(total)
        .arg(line);
}

// Lines of which nothing went out before a close.
inline QString unsent(std::size_t lines) {
    return Texts::tr("Не передано команд: %1").arg(lines);
}
// Bytes the controller sent that reached the port before its close and were
// thrown away with it, past what a close takes in.
inline QString notTakenIn(std::size_t bytes) {
    return Texts::tr("Не принято при закрытии байт: %1").arg(bytes);
}
// Lines waiting on a controller that does not read.
inline QString queued(std::size_t lines) {
    return Texts::tr("В очереди: %1").arg(lines);
}
inline QString joined(const QStringList& notes) {
    return notes.join(QStringLiteral(". "));
}

} // namespace serial::status
