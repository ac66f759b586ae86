#pragma once
// What may lie at a name before a program opens it, planted as the user or
// another user's trap leaves it, in a folder shared as /tmp is (anyone may
// add a name, only its owner remove it). For the tests of what a file opened
// by name may be. A file planted holds kText; a link or a second name leads
// to target(), the user's own file with the same text. What a FIFO's reader
// or a socket needs is held until the planted path goes.
#include "tests/support/AsNobody.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

enum class AtPath {
    Nothing,
    MissingFolder, // the name lies in a folder that does not exist
    OwnFile,
    OwnFileGroupWritable,
    WorldWritableFile,
    HardLinkedFile,
    OtherUsersFile,
    SymlinkToOwnFile,
    DanglingSymlink,
    OtherUsersSymlinkToRootsFile, // planted by that user
    Folder,
    FifoWithReader,
    FifoWithoutReader,
    OtherUsersFifo,
    Socket,
    DevNull,          // the name is /dev/null itself
    OtherUsersDevice, // what /dev/null is, but another user's
};

// Only root can make another user's file here.
inline bool needsRoot(AtPath at) {
    return at == AtPath::OtherUsersFile || at == AtPath::OtherUsersSymlinkToRootsFile ||
           at == AtPath::OtherUsersFifo || at == AtPath::OtherUsersDevice;
}

class PlantedPath {
public:
    static constexpr const char* kText = "kept\n";
    static constexpr uid_t kOtherUser = 65534;

    // Plants `at` under `folder`, which it makes shared.
    PlantedPath(AtPath at, const QString& folder)
        : m_folder(QFile::encodeName(folder).toStdString()), m_path(m_folder + "/given"),
          m_target(m_folder + "/target") {
        m_made = ::chmod(m_folder.c_str(), 01777) == 0 && plant(at);
    }
    ~PlantedPath() {
        if (m_reader >= 0)
            ::close(m_reader);
        if (m_socket >= 0)
            ::close(m_socket);
    }
    PlantedPath(const PlantedPath&) = delete;
    PlantedPath& operator=(const PlantedPath&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }
    const std::string& target() const { return m_target; }

private:
    static bool write(const std::string& name, mode_t mode) {
        QFile file(QString::fromStdString(name));
        const QByteArray text = kText;
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
               ::chmod(name.c_str(), mode) == 0;
    }
    static bool giveAway(const std::string& name) {
        return ::chown(name.c_str(), kOtherUser, kOtherUser) == 0;
    }

    bool plant(AtPath at) {
        const char* path = m_path.c_str();
        const char* target = m_target.c_str();
        switch (at) {
        case AtPath::Nothing:
            return true;
        case AtPath::MissingFolder:
            m_path = m_folder + "/nowhere/given";
            return true;
        case AtPath::OwnFile:
            return write(m_path, 0600);
        case AtPath::OwnFileGroupWritable:
            return write(m_path, 0660);
        case AtPath::WorldWritableFile:
            return write(m_path, 0666);
        case AtPath::HardLinkedFile:
            return write(m_target, 0600) && ::link(target, path) == 0;
        case AtPath::OtherUsersFile:
            return write(m_path, 0644) && giveAway(m_path);
        case AtPath::SymlinkToOwnFile:
            return write(m_target, 0600) && ::symlink(target, path) == 0;
        case AtPath::DanglingSymlink:
            return ::symlink(target, path) == 0;
        case AtPath::OtherUsersSymlinkToRootsFile: {
            const auto planted =
                asNobody([&](QByteArray&) { return ::symlink(target, path) == 0; });
            return write(m_target, 0600) && planted && planted->expected;
        }
        case AtPath::Folder:
            return ::mkdir(path, 0700) == 0;
        case AtPath::FifoWithReader:
            if (::mkfifo(path, 0600) != 0)
                return false;
            m_reader = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            return m_reader >= 0;
        case AtPath::FifoWithoutReader:
            return ::mkfifo(path, 0600) == 0;
        case AtPath::OtherUsersFifo:
            if (::mkfifo(path, 0622) != 0 || !giveAway(m_path))
                return false;
            m_reader = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            return m_reader >= 0;
        case AtPath::Socket: {
            m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (m_socket < 0 || m_path.size() >= sizeof address.sun_path)
                return false;
            std::copy(m_path.begin(), m_path.end(), address.sun_path);
            return ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                   0;
        }
        case AtPath::DevNull:
            m_path = "/dev/null";
            return true;
        case AtPath::OtherUsersDevice:
            return ::mknod(path, S_IFCHR | 0666, makedev(1, 3)) == 0 && giveAway(m_path);
        }
        return false;
    }

    std::string m_folder;
    std::string m_path;
    std::string m_target;
    int m_reader = -1;
    int m_socket = -1;
    bool m_made = false;
};
