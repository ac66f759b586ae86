#pragma once
// Opening a file that someone named (a path on the command line, "log.txt"
// in the working directory) so that nobody else chooses what it is. A
// symbolic link at the name is never followed; the open never blocks (a FIFO
// without its other end does not hold it) and the descriptor stays
// non-blocking, which a regular file ignores; the file is judged by the open
// descriptor's own status, so the file checked is the file used. What is
// taken: a regular file of the user's own that nobody else may write, and
// whatever else the caller allows by name. A refusal comes back as a reason,
// which the caller words in its own text.
#include <initializer_list>
#include <sys/stat.h>

namespace files {

enum class Access {
    Read,
    Append, // write at the end, created when missing (0666 less the umask)
};

// What a caller takes besides a regular file of the user's own that only
// the user may write.
enum class Allow : unsigned {
    Fifo = 1u << 0,         // a FIFO of the user's own; for Append, only while someone reads it
    RootsDevice = 1u << 1,  // a character device of root's or the user's own (/dev/null);
                            // only root makes one, and any user may write /dev/null by design
    GroupWriters = 1u << 2, // a file the user's group may write too
    AnyWriters = 1u << 3,   // a file any user may write
    OtherNames = 1u << 4,   // a regular file that has more names (hard links)
    AnotherOwner = 1u << 5, // a file of another user's
};

class Allowed {
public:
    constexpr Allowed() = default;
    constexpr Allowed(std::initializer_list<Allow> allows) {
        for (const Allow a : allows)
            m_bits |= unsigned(a);
    }
    constexpr bool has(Allow a) const { return (m_bits & unsigned(a)) != 0; }

private:
    unsigned m_bits = 0;
};

// A regular file of anyone's, whoever may write it: only its kind is asked
// (log.txt, another process's lock file).
inline constexpr Allowed kAnyRegularFile{Allow::AnotherOwner, Allow::GroupWriters,
                                         Allow::AnyWriters, Allow::OtherNames};

enum class Refusal {
    None,
    Missing,           // nothing at the name, or a folder on its way missing (Read)
    SymbolicLink,      // a link at the name, which is not followed
    FifoWithoutReader, // an allowed FIFO that nobody reads (Append)
    NotRegular,        // a folder, a socket, or a FIFO or device not allowed
    AnotherOwner,      // status.st_uid is not the user's (for a device: nor root's)
    GroupWriters,      // the user's group may write it
    AnyWriters,        // any user may write it
    OtherNames,        // status.st_nlink names
    Failed,            // the system refused: `error`
};

struct Refused {
    Refusal refusal = Refusal::None;
    int error = 0;         // errno where the system said no (Missing, Failed, ...)
    struct stat status {}; // what lies at the name, where it was seen
};

// A descriptor with one owner, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release();

private:
    int m_fd = -1;
};

struct Opened {
    Descriptor fd; // open when nothing was refused
    Refused why;
    bool ok() const { return why.refusal == Refusal::None; }
};

Opened openOwn(const char* path, Access access, Allowed allowed = {});

// Why `status` (of an open file, or lstat's of a name) is not one `allowed`
// takes; None when it is.
Refusal judge(const struct stat& status, Allowed allowed);

// The same judgement of whatever lies at `path` now, without opening it, for
// a caller that replaces the name rather than writes through it: None when
// nothing does.
Refused judgeName(const char* path, Allowed allowed);

} // namespace files
