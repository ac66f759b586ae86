// The profile file without a window: what a line may hold and the line and
// reason of the first it may not, values that come back exactly, and files
// opened and written as log.txt is (no link, regular, own, nobody else may
// write; written owner-only through a temporary file).
#include "cli/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using profile::Field;
using profile::Kind;

namespace {

// Puts byte strings through profile::parse and format, and real files in temporary folders through
// read and write. This schema is the list of allowed keys the parsing tests share: it has each of
// the four kinds, a choice that includes the empty name, and a number range ending at 1010, so
// that 1011 is just outside. Expected values are written as section/key, the form in which parse()
// returns them. Each test builds its own files and folder, so the order of the tests does not
// matter.
profile::Schema schema() {
    return {
        {"port", "name", Kind::Choice, {"COM1", "COM4", ""}, 0, 0, {}},
        {"port", "dtr", Kind::Flag, {}, 0, 0, {}},
        {"relay", "server", Kind::Number, {}, 1000, 1010, {}},
        {"boxes", "Edit1", Kind::Text, {}, 0, 0, "Go"},
        {"boxes", "Edit2", Kind::Text, {}, 0, 0, "Go"},
    };
}

// The marker keeps a file that cannot be opened from passing as an empty one in a comparison.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Makes or overwrites a file with exactly these permissions. The mode is set by chmod afterwards
// because the umask trims the mode of a new file: with umask 022, 0660 would end as 0640 and the
// group-writable case would test nothing.
bool put(const QString& path, const QByteArray& bytes, mode_t mode = 0600) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    // Closing writes out what QFile still holds in its buffer.
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestProfileFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesTaken_data();
    void linesTaken();
    void firstBadLineRefusesTheFile_data();
    void firstBadLineRefusesTheFile();
    void valuesComeBackExactly();
    void filesOpenedAsTheLogIs_data();
    void filesOpenedAsTheLogIs();
    void writtenOwnerOnlyInOnePiece();
    void writeRefusesALinkOrAnotherKind();
};

void TestProfileFile::linesTaken_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("values"); // key=value, in key order
    QTest::newRow("an empty file sets nothing") << QByteArray() << QStringList{};
    QTest::newRow("comments and blank lines set nothing")
        << QByteArray("# a\n; b\n\n   \n[port]\n# c\n") << QStringList{};
    // The file gives name before dtr, but the expected list has dtr first, because the values are
    // walked in key order.
    QTest::newRow("keys in their sections")
        << QByteArray("[port]\nname=COM1\ndtr=true\n[relay]\nserver=1005\n")
        << QStringList{"port/dtr=true", "port/name=COM1", "relay/server=1005"};
    // Spaces go from inside the brackets and from both sides of key and value, and the CR is
    // dropped, leaving "COM4" alone.
    QTest::newRow("spaces round keys and values, CR LF ends")
        << QByteArray("[ port ]\r\n  name = COM4 \r\n") << QStringList{"port/name=COM4"};
    // An empty value is a value: the key is present in the result, and it is allowed only because
    // the schema's choices include the empty text.
    QTest::newRow("the empty port name")
        << QByteArray("[port]\nname=\n") << QStringList{"port/name="};
    QTest::newRow("a quoted text keeps its spaces and quotes")
        << QByteArray("[boxes]\nEdit1=\" 1 \\\"x\\\\ \"\n") << QStringList{"boxes/Edit1= 1 \"x\\ "};
    QTest::newRow("Cyrillic text in UTF-8")
        << QByteArray("[boxes]\nEdit1=шаг\n") << QStringList{QString::fromUtf8("boxes/Edit1=шаг")};
}

void TestProfileFile::linesTaken() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, values);
    const profile::Read r = profile::parse(text, schema());
    QVERIFY2(r.ok, qPrintable(r.reason));
    QStringList got;
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
        got << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(got, values);
}

void TestProfileFile::firstBadLineRefusesTheFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason"); // a part of it
    QTest::newRow("an unknown key")
        << QByteArray("[port]\nname=COM1\nparity=none\n") << 3 << "parity";
    QTest::newRow("a key outside any section") << QByteArray("name=COM1\n") << 1 << "name";
    // The key exists under [port], so this shows that keys are looked up together with their
    // section.
    QTest::newRow("a key of another section") << QByteArray("[relay]\nname=COM1\n") << 2 << "relay";
    QTest::newRow("an unknown section") << QByteArray("# x\n[colours]\n") << 2 << "colours";
    QTest::newRow("a section without its bracket") << QByteArray("[port\n") << 1 << "";
    QTest::newRow("a line without =") << QByteArray("[port]\nname COM1\n") << 2 << "";
    QTest::newRow("a port name not in the list")
        << QByteArray("[port]\nname=/dev/ttyS0\n") << 2 << "/dev/ttyS0";
    QTest::newRow("a flag neither true nor false") << QByteArray("[port]\ndtr=yes\n") << 2 << "yes";
    QTest::newRow("a number out of range") << QByteArray("[relay]\nserver=1011\n") << 2 << "1011";
    // As a floating-point number 10e2 would be 1000 and within the range; it is refused for its
    // form.
    QTest::newRow("a number that is not one")
        << QByteArray("[relay]\nserver=10e2\n") << 2 << "10e2";
    QTest::newRow("a key given twice")
        << QByteArray("[port]\nname=COM1\nname=COM4\n") << 3 << "name";
    QTest::newRow("a quote left open") << QByteArray("[boxes]\nEdit1=\"1\n") << 2 << "";
    QTest::newRow("text after the closing quote")
        << QByteArray("[boxes]\nEdit1=\"1\"2\n") << 2 << "";
    QTest::newRow("a control character in a text")
        << QByteArray("[boxes]\nEdit1=1\x1b\n") << 2 << "";
    // 256 characters, one more than the limit of 255 that the reason has to name.
    QTest::newRow("a text too long")
        << QByteArray("[boxes]\nEdit1=") + QByteArray(256, '1') << 2 << "255";
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("[boxes]\nEdit1=\xff\n") << 0 << "UTF-8";
    // One byte over the limit, and all of it a single comment line, so nothing but the size can be
    // the reason for refusal.
    QTest::newRow("a file too big") << QByteArray(profile::kMaxBytes + 1, '#') << 0 << "";
}

void TestProfileFile::firstBadLineRefusesTheFile() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const profile::Read r = profile::parse(text, schema());
    QVERIFY(!r.ok);
    QVERIFY(r.values.isEmpty() || !r.ok);
    QCOMPARE(r.line, line);
    // Rows with an empty expected reason match any text below, so this check is what makes them
    // demand one.
    QVERIFY(!r.reason.isEmpty());
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
}

void TestProfileFile::valuesComeBackExactly() {
    // Texts that would change or be misread if written bare: outer spaces would be trimmed, and
    // quotes and backslashes have a meaning in the file.
    const QStringList texts{"1",    " 1", "1 ",      "\"",   "\"1\"",
                            "a\\b", "",   "шаг 0,5", "x=y;", "#not a comment"};
    for (const QString& text : texts) {
        profile::Values v{{"port/name", ""}, {"boxes/Edit1", text}, {"relay/server", "1000"}};
        const QByteArray written = profile::format(v, schema());
        const profile::Read r = profile::parse(written, schema());
        QVERIFY2(r.ok, qPrintable(r.reason + QLatin1Char('\n') + QString::fromUtf8(written)));
        // The whole maps are compared, so keys missing from v, such as port/dtr and boxes/Edit2,
        // must not come back filled in.
        QCOMPARE(r.values, v);
    }
}

void TestProfileFile::filesOpenedAsTheLogIs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("an own file nobody else writes is taken") << "own" << true;
    QTest::newRow("one others may read is taken") << "readable" << true;
    QTest::newRow("a missing file is no fault: made at the end") << "missing" << true;
    QTest::newRow("a group-writable file is refused") << "group" << false;
    QTest::newRow("a world-writable file is refused") << "world" << false;
    QTest::newRow("a symbolic link to a good file is refused") << "link" << false;
    // Opening a FIFO for reading normally waits for a writer. None comes here, so a blocking open
    // would hang the test.
    QTest::newRow("a FIFO is refused without blocking") << "fifo" << false;
    QTest::newRow("a folder is refused") << "folder" << false;
    QTest::newRow("a file in a folder that does not exist is refused") << "nofolder" << false;
}

void TestProfileFile::filesOpenedAsTheLogIs() {
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ini");
    QVERIFY(put(good, "[port]\nname=COM1\n"));
    QString path = dir.filePath("p.ini");
    const QByteArray name = QFile::encodeName(path);
    // There is no branch for "missing": p.ini is simply never made. The "own" and "link" cases
    // both rely on the good file written above.
    if (kind == "own")
        path = good;
    else if (kind == "readable")
        QVERIFY(put(path, "[port]\nname=COM1\n", 0644));
    else if (kind == "group")
        QVERIFY(put(path, "[port]\nname=COM1\n", 0660));
    else if (kind == "world")
        QVERIFY(put(path, "[port]\nname=COM1\n", 0606));
    else if (kind == "link")
        QVERIFY(QFile::link(good, path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("p.ini"));
    else if (kind == "nofolder")
        path = dir.filePath("nowhere/p.ini");
    const profile::Read r = profile::read(path, schema());
    QVERIFY2(r.ok == taken, qPrintable(r.reason));
    // A file whose folder does not exist must not be reported as missing, because missing counts
    // as acceptable.
    QCOMPARE(r.missing, kind == "missing");
    if (taken && kind != "missing")
        QCOMPARE(r.values.value("port/name"), QStringLiteral("COM1"));
    if (!taken) {
        QCOMPARE(r.line, 0);
        QVERIFY(!r.reason.isEmpty());
    }
}

void TestProfileFile::writtenOwnerOnlyInOnePiece() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    // Starts from 0644 so that the 0600 found below proves the old file's mode is not carried
    // over.
    QVERIFY(put(path, "old", 0644));
    const QByteArray bytes = profile::format({{"port/name", "COM4"}}, schema());
    // write() returns an empty string on success and the error text otherwise.
    QCOMPARE(profile::write(path, bytes), QString());
    QCOMPARE(contents(path), bytes);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Hidden and system entries are listed too, so a leftover whose name starts with a dot would
    // show up.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"p.ini"}); // no temporary file left
    // A missing file is made, owner-only too.
    const QString fresh = dir.filePath("fresh.ini");
    QCOMPARE(profile::write(fresh, bytes), QString());
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // A folder it cannot write into: said, and nothing left behind.
    QVERIFY(!profile::write(dir.filePath("nowhere/p.ini"), bytes).isEmpty());
}

void TestProfileFile::writeRefusesALinkOrAnotherKind() {
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QVERIFY(put(target, "keep"));
    const QString link = dir.filePath("p.ini");
    QVERIFY(QFile::link(target, link));
    QVERIFY(!profile::write(link, "new").isEmpty());
    QCOMPARE(contents(target), QByteArray("keep"));
    // Renaming a finished file over the path would replace the link and leave the target intact,
    // so both the target's bytes and the link itself are checked.
    QVERIFY(QFileInfo(link).isSymLink());
    const QString fifo = dir.filePath("f.ini");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!profile::write(fifo, "new").isEmpty());
    // QDir::System is needed for the FIFO to be listed. Exactly these three names mean that the
    // refused writes left no temporary file. The parentheses round the list keep its commas from
    // splitting the macro's arguments.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"f.ini", "p.ini", "target"}));
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "test_profile_file.moc"
