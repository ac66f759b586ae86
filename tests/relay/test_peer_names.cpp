// Watchers' host names: asked once per address, kept, never waited for longer
// than the bound, and at most a few lookups at once. The system's own lookup
// answers for the loopback address; a lookup of the test's stands for a name
// server that is slow or silent.
#include "relay/PeerNames.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QtTest>
#include <optional>

using relay::PeerNames;

class TestPeerNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void systemLookup();
    void askedOnceAndKept();
    void silentNameServer();
    void lateAnswerIsKept();
    void boundedLookups();
    void flushAnswersEveryone();
};

namespace {

// A name server that answers only when the test says so.
struct HeldLookups {
    std::vector<std::pair<QString, std::function<void(const QString&)>>> asked;
    PeerNames::Lookup lookup() {
        return
            [this](const QString& address, QObject*, std::function<void(const QString&)> answer) {
                asked.emplace_back(address, std::move(answer));
            };
    }
};

} // namespace

void TestPeerNames::systemLookup() {
    PeerNames names;
    std::optional<QString> host;
    names.name(QStringLiteral("127.0.0.1"), [&](const QString& h) { host = h; });
    QTRY_VERIFY_WITH_TIMEOUT(host.has_value(), 5000);
    const QString expected = QHostInfo::fromName(QStringLiteral("127.0.0.1")).hostName();
    QCOMPARE(*host, expected == QStringLiteral("127.0.0.1") ? QString() : expected);
}

void TestPeerNames::askedOnceAndKept() {
    PeerNames names;
    HeldLookups server;
    names.setLookup(server.lookup());
    QStringList answers;
    for (int i = 0; i < 3; ++i)
        names.name(QStringLiteral("10.0.0.5"), [&](const QString& h) { answers << h; });
    QCOMPARE(server.asked.size(), size_t(1)); // one lookup for all who wait
    QVERIFY(answers.isEmpty());
    server.asked[0].second(QStringLiteral("bench-5"));
    QCOMPARE(answers, QStringList(3, QStringLiteral("bench-5")));
    // Known now: answered at once, without asking again.
    names.name(QStringLiteral("10.0.0.5"), [&](const QString& h) { answers << h; });
    QCOMPARE(answers.size(), 4);
    QCOMPARE(server.asked.size(), size_t(1));
}

void TestPeerNames::silentNameServer() {
    PeerNames names;
    HeldLookups server;
    names.setLookup(server.lookup());
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> host;
    names.name(QStringLiteral("10.0.0.6"), [&](const QString& h) { host = h; });
    QTRY_VERIFY_WITH_TIMEOUT(host.has_value(), 5000);
    QVERIFY(clock.elapsed() >= PeerNames::kWait.count() * 9 / 10);
    QCOMPARE(*host, QString());
}

void TestPeerNames::lateAnswerIsKept() {
    PeerNames names;
    HeldLookups server;
    names.setLookup(server.lookup());
    std::optional<QString> first;
    names.name(QStringLiteral("10.0.0.7"), [&](const QString& h) { first = h; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 5000);
    QCOMPARE(*first, QString());
    server.asked[0].second(QStringLiteral("slow-7")); // after the bound
    std::optional<QString> second;
    names.name(QStringLiteral("10.0.0.7"), [&](const QString& h) { second = h; });
    QCOMPARE(second, std::optional<QString>(QStringLiteral("slow-7")));
    QCOMPARE(server.asked.size(), size_t(1));
}

void TestPeerNames::boundedLookups() {
    PeerNames names;
    HeldLookups server;
    names.setLookup(server.lookup());
    int answered = 0;
    for (int i = 0; i < PeerNames::kMaxLookups; ++i)
        names.name(QStringLiteral("10.0.1.%1").arg(i), [&](const QString&) { ++answered; });
    QCOMPARE(answered, 0);
    std::optional<QString> beyond;
    names.name(QStringLiteral("10.0.2.1"), [&](const QString& h) { beyond = h; });
    QCOMPARE(beyond, std::optional<QString>(QString())); // at once, unknown
    QCOMPARE(server.asked.size(), size_t(PeerNames::kMaxLookups));
}

void TestPeerNames::flushAnswersEveryone() {
    PeerNames names;
    HeldLookups server;
    names.setLookup(server.lookup());
    QStringList answers;
    names.name(QStringLiteral("10.0.3.1"), [&](const QString& h) { answers << h; });
    names.name(QStringLiteral("10.0.3.2"), [&](const QString& h) { answers << h; });
    names.flush();
    QCOMPARE(answers, (QStringList{QString(), QString()}));
    QTest::qWait(int(PeerNames::kWait.count()) + 100);
    QCOMPARE(answers.size(), 2); // nobody is answered twice
}

QTEST_GUILESS_MAIN(TestPeerNames)
#include "test_peer_names.moc"
