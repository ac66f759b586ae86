#pragma once
// Ways to spoil the log's place for the event-log tests: a missing folder, a
// directory, link, device or FIFO at its name, the working directory gone, or
// a full disk (a file-size limit).
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/support/RelayTestSupport.h"

// A file-size limit for this process, so that writing past `bytes` fails
// (with SIGXFSZ ignored, as the console does); lifted again when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

enum class Spoil {
    None,
    MissingDirectory,
    LogIsDirectory,
    DirectoryRemoved,
    LogIsSymlink,
    LogIsDevice,
    LogIsFifo,
    FileSizeLimit,
};

// Spoils the log's place in the working directory `dir`.
inline bool spoil(Spoil how, const WorkDir& dir) {
    switch (how) {
    case Spoil::None:
    case Spoil::FileSizeLimit:
    case Spoil::MissingDirectory:
        return true;
    case Spoil::LogIsDirectory:
        return QDir(dir.path()).mkdir(QStringLiteral("log.txt"));
    case Spoil::DirectoryRemoved:
        return QDir(dir.path()).mkdir(QStringLiteral("gone")) &&
               QDir::setCurrent(dir.path() + QStringLiteral("/gone")) &&
               QDir(dir.path()).rmdir(QStringLiteral("gone"));
    case Spoil::LogIsSymlink: {
        QFile target(dir.path() + QStringLiteral("/elsewhere.txt"));
        if (!target.open(QIODevice::WriteOnly) || target.write("keep\n") != 5)
            return false;
        target.close();
        return QFile::link(target.fileName(), dir.logPath());
    }
    case Spoil::LogIsDevice:
        return QFile::link(QStringLiteral("/dev/full"), dir.logPath());
    case Spoil::LogIsFifo:
        return ::mkfifo(QFile::encodeName(dir.logPath()).constData(), 0600) == 0;
    }
    return false;
}
