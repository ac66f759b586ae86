#pragma once
// Runs a piece of the test as an unprivileged user in a forked child, for
// what only such a user meets (a device's mode, a port below 1024): as the
// user "nobody" when the test runs as root (the test itself stays root), as
// the test's own user when an ordinary user runs the suite. The child's text
// comes back with its exit status. The piece returns true for what the test
// expects.
#include <QByteArray>
#include <QString>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

struct AsNobodyResult {
    bool expected = false; // the piece said so, and the child ran to its end
    QByteArray text;       // what the piece gave
};

// The user the piece runs as; nullptr when there is none.
inline const passwd* pieceUser() {
    return ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
}

inline QString pieceUserName() {
    const passwd* user = pieceUser();
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// Empty when there is no such user or the child could not be made.
inline std::optional<AsNobodyResult> asNobody(const std::function<bool(QByteArray&)>& piece) {
    const bool root = ::geteuid() == 0;
    const passwd* user = pieceUser();
    int out[2];
    if (!user || ::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                     ::setuid(user->pw_uid) != 0))
            ::_exit(2);
        QByteArray text;
        const bool expected = piece(text);
        if (::write(out[1], text.constData(), size_t(text.size())) < 0)
            ::_exit(3);
        ::_exit(expected ? 0 : 1);
    }
    ::close(out[1]);
    AsNobodyResult result;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        result.text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    result.expected =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}
