// The reader on its own, over a pseudo-terminal: how long it gathers a chunk,
// and that handing a chunk to the UI thread costs no heap allocation.
#include "HeapCounter.h"
#include "PtyController.h"
#include "SerialPort.h"
#include "SerialThreads.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {
const QString kPortName = QStringLiteral("COM7");
} // namespace

class TestReadThread : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void deliveredWithoutMoreBytes_data();
    void deliveredWithoutMoreBytes();
    void gatheringEndsWhileBytesKeepComing_data();
    void gatheringEndsWhileBytesKeepComing();
    void handOverAllocatesNothing_data();
    void handOverAllocatesNothing();
    void postedWorkOutlivesItsHandOver();

private:
    // A reader that only counts what it is handed, allocating nothing.
    struct Counts {
        size_t bytes = 0;
        size_t chunks = 0;
        char last = 0;
    };
    std::unique_ptr<serial::ReadThread> startReader(Counts& counts);
    // Runs the UI loop until `bytes` have been delivered or 5 s have passed;
    // allocates nothing while waiting.
    void waitFor(const Counts& counts, size_t bytes);

    QTemporaryDir m_config;
    std::unique_ptr<PtyController> m_pty;
    std::unique_ptr<serial::Port> m_port;
    QObject m_ui;  // hand-overs run on the test's thread
    QTimer m_tick; // bounds each wait of waitFor()'s loop
};

void TestReadThread::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_tick.start(20);
}

void TestReadThread::init() {
    m_pty = std::make_unique<PtyController>(m_config.path() + QStringLiteral("/cnc-console/ports"),
                                            kPortName);
    QVERIFY(m_pty->ok());
    m_port = std::make_unique<serial::Port>();
    QVERIFY(m_port->open(kPortName.toStdString()) && m_port->readSettings() &&
            m_port->applyLine(115200) && m_port->applyTimeouts());
}

void TestReadThread::cleanup() {
    m_port.reset();
    m_pty.reset();
}

std::unique_ptr<serial::ReadThread> TestReadThread::startReader(Counts& counts) {
    return std::make_unique<serial::ReadThread>(
        *m_port, &m_ui, 1,
        serial::ReadThread::Callbacks{[&counts](const serial::ReadThread::Chunk& c) {
                                          counts.bytes += c.len;
                                          ++counts.chunks;
                                          counts.last = c.len > 0 ? c.data[c.len - 1] : 0;
                                      },
                                      [] {}});
}

void TestReadThread::waitFor(const Counts& counts, size_t bytes) {
    QDeadlineTimer deadline(5000);
    while (counts.bytes < bytes && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TestReadThread::deliveredWithoutMoreBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a line, then silence") << QByteArray("X_POS=1\r");
    QTest::newRow("part of a line, then silence") << QByteArray("X_PO");
    QTest::newRow("a burst of lines, then silence")
        << QByteArray(qsizetype(serial::ReadThread::kPauseBelow), 'a') + "X_POS=1\r";
    QTest::newRow("a full chunk and a line more")
        << QByteArray(qsizetype(serial::ReadThread::kChunkSize), 'a') + "X_POS=1\r";
}

// The reader hands over what has come once its gather time is up, without
// waiting for a line end, more bytes or a full chunk. (The bound itself,
// milliseconds, is measured by the benchmarks; this margin cannot flake.)
void TestReadThread::deliveredWithoutMoreBytes() {
    QFETCH(QByteArray, bytes);
    Counts counts;
    const auto reader = startReader(counts);
    QVERIFY(m_pty->write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(counts.bytes, size_t(bytes.size()), 2000);
    QCOMPARE(counts.last, bytes.back());
}

void TestReadThread::gatheringEndsWhileBytesKeepComing_data() {
    QTest::addColumn<int>("first"); // bytes at once before the trickle
    QTest::newRow("a byte at a time (a slow line)") << 1;
    QTest::newRow("a burst, then a byte at a time (a fast line)")
        << int(serial::ReadThread::kPauseBelow + 44);
}

// Bytes that keep coming, a few milliseconds apart, never hold a chunk back
// past its gather time: the first is handed over while they still come.
void TestReadThread::gatheringEndsWhileBytesKeepComing() {
    QFETCH(int, first);
    Counts counts;
    const auto reader = startReader(counts);
    QVERIFY(m_pty->write(QByteArray(first, 'b')));
    size_t written = size_t(first);
    QElapsedTimer trickle;
    trickle.start();
    while (trickle.elapsed() < 500 && counts.chunks == 0) {
        QVERIFY(m_pty->write("x"));
        ++written;
        QTest::qWait(2);
    }
    QVERIFY2(counts.chunks > 0, "a chunk waited for the bytes to stop");
    QVERIFY(written < serial::ReadThread::kChunkSize);
    QTRY_COMPARE_WITH_TIMEOUT(counts.bytes, written, 2000);
}

void TestReadThread::handOverAllocatesNothing_data() {
    QTest::addColumn<int>("writes");
    QTest::addColumn<QByteArray>("bytes"); // each write
    QTest::newRow("lone lines, each handed over after its gather time")
        << 20 << QByteArray("X_POS=12345\r");
    QTest::newRow("a flood, handed over in full chunks")
        << 1 << QByteArray(qsizetype(32 * serial::ReadThread::kChunkSize), 'y');
}

// Counted over the whole process while chunks are read and handed over: the
// reader's wait and read, the wake-up of the UI thread and the delivery.
void TestReadThread::handOverAllocatesNothing() {
    QFETCH(int, writes);
    QFETCH(QByteArray, bytes);
    Counts counts;
    const auto reader = startReader(counts);
    // The first hand-over may set up what the event loop keeps for later.
    QVERIFY(m_pty->write("warm\r"));
    waitFor(counts, 5);
    QCOMPARE(counts.bytes, size_t(5));

    const size_t before = counts.chunks;
    size_t expected = counts.bytes;
    heapcounter::start();
    for (int i = 0; i < writes; ++i) {
        if (!m_pty->write(bytes))
            break;
        expected += size_t(bytes.size());
        waitFor(counts, expected);
    }
    const unsigned long allocations = heapcounter::stop();
    QCOMPARE(counts.bytes, expected);
    QVERIFY(counts.chunks - before >= size_t(writes));
    QCOMPARE(allocations, 0ul);
}

// The owner ends a hand-over while its work is posted: the worker is released
// at once and the work still runs, once, from the event loop.
void TestReadThread::postedWorkOutlivesItsHandOver() {
    // Whether the worker had posted before the end cannot be seen from here;
    // a work that is lost fails every try, one that was not yet posted only
    // a rare one.
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        int ran = 0;
        std::atomic<bool> calling{false};
        std::atomic<int> result{-1};
        auto handover = std::make_unique<serial::Handover>(&m_ui);
        std::thread worker([&] {
            calling = true;
            result = handover->call([&ran] { ++ran; }) ? 1 : 0;
        });
        // The UI thread is busy meanwhile: the work waits for it.
        QDeadlineTimer started(2000);
        while (!calling && !started.hasExpired())
            std::this_thread::yield();
        QTest::qSleep(100);
        handover->cancel();
        worker.join();
        QCOMPARE(result.load(), 0);
        handover.reset();
        QTest::qWait(100);
        QVERIFY(ran <= 1);
        seen = ran == 1;
    }
    QVERIFY2(seen, "work posted before its hand-over ended never ran");
}

QTEST_GUILESS_MAIN(TestReadThread)
#include "test_read_thread.moc"
