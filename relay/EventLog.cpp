#include "relay/EventLog.h"

#include "files/OwnFile.h"
#include "protocol/Cp1251.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

namespace eventlog {

QByteArray entry(const QTime& time, const QString& text) {
    QByteArray line = cp1251::encode(time.toString(QStringLiteral("[hh:mm:ss] ")) + text);
    line.append('\n');
    QByteArray out;
    out.reserve(line.size() + 8);
    for (const char c : line) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

Result append(const char* path, const QByteArray& bytes) {
    // A link placed at the log's name must not send the entries elsewhere,
    // and a FIFO of that name must not block the open, then fail the
    // regular-file check. Whose file it is and who else may write it are not
    // asked: the log is an ordinary file of the working directory, which
    // other programs may move, delete or share between entries.
    files::Opened opened = files::openOwn(path, files::Access::Append, files::kAnyRegularFile);
    if (!opened.ok())
        return Result::OpenFailed;
    std::FILE* file = ::fdopen(opened.fd.get(), "ab");
    if (!file)
        return Result::OpenFailed;
    opened.fd.release(); // the stream's now, closed by fclose
    // An entry larger than the stream's buffer is written at once and fails
    // here; a smaller one fails at the close, which flushes it.
    const size_t size = static_cast<size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written)
        return Result::WriteFailed;
    return closed ? Result::Written : Result::CloseFailed;
}

namespace {

QString failureText(Result result) {
    switch (result) {
    case Result::OpenFailed:
        return QCoreApplication::translate("EventLog", "Не удалось открыть или создать файл");
    case Result::WriteFailed:
    case Result::CloseFailed:
        return QCoreApplication::translate("EventLog", "Ошибка закрытия файла");
    case Result::Written:
        break;
    }
    return QString();
}

} // namespace

Alerts::Alerts(Show show, QObject* parent) : QObject(parent), m_show(std::move(show)) {}

void Alerts::report(Result result, Origin origin) {
    if (result == Result::Written)
        return;
    ++m_failures;
    ++m_untold;
    const QString text = failureText(result);
    if (std::find(m_texts.begin(), m_texts.end(), text) == m_texts.end())
        m_texts.push_back(text);
    if (m_open)
        return; // told when the open box is closed
    if (origin == Origin::Operator)
        showUntold();
    else
        post();
}

void Alerts::post() {
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_posted = false;
            showUntold();
        },
        Qt::QueuedConnection);
}

void Alerts::showUntold() {
    if (m_open || m_untold == 0)
        return;
    QString text = m_texts.front();
    for (size_t i = 1; i < m_texts.size(); ++i)
        text += QLatin1Char('\n') + m_texts[i];
    if (m_untold > 1)
        text += QCoreApplication::translate("EventLog", "\nОшибок журнала: %1").arg(m_untold);
    m_told += m_untold;
    m_untold = 0;
    m_texts.clear();
    m_open = true;
    m_show(text);
    m_open = false;
    if (m_untold > 0)
        post();
}

} // namespace eventlog
