// The lock folder is writable by every user: whatever lies at the lock name or
// at the temporary name, taking the lock never blocks, never follows a link,
// never makes our lock somebody else's file, and says what stands in the way.
#include "serial/DeviceLock.h"
#include "tests/support/Skips.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs serial::DeviceLock against a throwaway folder in which something may already lie in its
// way. The data function describes each case as a closure that puts an object at a path, along
// with the result and owner to expect. The test runs that closure on either the lock name or the
// temporary name, notes what lies there, and then takes the lock. A taken lock is checked as a
// file and released; a refused one must leave the planted object in place. Two further tests check
// how lock names are formed and that release spares a file put in place of ours.
const std::string kDevice = "/dev/pts/7";
// Above the largest pid_max the kernel allows: never a running process.
constexpr int kDeadPid = 4194305;
// Both names the row and is compared with the running row's tag, so the root check cannot drift
// from the row it guards.
constexpr char kStrangersRow[] = "another user's file at the temporary name";

using Plant = std::function<void(const std::string& at)>;

void writeFile(const std::string& at, const QByteArray& bytes, mode_t mode = 0644) {
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// The int's bytes in host order, without text or newline: on a little-endian machine 4194305
// (0x400001) becomes 01 00 40 00.
QByteArray binaryPid(int pid) {
    QByteArray bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

// A file that cannot be opened gives the same empty array as an empty one; either fails a
// comparison with the expected pid text.
QByteArray contents(const std::string& at) {
    QFile file(QString::fromStdString(at));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest columns travel as QVariant, so both types must be declared as metatypes before addColumn
// and QFETCH can use them.
Q_DECLARE_METATYPE(Plant)
Q_DECLARE_METATYPE(serial::DeviceLock::Result)

class TestDeviceLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesFollowTheConvention_data();
    void namesFollowTheConvention();
    void whatLiesAtTheNames_data();
    void whatLiesAtTheNames();
    void releaseLeavesAFileThatIsNotOurs();
};

void TestDeviceLock::namesFollowTheConvention_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("lock");
    QTest::newRow("a USB adapter") << "/dev/ttyUSB0"
                                   << "/run/lock/LCK..ttyUSB0";
    // The /dev/ prefix goes and each remaining slash becomes an underscore, so pts/2 gives pts_2
    // and cannot be confused with a path inside the lock folder.
    QTest::newRow("a pseudo-terminal, its folder joined by _") << "/dev/pts/2"
                                                               << "/run/lock/LCK..pts_2";
    QTest::newRow("a device in a deeper folder") << "/dev/serial/by-id/x"
                                                 << "/run/lock/LCK..serial_by-id_x";
}

void TestDeviceLock::namesFollowTheConvention() {
    QFETCH(QString, device);
    QFETCH(QString, lock);
    QCOMPARE(QString::fromStdString(serial::lockPath(device.toStdString())), lock);
}

void TestDeviceLock::whatLiesAtTheNames_data() {
    using R = serial::DeviceLock::Result;
    QTest::addColumn<bool>("atTemporary"); // else at the lock name
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<R>("result");
    QTest::addColumn<int>("owner");

    const Plant nothing = [](const std::string&) {};
    const Plant fifo = [](const std::string& at) { QCOMPARE(::mkfifo(at.c_str(), 0666), 0); };
    const Plant symlink = [](const std::string& at) {
        // The target exists, so a link that was followed would lead to a regular file instead of
        // failing as dangling.
        QCOMPARE(::symlink("/etc/passwd", at.c_str()), 0);
    };
    const Plant directory = [](const std::string& at) { QCOMPARE(::mkdir(at.c_str(), 0755), 0); };
    const auto ascii = [](int pid) {
        return Plant([pid](const std::string& at) {
            // Ten columns and a newline, 11 bytes in all: pid 1234 is written as six spaces, 1234
            // and the LF.
            writeFile(at, QByteArray::number(pid).rightJustified(10, ' ') + "\n");
        });
    };
    const auto binary = [](int pid) {
        return Plant([pid](const std::string& at) { writeFile(at, binaryPid(pid)); });
    };
    // The parent serves as the live holder: it is another process than ours, and its pid is known
    // without starting one.
    const int parent = int(::getppid());

    QTest::newRow("nothing: the lock is ours") << false << nothing << R::Taken << 0;
    QTest::newRow("a running process's ASCII lock")
        << false << ascii(parent) << R::Locked << parent;
    QTest::newRow("a running process's old binary lock")
        << false << binary(parent) << R::Locked << parent;
    QTest::newRow("a stale ASCII lock is taken over") << false << ascii(kDeadPid) << R::Taken << 0;
    QTest::newRow("a stale binary lock is taken over")
        << false << binary(kDeadPid) << R::Taken << 0;
    QTest::newRow("a FIFO at the lock name") << false << fifo << R::Unsafe << 0;
    QTest::newRow("a symbolic link at the lock name") << false << symlink << R::Unsafe << 0;
    QTest::newRow("a directory at the lock name") << false << directory << R::Unsafe << 0;
    // From here on the lock name itself is free, so a refusal can come only from what lies at the
    // temporary name.
    QTest::newRow("a FIFO at the temporary name") << true << fifo << R::Unsafe << 0;
    QTest::newRow("a symbolic link at the temporary name") << true << symlink << R::Unsafe << 0;
    QTest::newRow("a directory at the temporary name") << true << directory << R::Unsafe << 0;
    // Only root can leave a file that another user owns; an ordinary user's run
    // skips this row, and says so.
    const Plant strangers = [](const std::string& at) {
        writeFile(at, "         1\n", 0666);
        // This row runs only as root, whose files belong to uid 0, so the new owner differs from
        // the process taking the lock.
        QCOMPARE(::chown(at.c_str(), 65534, 65534), 0);
    };
    QTest::newRow(kStrangersRow) << true << strangers << R::Unsafe << 0;
    // A plain file of our own whose text is no pid: it must not stop the lock, and the test later
    // checks that the temporary name is gone.
    const Plant ours = [](const std::string& at) { writeFile(at, "left by a crash"); };
    QTest::newRow("our own file left at the temporary name") << true << ours << R::Taken << 0;
}

void TestDeviceLock::whatLiesAtTheNames() {
    using R = serial::DeviceLock::Result;
    QFETCH(bool, atTemporary);
    QFETCH(Plant, plant);
    QFETCH(R, result);
    QFETCH(int, owner);
    // Decided before anything is planted, since chown to another user fails without root.
    if (::geteuid() != 0 && qstrcmp(QTest::currentDataTag(), kStrangersRow) == 0)
        SKIP_OR_FAIL("leaving another user's file needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string lock = serial::lockPath(kDevice, folder);
    // Must match the name acquire uses, for example LTMP.1234 for pid 1234; otherwise the plant
    // would lie unnoticed and the refusal rows would come out as Taken.
    const std::string temporary = folder + "/LTMP." + std::to_string(::getpid());
    const std::string planted = atTemporary ? temporary : lock;
    plant(planted);
    struct stat before {};
    // lstat looks at a symbolic link itself, not its target. The result is false for the row that
    // plants nothing, which is why it is checked only on the refusal path.
    const bool wasThere = ::lstat(planted.c_str(), &before) == 0;

    serial::DeviceLock taker(folder);
    QCOMPARE(taker.acquire(kDevice), result); // a FIFO would have hung here
    QCOMPARE(int(taker.owner()), owner);
    struct stat st {};
    if (result == R::Taken) {
        QVERIFY(taker.held());
        QCOMPARE(::lstat(lock.c_str(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        // A count of 2 would mean the file still has another name, such as a temporary one it was
        // linked from.
        QCOMPARE(st.st_nlink, nlink_t(1));
        QCOMPARE(contents(lock), QByteArray::number(::getpid()).rightJustified(10, ' ') + "\n");
        QVERIFY(::lstat(temporary.c_str(), &st) != 0); // nothing left aside
        taker.release();
        QVERIFY(::lstat(lock.c_str(), &st) != 0);
        return;
    }
    QVERIFY(!taker.held());
    // The path reported is that of the obstacle, so for the temporary rows it is the temporary
    // name and not the lock's.
    QCOMPARE(QString::fromStdString(taker.path()), QString::fromStdString(planted));
    // What lay there is left as it was, and no lock of ours came to be.
    QVERIFY(wasThere);
    QCOMPARE(::lstat(planted.c_str(), &st), 0);
    // The same inode shows the object was not removed and made anew; the mode below covers its
    // type and permissions.
    QCOMPARE(st.st_ino, before.st_ino);
    QCOMPARE(st.st_mode, before.st_mode);
    // Checked only here, because in the other rows the planted object itself occupies the lock
    // name.
    if (atTemporary)
        QVERIFY(::lstat(lock.c_str(), &st) != 0);
}

// Our lock replaced meanwhile by another file: ours to remove no more.
void TestDeviceLock::releaseLeavesAFileThatIsNotOurs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string lock = serial::lockPath(kDevice, folder);
    serial::DeviceLock taker(folder);
    QCOMPARE(taker.acquire(kDevice), serial::DeviceLock::Result::Taken);
    // Made while ours still exists, so it is another file, with our id in it.
    const std::string other = folder + "/other";
    writeFile(other, QByteArray::number(::getpid()).rightJustified(10, ' ') + "\n");
    // rename replaces the lock in one step, so the name is never empty. The pid text is the same
    // as in our lock, so reading it cannot tell the two files apart.
    QCOMPARE(::rename(other.c_str(), lock.c_str()), 0);
    taker.release();
    struct stat st {};
    QCOMPARE(::lstat(lock.c_str(), &st), 0);
}

QTEST_GUILESS_MAIN(TestDeviceLock)
#include "test_device_lock.moc"
