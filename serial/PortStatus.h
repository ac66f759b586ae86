#pragma once
// What the status bar's port panel says about the serial link, each text
// written once. Several notes in one text are joined by ". ", the cause of a
// close first.
#include <QString>
#include <QStringList>
#include <cstddef>

namespace serial::status {

inline const QString kOpened = QStringLiteral("Файл открыт успешно");
inline const QString kOpenFailed = QStringLiteral("Ошибка открытия");
inline const QString kNoSettings = QStringLiteral("Не удалось считать DCB");
inline const QString kLineNotSet = QStringLiteral("Не удалось установить DCB");
inline const QString kTimeoutsNotSet = QStringLiteral("Не удалось установить тайм-ауты");
inline const QString kSent = QStringLiteral("Передача прошла успешно");
inline const QString kSendFailed = QStringLiteral("Ошибка передачи");
inline const QString kConnectionLost = QStringLiteral("Связь потеряна");
inline const QString kLineCut = QStringLiteral("Команда передана не полностью");

// Lines of which nothing went out before a close.
inline QString unsent(std::size_t lines) {
    return QStringLiteral("Не передано команд: %1").arg(lines);
}
// Lines waiting on a controller that does not read.
inline QString queued(std::size_t lines) {
    return QStringLiteral("В очереди: %1").arg(lines);
}
inline QString joined(const QStringList& notes) {
    return notes.join(QStringLiteral(". "));
}

} // namespace serial::status
