// The profile through the window and the real program: every kept value goes
// into its control and comes back out unchanged; the program reads the file
// at start and writes it at the end (owner-only, nothing else left in the
// folder); a file it cannot take whole ends the start with exit status 2, the
// line and the reason, and stays as it was; without --profile the program
// reads and writes no file at all.
#include "app/ProfileFields.h"
#include "app/TForm1.h"
#include "cli/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

// A value other than the layout's for every field.
profile::Values otherValues() {
    // Values are keyed by profile::path(f), such as "port/name", the same form the tests use to
    // look them up.
    profile::Values v;
    for (const profile::Field& f : profilefields::schema()) {
        QString value;
        switch (f.kind) {
        case profile::Kind::Choice:
            // Integer division keeps the index inside any non-empty list: 6 choices give index 2,
            // and 1 or 2 choices give index 0.
            value = f.choices.at(f.choices.size() / 3);
            break;
        case profile::Kind::Number:
            value = QString::number(f.maximum);
            break;
        case profile::Kind::Flag:
            value = QStringLiteral("true");
            break;
        case profile::Kind::Text:
            // Drops the first four characters of the key, so Edit17 gives "17.5". The text differs
            // from box to box, so two boxes swapped on the way in or out would show.
            value = QStringLiteral("%1.5").arg(f.key.mid(4));
            break;
        }
        v.insert(profile::path(f), value);
    }
    return v;
}

// Writes the file and then sets its exact mode. False means that the open, a full write or the
// chmod failed, so callers wrap it in QVERIFY.
bool put(const QString& path, const QByteArray& bytes, mode_t mode = 0600) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // The mode of a newly created file is cut by the umask (0664 would become 0644 under 022), so
    // it is set explicitly afterwards.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file that cannot be opened gives the same empty array as an empty file, so compare only
// against text that is not empty.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    // The mask drops the file type bits: 0100600 becomes 0600. A failed stat gives 0, which cannot
    // pass for the 0600 the tests expect.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file and folder under `root`, relative to it.
QStringList tree(const QString& root) {
    QStringList found;
    // Hidden and System entries count too, so a leftover dot file or a dangling link is also
    // found.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting lets two listings be compared directly.
    found.sort();
    return found;
}

} // namespace

// The first test works on forms inside this process. The others start the real program through
// run() and judge it by its exit status, its standard error and what is on disk afterwards.
class TestProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyValueGoesInAndComesOut();
    void programReadsAtStartAndWritesAtTheEnd();
    void aMissingFileIsMadeAtTheEnd();
    void aFileNotTakenWholeEndsTheStart_data();
    void aFileNotTakenWholeEndsTheStart();
    void withoutTheOptionNoFileIsTouched();

private:
    // The program in a home of its own; ended as logout ends it.
    struct Run {
        // Stays -1 unless the program ended normally in time, so a crash or a hang matches neither
        // of the expected statuses, 0 and 2.
        int status = -1;
        QByteArray err;
        bool started = false;
    };
    // With endIt the program gets 2.5 s to run before SIGTERM; without it, the program has to end
    // by itself.
    Run run(const QStringList& arguments, bool endIt) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, configuration and runtime folders all lie under m_home, so files the program puts
        // there show up in tree(m_home.path()) and the user's own settings stay out of the test.
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_home.path());
        p.start(QStringLiteral(CNC_CONSOLE), arguments);
        Run r;
        r.started = p.waitForStarted(10000);
        if (endIt && !p.waitForFinished(2500)) {
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        // waitForFinished also returns false for a process that has already ended. A run with
        // endIt that stopped before the signal therefore keeps status -1 and fails the checks for
        // 0.
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        // An exit code means something only after a normal exit. A program killed outright by
        // SIGTERM gives -1, so status 0 shows that it handled the signal and closed in order.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = p.readAllStandardError();
        return r;
    }

    // Shared by all runs of this class, so what one run leaves here is still present in the next.
    QTemporaryDir m_home;
};

void TestProfile::initTestCase() {
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath("run"));
    // The XDG rules want the runtime folder open to its owner only. The "config" folder is not
    // made, so its creation by the program would be noticed.
    QVERIFY(::chmod(QFile::encodeName(m_home.filePath("run")).constData(), 0700) == 0);
}

void TestProfile::everyValueGoesInAndComesOut() {
    const profile::Values values = otherValues();
    TForm1 form;
    // Read before anything is applied; it is the baseline for the partial profile below as well.
    const profile::Values layout = form.profileValues();
    QCOMPARE(layout.keys(), values.keys()); // every field of the schema, and no other
    QCOMPARE(layout.value("port/name"), QStringLiteral("COM4"));
    QCOMPARE(layout.value("boxes/Edit1"), QStringLiteral("1"));
    form.applyProfile(values);
    QCOMPARE(form.profileValues(), values);
    QCOMPARE(form.findChild<QComboBox*>("ComboBox1")->currentText(), values.value("port/name"));
    // The box may show digits in groups while the profile keeps them plain: "1,004" has to compare
    // equal to "1004".
    QCOMPARE(form.findChild<QLineEdit*>("Edit6")->text().remove(QLatin1Char(',')),
             values.value("relay/server"));
    QCOMPARE(form.findChild<QLineEdit*>("Edit11")->text(), values.value("boxes/Edit11"));
    QCOMPARE(form.findChild<QCheckBox*>("CheckBox2")->isChecked(), true);
    // Applying a part changes that part only.
    TForm1 other;
    other.applyProfile({{"boxes/Edit17", "0.25"}});
    profile::Values expected = layout;
    expected.insert("boxes/Edit17", "0.25");
    QCOMPARE(other.profileValues(), expected);
}

void TestProfile::programReadsAtStartAndWritesAtTheEnd() {
    QTemporaryDir dir;
    const QString path = dir.filePath("mill.ini");
    profile::Values kept{{"port/name", "COM7"},        {"port/baud", "115200"},
                         {"port/dtr", "true"},         {"relay/server", "1004"},
                         {"selectors/TrackBar1", "5"}, {"boxes/Edit17", "0.5"},
                         {"boxes/Edit42", "215"}};
    // Starts at 0644, readable by others, so the 0600 found at the end must come from the
    // program's own write. Only a file that others may write is refused, as the 0664 case below
    // shows.
    QVERIFY(put(path, profile::format(kept, profilefields::schema()), 0644));
    const Run r = run({"--profile", path}, true);
    QVERIFY(r.started);
    QCOMPARE(r.status, 0);
    const profile::Read back = profile::read(path, profilefields::schema());
    QVERIFY2(back.ok, qPrintable(back.reason));
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        QCOMPARE(back.values.value(it.key()), it.value());
    // Seven keys went in, but the file written at the end holds the whole schema.
    QCOMPARE(back.values.size(), qsizetype(profilefields::schema().size()));
    QCOMPARE(back.values.value("boxes/Edit2"), QStringLiteral("0")); // the layout's, as before
    // The x step box shows what its track bar, moved by the file, put there.
    QCOMPARE(back.values.value("boxes/Edit1"), QStringLiteral("25"));
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(tree(dir.path()), QStringList{"mill.ini"});
}

void TestProfile::aMissingFileIsMadeAtTheEnd() {
    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    const Run r = run({"--profile", path}, true);
    QCOMPARE(r.status, 0);
    const profile::Read back = profile::read(path, profilefields::schema());
    // Both flags are checked so that a file that was never written cannot pass.
    QVERIFY2(back.ok && !back.missing, qPrintable(back.reason));
    TForm1 form;
    QCOMPARE(back.values, form.profileValues()); // the layout's values
    QCOMPARE(modeOf(path), mode_t(0600));
}

void TestProfile::aFileNotTakenWholeEndsTheStart_data() {
    // How the test sets up the path: "file" is a plain 0600 file, "group" the same with 0664,
    // "link" a symbolic link to a good file, and "nofolder" a path whose parent folder is absent.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("said"); // parts of the message on standard error
    // Lines are counted from 1 and include section headers: [port] is 1, name is 2, colour is 3.
    QTest::newRow("an unknown key, on its line")
        << "file" << QByteArray("[port]\nname=COM5\ncolour=red\n")
        << QStringList{"строка 3", "colour"};
    QTest::newRow("a value out of its range, after good lines")
        << "file" << QByteArray("[port]\nname=COM5\n[selectors]\nTrackBar1=13\n")
        << QStringList{"строка 4", "13"};
    QTest::newRow("a speed not in the list")
        << "file" << QByteArray("[port]\nbaud=12345\n") << QStringList{"строка 2", "12345"};
    QTest::newRow("a command line's text is not kept")
        << "file" << QByteArray("[boxes]\nEdit10=G1\n") << QStringList{"строка 2", "Edit10"};
    // The text is valid here and in the link case, so only the mode or the link can be the cause
    // of the refusal.
    QTest::newRow("a file others may write")
        << "group" << QByteArray("[port]\nname=COM5\n") << QStringList{"chmod"};
    QTest::newRow("a symbolic link")
        << "link" << QByteArray("[port]\nname=COM5\n") << QStringList{"ссылка"};
    QTest::newRow("a folder that does not exist")
        << "nofolder" << QByteArray() << QStringList{"nowhere"};
}

void TestProfile::aFileNotTakenWholeEndsTheStart() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    QString path = dir.filePath("mill.ini");
    if (kind == "link") {
        QVERIFY(put(dir.filePath("elsewhere"), text));
        QVERIFY(QFile::link(dir.filePath("elsewhere"), path));
    } else if (kind == "nofolder") {
        path = dir.filePath("nowhere/mill.ini");
    } else {
        QVERIFY(put(path, text, kind == "group" ? 0664 : 0600));
    }
    // Taken after the set-up, so the later comparison shows only what the program added or
    // removed, including a "nowhere" folder made on the way.
    const QStringList before = tree(dir.path());
    const Run r = run({"--profile", path}, false); // it ends by itself
    QCOMPARE(r.status, 2);
    // The message is Cyrillic text in the locale's encoding, so it is decoded before the search.
    const QString err = QString::fromLocal8Bit(r.err);
    QVERIFY2(err.contains(path), qPrintable(err));
    for (const QString& part : said)
        QVERIFY2(err.contains(part), qPrintable(err));
    QCOMPARE(tree(dir.path()), before);
    // The listing compares names only; the bytes are compared here to show that the refused file
    // was not rewritten.
    if (kind == "file" || kind == "group")
        QCOMPARE(contents(path), text);
}

void TestProfile::withoutTheOptionNoFileIsTouched() {
    // Earlier runs may have left files in the shared home, so the listing is compared with the
    // state just before this run, not with an empty folder.
    const QStringList before = tree(m_home.path());
    const Run r = run({}, true);
    QVERIFY(r.started);
    QCOMPARE(r.status, 0);
    QCOMPARE(tree(m_home.path()), before);
}

QTEST_MAIN(TestProfile)
#include "test_profile.moc"
