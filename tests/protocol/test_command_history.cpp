// A command line's history without a window: Up walks from the newest to the
// oldest, Down back to what was being typed; the newest 100 lines are kept;
// empty lines and a repeat of the newest add nothing.
#include "protocol/CommandHistory.h"

#include <QtTest>

class TestCommandHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void upGoesBackAndDownComesForward();
    void keepsTheNewestHundred();
    void emptyAndRepeatedLinesAddNothing();
    void aSentLineStartsBrowsingAfresh();
};

void TestCommandHistory::upGoesBackAndDownComesForward() {
    CommandHistory h;
    QCOMPARE(h.older(QStringLiteral("typed")), std::nullopt); // nothing yet
    QCOMPARE(h.newer(), std::nullopt);
    for (const char* line : {"G1", "g2;0;0", "T200;0"})
        h.add(QString::fromLatin1(line));
    QCOMPARE(h.older(QStringLiteral("half typed")), QStringLiteral("T200;0"));
    QCOMPARE(h.older(QStringLiteral("T200;0")), QStringLiteral("g2;0;0"));
    QCOMPARE(h.older(QStringLiteral("g2;0;0")), QStringLiteral("G1"));
    QCOMPARE(h.older(QStringLiteral("G1")), std::nullopt); // the oldest stays
    QCOMPARE(h.newer(), QStringLiteral("g2;0;0"));
    QCOMPARE(h.newer(), QStringLiteral("T200;0"));
    QCOMPARE(h.newer(), QStringLiteral("half typed")); // the draft, and browsing ends
    QCOMPARE(h.newer(), std::nullopt);
    QCOMPARE(h.older(QString()), QStringLiteral("T200;0"));
}

void TestCommandHistory::keepsTheNewestHundred() {
    CommandHistory h;
    for (int i = 0; i < 250; ++i)
        h.add(QStringLiteral("g%1;0;0").arg(i));
    QCOMPARE(h.size(), CommandHistory::kCapacity);
    QCOMPARE(h.at(0), QStringLiteral("g150;0;0"));
    QCOMPARE(h.at(99), QStringLiteral("g249;0;0"));
    QString shown;
    int steps = 0;
    while (const auto line = h.older(shown)) {
        shown = *line;
        ++steps;
    }
    QCOMPARE(steps, 100);
    QCOMPARE(shown, QStringLiteral("g150;0;0"));
}

void TestCommandHistory::emptyAndRepeatedLinesAddNothing() {
    CommandHistory h;
    h.add(QString());
    QCOMPARE(h.size(), std::size_t(0));
    h.add(QStringLiteral("G1"));
    h.add(QStringLiteral("G1"));
    h.add(QStringLiteral("G2"));
    h.add(QStringLiteral("G1")); // not the newest: kept again
    QCOMPARE(h.size(), std::size_t(3));
    QCOMPARE(h.at(2), QStringLiteral("G1"));
}

void TestCommandHistory::aSentLineStartsBrowsingAfresh() {
    CommandHistory h;
    h.add(QStringLiteral("G1"));
    h.add(QStringLiteral("G2"));
    QCOMPARE(h.older(QString()), QStringLiteral("G2"));
    QCOMPARE(h.older(QStringLiteral("G2")), QStringLiteral("G1"));
    h.add(QStringLiteral("G1;5")); // the recalled line, edited and sent
    QCOMPARE(h.older(QString()), QStringLiteral("G1;5"));
    h.stopBrowsing(); // Esc
    QCOMPARE(h.newer(), std::nullopt);
    QCOMPARE(h.older(QString()), QStringLiteral("G1;5"));
}

QTEST_GUILESS_MAIN(TestCommandHistory)
#include "test_command_history.moc"
