#pragma once
// What the lock tests need around the device: another process that holds it
// or names itself in its lock, a process id that is gone, and the lock file's
// text as the lock folder's convention writes it.
#include <QFile>
#include <QProcess>
#include <QString>

// A process that keeps running until the test ends it.
struct Sleeper {
    QProcess process;
    explicit Sleeper(const QString& stdinFile = QString()) {
        if (!stdinFile.isEmpty())
            process.setStandardInputFile(stdinFile); // the child holds the device
        process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        process.waitForStarted(5000);
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished(5000);
    }
};

inline qint64 deadPid() {
    QProcess done;
    done.start(QStringLiteral("true"), {});
    done.waitForStarted(5000);
    const qint64 pid = done.processId();
    done.waitForFinished(5000);
    return pid;
}

inline QByteArray lockText(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

inline bool writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
