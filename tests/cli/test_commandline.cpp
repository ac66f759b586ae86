// The console's command line as a plain function: what exits, with which
// status and texts, and what goes on to the window.
#include "cli/CommandLine.h"

#include <QtTest>

// Runs cli::parse and cli::languageOf over argument lists and checks what they return, with no
// process started and no window opened. Qt Test calls each slot once per row of the matching _data
// function, so a new case is a new row. The outcome rows fix the exit flag, the status and both
// texts; the language rows hold the two functions to the same answer; the last slots read the help
// text itself.
class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void optionsReadBack();
    void languageAskedFor_data();
    void languageAskedFor();
    void helpNamesEveryOption();
    void helpFitsATerminal();
};

// Rows leave out the program name, which outcomes() puts in front. The rows keep one pattern: what
// goes on to the window or the port report has status 0 and no text, help and version write to
// standard output alone, and usage errors give 2 and write to standard error alone.
void TestCommandLine::outcomes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("exits");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a text the standard output holds; empty: none at all
    QTest::addColumn<QString>("err"); // a text the standard error holds; empty: none at all

    QTest::newRow("no option opens the window") << QStringList{} << false << 0 << ""
                                                << "";
    QTest::newRow("--help prints the usage")
        << QStringList{"--help"} << true << 0 << "Использование: cnc-console"
        << "";
    QTest::newRow("-h is --help") << QStringList{"-h"} << true << 0 << "--list-ports"
                                  << "";
    // CNC_VERSION is joined to the literals at compile time, so the whole line up to its newline
    // has to match.
    QTest::newRow("--version prints name and version")
        << QStringList{"--version"} << true << 0 << "cnc-console " CNC_VERSION "\n"
        << "";
    QTest::newRow("-v names the licence") << QStringList{"-v"} << true << 0 << "GPL-3.0-or-later"
                                          << "";
    QTest::newRow("--list-ports goes on to the port report")
        << QStringList{"--list-ports"} << false << 0 << ""
        << "";
    QTest::newRow("an unknown long option is a usage error")
        << QStringList{"--frobnicate"} << true << 2 << ""
        << "«--frobnicate»";
    QTest::newRow("an unknown short option is a usage error")
        << QStringList{"-x"} << true << 2 << ""
        << "«-x»";
    QTest::newRow("the usage error points to --help")
        << QStringList{"--frobnicate"} << true << 2 << ""
        << "cnc-console --help";
    // --help comes first here and still loses, so the whole list has to be checked before help is
    // answered.
    QTest::newRow("an unknown option wins over --help")
        << QStringList{"--help", "--frobnicate"} << true << 2 << ""
        << "«--frobnicate»";
    QTest::newRow("a stray argument is a usage error")
        << QStringList{"file.gcode"} << true << 2 << ""
        << "«file.gcode»";
    QTest::newRow("Qt's -platform passes to Qt")
        << QStringList{"-platform", "offscreen"} << false << 0 << ""
        << "";
    // Covers the two other shapes of a Qt option: a value joined by = and no value at all.
    QTest::newRow("Qt's -style= passes to Qt")
        << QStringList{"-style=fusion", "-reverse"} << false << 0 << ""
        << "";
    QTest::newRow("--language en goes on to the window")
        << QStringList{"--language", "en"} << false << 0 << ""
        << "";
    QTest::newRow("--language ru goes on to the window")
        << QStringList{"--language=ru"} << false << 0 << ""
        << "";
    QTest::newRow("a language the console does not speak is a usage error")
        << QStringList{"--language", "de"} << true << 2 << ""
        << "«de»; можно: ru, en";
    QTest::newRow("a language by its locale name is a usage error")
        << QStringList{"--language", "en_US.UTF-8"} << true << 2 << ""
        << "«en_US.UTF-8»";
    // Also shows that case counts: "en" is taken, "EN" is not.
    QTest::newRow("a wrong language wins over --help")
        << QStringList{"--help", "--language", "EN"} << true << 2 << ""
        << "«EN»";
    QTest::newRow("--language without its value is a usage error")
        << QStringList{"--language"} << true << 2 << ""
        << "language";
    QTest::newRow("Qt's -platform without its value is a usage error")
        << QStringList{"-platform"} << true << 2 << ""
        << "platform";
}

void TestCommandLine::outcomes() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, exits);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // parse() expects the program first, as in argv. With a full path here, the --help row still
    // wants the bare name right after "Использование: ".
    arguments.prepend(QStringLiteral("/usr/bin/cnc-console"));
    const cli::CommandLine line = cli::parse(arguments);
    QCOMPARE(line.exits, exits);
    QCOMPARE(line.status, status);
    // Every string contains the empty string, so contains() would pass on any output; an empty
    // expectation needs its own check that nothing was written.
    if (out.isEmpty())
        QVERIFY2(line.out.isEmpty(), qPrintable(line.out));
    else
        QVERIFY2(line.out.contains(out), qPrintable(line.out));
    if (err.isEmpty())
        QVERIFY2(line.err.isEmpty(), qPrintable(line.err));
    else
        QVERIFY2(line.err.contains(err), qPrintable(line.err));
}

// One dash before a long name must be read as the long option, not as a run of single letters such
// as -l, -i, -s.
void TestCommandLine::optionsReadBack() {
    const cli::CommandLine line =
        cli::parse({QStringLiteral("cnc-console"), QStringLiteral("-list-ports")});
    QVERIFY(line.isSet(QStringLiteral("list-ports")));
    QVERIFY(line.value(QStringLiteral("list-ports")).isEmpty());
    QVERIFY(!line.isSet(QStringLiteral("help")));
    // Qt's options are Qt's: the console does not see them.
    const cli::CommandLine qt = cli::parse(
        {QStringLiteral("cnc-console"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(!qt.isSet(QStringLiteral("platform")));
}

void TestCommandLine::languageAskedFor_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Language>("language");
    QTest::newRow("none: Russian, whatever the locale") << QStringList{} << Language::Russian;
    QTest::newRow("en") << QStringList{"--language", "en"} << Language::English;
    QTest::newRow("en after =") << QStringList{"--language=en"} << Language::English;
    QTest::newRow("en with one dash") << QStringList{"-language", "en"} << Language::English;
    QTest::newRow("ru") << QStringList{"--language", "ru"} << Language::Russian;
    // A repeated option is no error: en followed by ru gives Russian.
    QTest::newRow("the last one given")
        << QStringList{"--language", "en", "--language", "ru"} << Language::Russian;
    // parse() refuses "de" with status 2 but must still report a language, since the refusal has
    // to be worded in one.
    QTest::newRow("one it does not speak: its error in Russian")
        << QStringList{"--language", "de"} << Language::Russian;
    // The unknown option stands before --language, so the search for the language may not stop at
    // the first error.
    QTest::newRow("en beside an unknown option: that error in English")
        << QStringList{"--frobnicate", "--language", "en"} << Language::English;
    QTest::newRow("en with --help: the help in English")
        << QStringList{"--help", "--language", "en"} << Language::English;
}

// The language is read first, to install its catalogue before any text is
// made; parse() then tells the same.
void TestCommandLine::languageAskedFor() {
    QFETCH(QStringList, arguments);
    QFETCH(Language, language);
    arguments.prepend(QStringLiteral("cnc-console"));
    // languageOf() gets the very list parse() gets, program name included. If the two disagreed,
    // the catalogue installed would not fit the language reported afterwards.
    QCOMPARE(cli::languageOf(arguments), language);
    QCOMPARE(cli::parse(arguments).language, language);
}

void TestCommandLine::helpNamesEveryOption() {
    const QString help = cli::parse({QStringLiteral("cnc-console"), QStringLiteral("--help")}).out;
    // The placeholder after --language is Cyrillic, hence fromUtf8; the raw literal serves again
    // as the failure message.
    for (const char* option : {"-h, --help", "-v, --version", "--list-ports", "--language <язык>"})
        QVERIFY2(help.contains(QString::fromUtf8(option)), option);
    QVERIFY(!help.contains(QLatin1String("--platform"))); // Qt's own stay out of the list
}

void TestCommandLine::helpFitsATerminal() {
    const QString help = cli::parse({QStringLiteral("cnc-console"), QStringLiteral("--help")}).out;
    // size() counts UTF-16 units, so a Cyrillic letter counts as one column here, where its UTF-8
    // form would count as two bytes.
    for (const QString& line : help.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 79, qPrintable(line));
    // A wrapped description goes on under its column, not under the option.
    QVERIFY(help.contains(QRegularExpression(QStringLiteral("\n {30,}\\S"))));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
