#pragma once
// Runs a piece of the test as the user "nobody" in a forked child, for what
// only an unprivileged user meets (a device's mode, a port below 1024). The
// child's text comes back with its exit status; the test, run as root, stays
// root. The piece returns true for what the test expects.
#include <QByteArray>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

struct AsNobodyResult {
    bool expected = false; // the piece said so, and the child ran to its end
    QByteArray text;       // what the piece gave
};

// Empty when there is no such user or the child could not be made.
inline std::optional<AsNobodyResult> asNobody(const std::function<bool(QByteArray&)>& piece) {
    const passwd* nobody = ::getpwnam("nobody");
    int out[2];
    if (!nobody || ::pipe(out) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(out[0]);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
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
