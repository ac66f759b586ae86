// Opening a file someone named: each kind of thing that may lie at the name,
// read, appended to or judged by its name, against what the caller allows;
// a refused file is left as it was, and nothing is made where a link points.
#include "files/OwnFile.h"
#include "tests/support/PlantedPath.h"
#include "tests/support/Skips.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using files::Access;
using files::Allow;
using files::Allowed;
using files::Refusal;

// Lets Allowed be the type of a test column. The enums in the rows travel as int instead and are
// cast back in the test.
Q_DECLARE_METATYPE(files::Allowed)

namespace {

// Appended to or read through the descriptor, or the name judged only.
enum class How { Read, Append, Name };

// A file that cannot be opened gives the same empty result as an empty one. Links are followed, so
// callers that care about a link itself use lstat.
QByteArray contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestOwnFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whatLiesAtTheName_data();
    void whatLiesAtTheName();
    void descriptorHasOneOwner();
};

// Each row names what is planted, how it is used, what the caller allows and the refusal expected.
// Where several things could be refused, the row also fixes which one is reported.
void TestOwnFile::whatLiesAtTheName_data() {
    QTest::addColumn<int>("atPath");
    QTest::addColumn<int>("how");
    QTest::addColumn<Allowed>("allowed");
    QTest::addColumn<int>("refusal");
    // Does the casts to int in one place. Streaming an enum straight into an int column would not
    // match the column's type.
    const auto row = [](const char* name, AtPath at, How how, Allowed allowed, Refusal refusal) {
        QTest::newRow(name) << int(at) << int(how) << allowed << int(refusal);
    };
    const Allowed none;
    const Allowed everything{Allow::Fifo,       Allow::RootsDevice, Allow::GroupWriters,
                             Allow::AnyWriters, Allow::OtherNames,  Allow::AnotherOwner};
    row("a missing file is created to append to", AtPath::Nothing, How::Append, none,
        Refusal::None);
    row("a missing file is missing to a reader", AtPath::Nothing, How::Read, none,
        Refusal::Missing);
    // The same missing file is Missing to a reader but None here, as one who replaces a file needs
    // no old one.
    row("a missing name is no fault to one that replaces it", AtPath::Nothing, How::Name, none,
        Refusal::None);
    // Appending creates the file itself, not the folder above it.
    row("a missing folder is missing", AtPath::MissingFolder, How::Append, none, Refusal::Missing);
    row("the user's own file is read", AtPath::OwnFile, How::Read, none, Refusal::None);
    row("the user's own file is appended to", AtPath::OwnFile, How::Append, none, Refusal::None);
    row("a file the group may write is refused", AtPath::OwnFileGroupWritable, How::Read, none,
        Refusal::GroupWriters);
    row("a file the group may write is taken where allowed", AtPath::OwnFileGroupWritable,
        How::Append, {Allow::GroupWriters}, Refusal::None);
    // Leave for the group does not stretch to everybody: a file open to all needs AnyWriters as
    // well.
    row("a file any user may write is refused", AtPath::WorldWritableFile, How::Append,
        {Allow::GroupWriters}, Refusal::AnyWriters);
    row("a file any user may write is taken where allowed", AtPath::WorldWritableFile, How::Read,
        {Allow::GroupWriters, Allow::AnyWriters}, Refusal::None);
    row("a file with a second name is refused", AtPath::HardLinkedFile, How::Append, none,
        Refusal::OtherNames);
    row("a file with a second name is taken where allowed", AtPath::HardLinkedFile, How::Read,
        {Allow::OtherNames}, Refusal::None);
    row("a link to the user's own file is not read through", AtPath::SymlinkToOwnFile, How::Read,
        none, Refusal::SymbolicLink);
    row("a link to the user's own file is not written through", AtPath::SymlinkToOwnFile,
        How::Append, none, Refusal::SymbolicLink);
    row("a link is not replaced", AtPath::SymlinkToOwnFile, How::Name, everything,
        Refusal::SymbolicLink);
    row("a dangling link creates nothing where it points", AtPath::DanglingSymlink, How::Append,
        none, Refusal::SymbolicLink);
    row("whatever else is allowed, a link is refused", AtPath::SymlinkToOwnFile, How::Append,
        everything, Refusal::SymbolicLink);
    row("another user's link in a shared folder is refused", AtPath::OtherUsersSymlinkToRootsFile,
        How::Append, everything, Refusal::SymbolicLink);
    row("a folder is not read", AtPath::Folder, How::Read, everything, Refusal::NotRegular);
    row("a folder is not appended to", AtPath::Folder, How::Append, everything,
        Refusal::NotRegular);
    row("a folder is not replaced", AtPath::Folder, How::Name, none, Refusal::NotRegular);
    // A plain open of a FIFO waits until the other end is opened. Here nobody ever opens it, so a
    // blocking open would hang the test instead of failing it.
    row("a FIFO is refused to a reader without blocking", AtPath::FifoWithoutReader, How::Read,
        none, Refusal::NotRegular);
    row("a FIFO nobody reads is refused without blocking", AtPath::FifoWithoutReader, How::Append,
        none, Refusal::NotRegular);
    // Allowing FIFOs changes the reason from NotRegular to FifoWithoutReader, so the caller can
    // tell a wrong kind of file from a reader that is not there.
    row("an allowed FIFO nobody reads is refused for that", AtPath::FifoWithoutReader, How::Append,
        {Allow::Fifo}, Refusal::FifoWithoutReader);
    row("an allowed FIFO someone reads is written to", AtPath::FifoWithReader, How::Append,
        {Allow::Fifo}, Refusal::None);
    row("another user's FIFO is refused", AtPath::OtherUsersFifo, How::Append, {Allow::Fifo},
        Refusal::AnotherOwner);
    row("a socket is refused", AtPath::Socket, How::Append, everything, Refusal::NotRegular);
    row("/dev/null is refused", AtPath::DevNull, How::Append, none, Refusal::NotRegular);
    row("/dev/null is written to where devices are allowed", AtPath::DevNull, How::Append,
        {Allow::RootsDevice}, Refusal::None);
    // RootsDevice admits a device by its owner too: the kind is accepted here, and the owner is
    // what gets it refused.
    row("another user's device is refused", AtPath::OtherUsersDevice, How::Append,
        {Allow::RootsDevice}, Refusal::AnotherOwner);
    row("another user's file is refused", AtPath::OtherUsersFile, How::Append, none,
        Refusal::AnotherOwner);
    // Leave for other writers says nothing about the owner, which has a flag of its own, as the
    // next row shows.
    row("another user's file is not replaced", AtPath::OtherUsersFile, How::Name,
        {Allow::GroupWriters, Allow::AnyWriters}, Refusal::AnotherOwner);
    row("another user's file is taken where allowed", AtPath::OtherUsersFile, How::Read,
        {Allow::AnotherOwner}, Refusal::None);
}

void TestOwnFile::whatLiesAtTheName() {
    QFETCH(int, atPath);
    QFETCH(int, how);
    QFETCH(Allowed, allowed);
    QFETCH(int, refusal);
    const auto at = AtPath(atPath);
    // Giving a file to another user takes root, so these rows cannot be set up by an ordinary one.
    if (needsRoot(at) && ::geteuid() != 0)
        SKIP_OR_FAIL("only root can make another user's file here");
    QTemporaryDir dir;
    // Fixed before anything is planted or opened, so that the mode of a newly created file can be
    // foretold: 0666 without the bits of 022 is 0644, whatever the caller's umask was.
    const mode_t umaskWas = ::umask(022);
    const PlantedPath planted(at, dir.path());
    QVERIFY2(planted.made(), "the path could not be made ready");
    const std::string& path = planted.path();
    const QByteArray kept = PlantedPath::kText;

    Refusal got = Refusal::None;
    if (How(how) == How::Name) {
        // Judging a name yields a verdict and no descriptor, so there is nothing to read or write
        // in this branch.
        got = files::judgeName(path.c_str(), allowed).refusal;
    } else {
        files::Opened opened = files::openOwn(
            path.c_str(), How(how) == How::Read ? Access::Read : Access::Append, allowed);
        got = opened.why.refusal;
        // The descriptor and the verdict must agree: a refusal leaves no open descriptor behind,
        // and a success always brings one.
        QCOMPARE(opened.fd.get() >= 0, opened.ok());
        // The write goes through the descriptor returned, not through the path. It must also
        // succeed for the FIFO with a reader and for /dev/null.
        if (opened.ok() && How(how) == How::Append)
            QCOMPARE(::write(opened.fd.get(), "x\n", 2), ssize_t(2));
        if (opened.ok() && How(how) == How::Read) {
            char first = 0;
            // One byte is enough to show that the descriptor can be read and stands at the start
            // of the planted text.
            QCOMPARE(::read(opened.fd.get(), &first, 1), ssize_t(1));
            QCOMPARE(first, kept.front());
        }
    }
    ::umask(umaskWas);
    QCOMPARE(int(got), refusal);

    // What is left: a file made as the umask says, a refused file as it was,
    // nothing made behind a link.
    const bool appended = Refusal(refusal) == Refusal::None && How(how) == How::Append;
    struct stat st {};
    // Without a default the compiler can warn when a new AtPath value is not handled here.
    switch (at) {
    case AtPath::Nothing:
        // The file may exist only after a successful append. Neither the reader, who got Missing,
        // nor the judged name may have created it. lstat looks at the name itself and follows no
        // link.
        QCOMPARE(::lstat(path.c_str(), &st) == 0, appended);
        if (appended) {
            QCOMPARE(st.st_mode & 0777, mode_t(0644)); // 0666 less the umask
            QCOMPARE(contents(path), QByteArray("x\n"));
        }
        break;
    case AtPath::OwnFile:
    case AtPath::OwnFileGroupWritable:
    case AtPath::WorldWritableFile:
    case AtPath::OtherUsersFile:
        // Checks the old text as well as the new: an open that truncated the file, or a write at
        // its start, would not leave the planted text followed by "x\n".
        QCOMPARE(contents(path), appended ? kept + "x\n" : kept);
        break;
    case AtPath::HardLinkedFile:
    case AtPath::SymlinkToOwnFile:
    case AtPath::OtherUsersSymlinkToRootsFile:
        // Looks at the file behind the other name. A write through a hard link or a followed
        // symbolic link would show up there. In the rows above these are refused or only read, so
        // the text must be unchanged.
        QCOMPARE(contents(planted.target()), appended ? kept + "x\n" : kept);
        break;
    case AtPath::DanglingSymlink:
        // Opening to create through a dangling link would make the file it points to, so that file
        // must still be absent.
        QVERIFY(::lstat(planted.target().c_str(), &st) != 0);
        break;
    case AtPath::MissingFolder:
    case AtPath::Folder:
    case AtPath::FifoWithReader:
    case AtPath::FifoWithoutReader:
    case AtPath::OtherUsersFifo:
    case AtPath::Socket:
    case AtPath::DevNull:
    case AtPath::OtherUsersDevice:
        // These have no stored text to compare; the refusal and the result of the write above are
        // the whole check.
        break;
    }
}

void TestOwnFile::descriptorHasOneOwner() {
    // Moved, the descriptor is closed once, by its last owner.
    files::Descriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int fd = first.get();
    // Without a real descriptor the last check would prove nothing, as fcntl also answers -1 for a
    // descriptor of -1.
    QVERIFY(fd >= 0);
    files::Descriptor second(std::move(first));
    // The source gives up the number when it is moved from; if it kept it, both objects would
    // close the same descriptor.
    QCOMPARE(first.get(), -1);
    QCOMPARE(second.get(), fd);
    files::Descriptor third;
    third = std::move(second);
    // Two moves on, the descriptor must still be open: F_GETFD fails on a closed one.
    QVERIFY(::fcntl(fd, F_GETFD) >= 0);
    // Assigning an empty Descriptor makes third close what it held. Nothing is opened before the
    // next check, so the number cannot have been given out again and the failure means it is
    // closed.
    third = files::Descriptor();
    QCOMPARE(::fcntl(fd, F_GETFD), -1);
}

QTEST_GUILESS_MAIN(TestOwnFile)
#include "test_own_file.moc"
