#include "files/OwnFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace files {

Descriptor::~Descriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

int Descriptor::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Refusal judge(const struct stat& status, Allowed allowed) {
    const uid_t me = ::geteuid();
    if (S_ISLNK(status.st_mode))
        return Refusal::SymbolicLink;
    if (S_ISCHR(status.st_mode) && allowed.has(Allow::RootsDevice)) {
        if (status.st_uid != me && status.st_uid != 0 && !allowed.has(Allow::AnotherOwner))
            return Refusal::AnotherOwner;
        return Refusal::None;
    }
    const bool fifo = S_ISFIFO(status.st_mode) && allowed.has(Allow::Fifo);
    if (!S_ISREG(status.st_mode) && !fifo)
        return Refusal::NotRegular;
    if (status.st_uid != me && !allowed.has(Allow::AnotherOwner))
        return Refusal::AnotherOwner;
    if ((status.st_mode & S_IWOTH) && !allowed.has(Allow::AnyWriters))
        return Refusal::AnyWriters;
    if ((status.st_mode & S_IWGRP) && !allowed.has(Allow::GroupWriters))
        return Refusal::GroupWriters;
    if (S_ISREG(status.st_mode) && status.st_nlink != 1 && !allowed.has(Allow::OtherNames))
        return Refusal::OtherNames;
    return Refusal::None;
}

namespace {

// Why the open itself failed, with `error` its errno: the name is looked at
// again only to say what lies there.
Refused openFailure(const char* path, int error, Allowed allowed) {
    Refused why;
    why.error = error;
    why.refusal = error == ENOENT ? Refusal::Missing : Refusal::Failed;
    if (::lstat(path, &why.status) != 0)
        return why;
    // What the rules say of it is the reason: a link (refused with ELOOP, or
    // with EACCES where the system guards links in shared folders), a folder,
    // a socket, another user's file that the system kept from us.
    if (S_ISFIFO(why.status.st_mode) && error == ENXIO && allowed.has(Allow::Fifo))
        why.refusal = Refusal::FifoWithoutReader;
    else if (const Refusal refusal = judge(why.status, allowed); refusal != Refusal::None)
        why.refusal = refusal;
    return why;
}

} // namespace

Opened openOwn(const char* path, Access access, Allowed allowed) {
    constexpr int kAlways = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int flags =
        access == Access::Read ? O_RDONLY | kAlways : O_WRONLY | O_APPEND | O_CREAT | kAlways;
    Opened opened;
    opened.fd = Descriptor(::open(path, flags, 0666));
    if (opened.fd.get() < 0) {
        opened.why = openFailure(path, errno, allowed);
        return opened;
    }
    if (::fstat(opened.fd.get(), &opened.why.status) != 0) {
        opened.why.refusal = Refusal::Failed;
        opened.why.error = errno;
    } else {
        opened.why.refusal = judge(opened.why.status, allowed);
    }
    if (!opened.ok())
        opened.fd = Descriptor();
    return opened;
}

Refused judgeName(const char* path, Allowed allowed) {
    Refused why;
    if (::lstat(path, &why.status) != 0) {
        why.error = errno;
        why.refusal = errno == ENOENT ? Refusal::None : Refusal::Failed;
        return why;
    }
    why.refusal = judge(why.status, allowed);
    return why;
}

} // namespace files
