// The reader on its own, over a pseudo-terminal: how long it gathers a chunk,
// that it reads on while the UI thread takes in the chunk before, and that
// handing a chunk to the UI thread costs no heap allocation.
#include "serial/SerialPort.h"
#include "serial/SerialThreads.h"
#include "tests/serial/HeapCounter.h"
#include "tests/support/PtyController.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kPortName = QStringLiteral("COM7");
// What a terminal's line discipline holds for its reader (N_TTY_BUF_SIZE);
// more waits in the tty's buffer for the next read.
constexpr long kLineDisciplineBytes = 4096;

// Numbered report lines, so that a byte lost, doubled or out of order shows.
QByteArray numberedLines(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "X_POS=" + QByteArray::number(i) + "\r";
    return out;
}

// Writes `bytes` to the controller's end from a thread of its own,
// `perWrite` lines at a time `pause` apart, or all as fast as the line takes
// them; gives up after 20 s or when the object goes.
class StreamWriter {
public:
    StreamWriter(int master, QByteArray bytes, std::chrono::microseconds pause, int perWrite = 1)
        : m_thread([this, master, bytes = std::move(bytes), pause, perWrite] {
              QDeadlineTimer deadline(20000);
              qsizetype done = 0;
              qsizetype end = pause.count() > 0 ? 0 : bytes.size(); // of this write's lines
              while (done < bytes.size() && !m_stop && !deadline.hasExpired()) {
                  if (done == end) { // the write before is out: the next lines
                      for (int i = 0; i < perWrite && end < bytes.size(); ++i) {
                          const qsizetype cr = bytes.indexOf('\r', end);
                          end = cr < 0 ? bytes.size() : cr + 1;
                      }
                  }
                  pollfd p{master, POLLOUT, 0};
                  if (::poll(&p, 1, 100) <= 0)
                      continue;
                  const ssize_t n = ::write(master, bytes.constData() + done, size_t(end - done));
                  if (n < 0)
                      return;
                  done += n;
                  if (pause.count() > 0 && done == end)
                      std::this_thread::sleep_for(pause);
              }
          }) {}
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    ~StreamWriter() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QStringList threadsNow() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Voluntary context switches of the threads of this process that `before`
// does not list: how often they went to sleep.
long sleepsOfThreadsSince(const QStringList& before) {
    long sleeps = 0;
    for (const QString& tid : threadsNow()) {
        if (before.contains(tid))
            continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                sleeps += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return sleeps;
}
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
    void sparseBurstsWakeTheReaderOnceEach();
    void aLineSparserThanTheGatherIsHandedOverAsItComes();
    void handsOverByNeed_data();
    void handsOverByNeed();
    void aSlowHandOverShortensTheWatchersGather();
    void streamArrivesWholeWhileTheUiIsSlow_data();
    void streamArrivesWholeWhileTheUiIsSlow();
    void stopWhileTheUiHoldsAChunk_data();
    void stopWhileTheUiHoldsAChunk();
    void deviceGoneIsToldAfterEveryChunk_data();
    void deviceGoneIsToldAfterEveryChunk();
    void handOverAllocatesNothing_data();
    void handOverAllocatesNothing();
    void postedWorkOutlivesItsHandOver();
    void twoPostsInFlight();
    void aFasterWorkerLeavesTheEventLoopItsTurn();

private:
    // A reader that only counts what it is handed, allocating nothing; the UI
    // thread sleeps `delay` with each chunk.
    struct Counts {
        size_t bytes = 0;
        size_t chunks = 0;
        char last = 0;
        std::chrono::microseconds delay{0};
    };
    std::unique_ptr<serial::ReadThread> startReader(Counts& counts);
    // A reader that keeps what it is handed.
    struct Received {
        QByteArray bytes;
        size_t chunks = 0;
        int lost = 0;
        qsizetype bytesWhenLost = -1;
        std::function<void(const serial::ReadThread::Chunk&)> onChunk; // after it is kept
    };
    std::unique_ptr<serial::ReadThread> startReader(Received& received, bool prompt = true);
    // Runs the UI loop until `bytes` have been delivered or 5 s have passed;
    // allocates nothing while waiting.
    void waitFor(const Counts& counts, size_t bytes);
    // Runs the UI loop until `bytes` have been delivered or 30 s have passed,
    // taking each hand-over as soon as it comes, as the window's loop does (a
    // QTRY_ wait sleeps between its turns: a slow UI thread).
    void waitFor(const Received& received, qsizetype bytes);
    // Puts `bytes` in the device's input queue before any reader runs, so that
    // the queue only shrinks as the reader takes them.
    bool queueBeforeReading(const QByteArray& bytes);
    // Waits, without running the UI loop, until the reader has taken all that
    // is queued.
    bool readerTookAll();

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
                                          if (counts.delay.count() > 0)
                                              std::this_thread::sleep_for(counts.delay);
                                      },
                                      [] {}});
}

std::unique_ptr<serial::ReadThread> TestReadThread::startReader(Received& received, bool prompt) {
    return std::make_unique<serial::ReadThread>(
        *m_port, &m_ui, 1,
        serial::ReadThread::Callbacks{[&received](const serial::ReadThread::Chunk& c) {
                                          QCOMPARE(c.opening, 1u);
                                          received.bytes.append(c.data.data(), qsizetype(c.len));
                                          ++received.chunks;
                                          if (received.onChunk)
                                              received.onChunk(c);
                                      },
                                      [&received] {
                                          ++received.lost;
                                          received.bytesWhenLost = received.bytes.size();
                                      }},
        prompt);
}

bool TestReadThread::queueBeforeReading(const QByteArray& bytes) {
    if (!m_pty->write(bytes))
        return false;
    QDeadlineTimer deadline(5000);
    while (m_pty->queuedAtDevice() < bytes.size() && !deadline.hasExpired())
        QTest::qSleep(1);
    return m_pty->queuedAtDevice() == bytes.size();
}

bool TestReadThread::readerTookAll() {
    QDeadlineTimer deadline(5000);
    while (m_pty->queuedAtDevice() > 0 && !deadline.hasExpired())
        QTest::qSleep(1);
    return m_pty->queuedAtDevice() == 0;
}

void TestReadThread::waitFor(const Counts& counts, size_t bytes) {
    QDeadlineTimer deadline(5000);
    while (counts.bytes < bytes && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TestReadThread::waitFor(const Received& received, qsizetype bytes) {
    QDeadlineTimer deadline(30000);
    while (received.bytes.size() < bytes && !deadline.hasExpired())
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

// Bursts further apart than the gather time: once a pause has brought
// nothing, each burst is handed over as it comes, and the reader sleeps only
// in its wait for the next one, not in pauses for bytes that do not follow.
void TestReadThread::sparseBurstsWakeTheReaderOnceEach() {
    constexpr int kBursts = 30;
    const QByteArray burst = numberedLines(10);
    Counts counts;
    const QStringList before = threadsNow();
    const auto reader = startReader(counts);
    QVERIFY(m_pty->write(burst)); // its pause finds the line sparse
    waitFor(counts, size_t(burst.size()));
    QTest::qWait(20);
    const long sleeps0 = sleepsOfThreadsSince(before);
    const size_t chunks0 = counts.chunks;
    for (int i = 1; i <= kBursts; ++i) {
        QVERIFY(m_pty->write(burst));
        waitFor(counts, size_t(burst.size()) * size_t(i + 1));
        QTest::qWait(15);
    }
    const long sleeps = sleepsOfThreadsSince(before) - sleeps0;
    QCOMPARE(counts.bytes, size_t(burst.size()) * (kBursts + 1));
    QCOMPARE(counts.chunks - chunks0, size_t(kBursts));
    // Once each, plus a margin for a rare wait on a lock; pausing would be
    // three a burst.
    QVERIFY2(sleeps < 2 * kBursts, qPrintable(QStringLiteral("%1 sleeps").arg(sleeps)));
}

// A line every 10 ms, further apart than a watcher's gather though its bytes
// come soon after the reader's last read: each line is handed over as it
// comes, and the reader sleeps once a line, in its wait for the next, not
// also in a pause for bytes that do not follow.
void TestReadThread::aLineSparserThanTheGatherIsHandedOverAsItComes() {
    constexpr int kLines = 40;
    const QByteArray stream = numberedLines(kLines);
    Received received;
    StreamWriter writer(m_pty->master(), stream, std::chrono::milliseconds(10));
    const QStringList before = threadsNow(); // the writer's thread is not counted
    const auto reader = startReader(received, true);
    waitFor(received, stream.size());
    QCOMPARE(received.bytes, stream);
    const long sleeps = sleepsOfThreadsSince(before);
    const QString seen = QStringLiteral("%1 hand-overs, %2 sleeps for %3 lines")
                             .arg(received.chunks)
                             .arg(sleeps)
                             .arg(kLines);
    QVERIFY2(received.chunks >= size_t(kLines) - 2, qPrintable(seen));
    // Once a line, plus a margin for a rare wait on a lock and a late line;
    // pausing would be twice a line.
    QVERIFY2(sleeps < kLines * 3 / 2, qPrintable(seen));
}

void TestReadThread::handsOverByNeed_data() {
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<bool>("switched"); // told the other way half-way through
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pauseUs");  // after each write
    QTest::addColumn<int>("perWrite"); // lines
    QTest::newRow("nobody needs a report soon: a hand-over a frame at most")
        << false << false << 600 << 1000 << 1;
    QTest::newRow("a watcher needs each report within 10 ms: a hand-over each gather time")
        << true << false << 600 << 1000 << 1;
    QTest::newRow("a watcher that goes half-way lets the reader gather a frame")
        << true << true << 600 << 1000 << 1;
    QTest::newRow("a watcher that comes half-way has the reader hand over promptly")
        << false << true << 600 << 1000 << 1;
    QTest::newRow("a frame of a fast line holds several prompt chunks: still a hand-over a frame")
        << false << false << 20000 << 50 << 1;
    QTest::newRow("a line every 10 ms: a hand-over a frame, not a line")
        << false << false << 60 << 10000 << 1;
    QTest::newRow("10 lines a millisecond: a hand-over a frame, not a write")
        << false << false << 10000 << 1000 << 10;
    QTest::newRow("50 lines a millisecond, more than the device holds a frame: a hand-over a frame")
        << false << false << 50000 << 1000 << 50;
}

// A line a millisecond, or a line faster than a prompt chunk a frame. While
// nobody needs reports within 10 ms the reader gathers a frame's worth and sleeps the rest of the
// time: at most one hand-over a frame, and a wake-up or two each; while someone does, it hands over
// every few milliseconds. Every byte arrives once, in order, either way.
void TestReadThread::handsOverByNeed() {
    QFETCH(bool, prompt);
    QFETCH(bool, switched);
    QFETCH(int, lines);
    QFETCH(int, pauseUs);
    QFETCH(int, perWrite);
    const QByteArray stream = numberedLines(lines);
    Received received;
    QElapsedTimer clock;
    clock.start();
    StreamWriter writer(m_pty->master(), stream, std::chrono::microseconds(pauseUs), perWrite);
    const QStringList before = threadsNow(); // the writer's thread is not counted
    const auto reader = startReader(received, prompt);
    size_t chunksAtSwitch = 0;
    long sleepsAtSwitch = 0;
    qint64 msAtSwitch = 0;
    if (switched) {
        QTRY_VERIFY_WITH_TIMEOUT(received.bytes.size() >= stream.size() / 2, 30000);
        chunksAtSwitch = received.chunks;
        sleepsAtSwitch = sleepsOfThreadsSince(before);
        msAtSwitch = clock.elapsed();
        reader->setPrompt(!prompt);
    }
    QTRY_COMPARE_WITH_TIMEOUT(received.bytes.size(), stream.size(), 30000);
    QCOMPARE(received.bytes, stream);
    // Over the last part, in the mode the reader was in.
    const long frames = (clock.elapsed() - msAtSwitch) / 33 + 2;
    const long chunks = long(received.chunks - chunksAtSwitch);
    const long sleeps = sleepsOfThreadsSince(before) - sleepsAtSwitch;
    const QString seen =
        QStringLiteral("%1 hand-overs, %2 sleeps in %3 frames").arg(chunks).arg(sleeps).arg(frames);
    // After a switch, chunks gathered before it may still be on their way,
    // with the one under way.
    const long carried = switched ? long(serial::Handover::kInFlight) + 1 : 0;
    if (prompt != switched) {
        QVERIFY2(chunks > frames, qPrintable(seen));
    } else {
        QVERIFY2(chunks <= frames + carried, qPrintable(seen));
        // The line discipline passes on at most kLineDisciplineBytes a read,
        // and a further read waits for the kernel's worker to refill it.
        const long refills = long(stream.size()) / kLineDisciplineBytes;
        QVERIFY2(sleeps <= 3 * (frames + carried) + refills, qPrintable(seen));
    }
}

// While a watcher needs each report within 10 ms, what handing a chunk over
// took comes off the gathers after it: a UI thread that takes 3 ms over each
// chunk has the reader hand over more often than one that takes none, and
// every byte still arrives once, in order.
void TestReadThread::aSlowHandOverShortensTheWatchersGather() {
    const QByteArray stream = numberedLines(400);
    std::array<size_t, 2> chunks{};
    for (const bool slow : {false, true}) {
        Received received;
        if (slow)
            received.onChunk = [](const serial::ReadThread::Chunk&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            };
        StreamWriter writer(m_pty->master(), stream, std::chrono::microseconds(1000));
        const auto reader = startReader(received, true);
        waitFor(received, stream.size());
        QCOMPARE(received.bytes, stream);
        chunks[slow ? 1 : 0] = received.chunks;
    }
    QVERIFY2(chunks[1] > chunks[0], qPrintable(QStringLiteral("%1 hand-overs with a slow UI "
                                                              "thread, %2 with a quick one")
                                                   .arg(chunks[1])
                                                   .arg(chunks[0])));
}

void TestReadThread::streamArrivesWholeWhileTheUiIsSlow_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pauseUs");   // between lines; 0: a flood
    QTest::addColumn<int>("uiDelayUs"); // the UI thread's time with each chunk
    QTest::newRow("a flood, the UI thread slower than the line") << 20000 << 0 << 2000;
    QTest::newRow("a line a millisecond, the UI thread slower than the gather time")
        << 300 << 1000 << 8000;
}

// The UI thread takes longer over a chunk than the reader over the next: the
// reader reads on meanwhile, yet never into the chunk being taken in, and
// every byte arrives once, in order.
void TestReadThread::streamArrivesWholeWhileTheUiIsSlow() {
    QFETCH(int, lines);
    QFETCH(int, pauseUs);
    QFETCH(int, uiDelayUs);
    const QByteArray stream = numberedLines(lines);
    Received received;
    int overwritten = 0;
    received.onChunk = [&](const serial::ReadThread::Chunk& c) {
        const QByteArray seen(c.data.data(), qsizetype(c.len));
        std::this_thread::sleep_for(std::chrono::microseconds(uiDelayUs));
        if (QByteArray(c.data.data(), qsizetype(c.len)) != seen)
            ++overwritten;
    };
    const auto reader = startReader(received);
    StreamWriter writer(m_pty->master(), stream, std::chrono::microseconds(pauseUs));
    QTRY_COMPARE_WITH_TIMEOUT(received.bytes.size(), stream.size(), 30000);
    QCOMPARE(received.bytes, stream);
    QCOMPARE(overwritten, 0);
    QVERIFY(received.chunks > 1);
}

void TestReadThread::stopWhileTheUiHoldsAChunk_data() {
    QTest::addColumn<bool>("fromDelivery");
    QTest::newRow("the chunk is posted and the UI thread has not run it") << false;
    QTest::newRow("the UI thread is taking the chunk in and stops the reader from there") << true;
}

// The reader has handed a chunk over and read the next while the UI thread
// has not taken the first in: a stop ends it at once, and what was handed
// over still arrives, whole and in order, and nothing after it.
void TestReadThread::stopWhileTheUiHoldsAChunk() {
    QFETCH(bool, fromDelivery);
    // More than a chunk: the reader can take it all only by reading on past
    // the chunk it has handed over.
    const QByteArray stream = numberedLines(300);
    QVERIFY(stream.size() > qsizetype(serial::ReadThread::kChunkSize));
    QVERIFY(stream.size() < 2 * qsizetype(serial::ReadThread::kChunkSize));
    QVERIFY(queueBeforeReading(stream));
    Received received;
    std::unique_ptr<serial::ReadThread> reader;
    bool tookAll = false;
    if (fromDelivery) {
        received.onChunk = [&](const serial::ReadThread::Chunk&) {
            if (received.chunks > 1)
                return;
            tookAll = readerTookAll();
            reader->stop();
        };
    }
    reader = startReader(received);
    if (!fromDelivery) {
        tookAll = readerTookAll();
        reader->stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(received.chunks >= 1, 2000);
    QVERIFY2(tookAll, "the reader waited for the UI thread instead of reading on");
    QTest::qWait(50); // what was handed over has run; nothing more comes
    const size_t handedOver = received.chunks;
    QVERIFY(handedOver <= serial::Handover::kInFlight);
    QTest::qWait(50);
    QCOMPARE(received.chunks, handedOver);
    QVERIFY(!received.bytes.isEmpty());
    QCOMPARE(received.bytes, stream.left(received.bytes.size()));
    QCOMPARE(received.lost, 0);
}

void TestReadThread::deviceGoneIsToldAfterEveryChunk_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("the last chunk is still being gathered") << 10;
    QTest::newRow("a chunk waits for the UI thread and the next has been read") << 300;
}

// The device goes while chunks it sent have yet to be taken in: they all
// arrive, and only then the report that it is gone.
void TestReadThread::deviceGoneIsToldAfterEveryChunk() {
    QFETCH(int, lines);
    const QByteArray stream = numberedLines(lines);
    QVERIFY(queueBeforeReading(stream));
    Received received;
    const auto reader = startReader(received);
    QVERIFY2(readerTookAll(), "the reader waited for the UI thread instead of reading on");
    m_pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(received.lost, 1, 2000);
    QCOMPARE(received.bytesWhenLost, stream.size());
    QCOMPARE(received.bytes, stream);
}

void TestReadThread::handOverAllocatesNothing_data() {
    QTest::addColumn<int>("writes");
    QTest::addColumn<QByteArray>("bytes"); // each write
    QTest::addColumn<int>("uiDelayUs");    // the UI thread's time with each chunk
    QTest::newRow("lone lines, each handed over after its gather time")
        << 20 << QByteArray("X_POS=12345\r") << 0;
    QTest::newRow("a flood, handed over in full chunks")
        << 1 << QByteArray(qsizetype(32 * serial::ReadThread::kChunkSize), 'y') << 0;
    QTest::newRow("a flood with a slow UI thread: the reader waits for the chunk before")
        << 1 << QByteArray(qsizetype(32 * serial::ReadThread::kChunkSize), 'y') << 2000;
}

// Counted over the whole process while chunks are read and handed over: the
// reader's wait and read, the wake-up of the UI thread and the delivery.
void TestReadThread::handOverAllocatesNothing() {
    QFETCH(int, writes);
    QFETCH(QByteArray, bytes);
    QFETCH(int, uiDelayUs);
    Counts counts;
    counts.delay = std::chrono::microseconds(uiDelayUs);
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

// A worker posts the next job while the UI thread has yet to run the one
// before, so the UI thread finds it waiting and never waits for the worker;
// a third waits for room, and each runs once.
void TestReadThread::twoPostsInFlight() {
    int ran = 0;
    serial::Handover handover(&m_ui, [&ran] { ++ran; });
    std::atomic<int> posted{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            if (!handover.post())
                return;
            ++posted;
        }
    });
    // The UI thread does not run meanwhile.
    QDeadlineTimer deadline(2000);
    while (posted < 2 && !deadline.hasExpired())
        std::this_thread::yield();
    QCOMPARE(posted.load(), 2);
    QTest::qSleep(50);
    QCOMPARE(posted.load(), 2); // the third waits for room
    QCOMPARE(ran, 0);
    QTRY_COMPARE_WITH_TIMEOUT(ran, 3, 2000);
    worker.join();
    QCOMPARE(posted.load(), 3);
    QTest::qWait(20);
    QCOMPARE(ran, 3);
}

// A worker that posts faster than the UI thread runs its jobs (a flood) must
// not keep the UI thread in one pass: an event queued during the first job
// runs after a few more, not after the whole stream.
void TestReadThread::aFasterWorkerLeavesTheEventLoopItsTurn() {
    constexpr int kJobs = 300;
    int ran = 0;
    int ranWhenQueuedRan = -1;
    serial::Handover handover(&m_ui, [&] {
        if (ran++ == 0)
            QMetaObject::invokeMethod(
                &m_ui, [&] { ranWhenQueuedRan = ran; }, Qt::QueuedConnection);
        QTest::qSleep(1); // slower than the worker
    });
    std::thread worker([&] {
        for (int i = 0; i < kJobs; ++i)
            if (!handover.post())
                return;
    });
    QTRY_COMPARE_WITH_TIMEOUT(ran, kJobs, 30000);
    worker.join();
    QVERIFY2(ranWhenQueuedRan >= 1 && ranWhenQueuedRan <= 10,
             qPrintable(QString::number(ranWhenQueuedRan)));
}

QTEST_GUILESS_MAIN(TestReadThread)
#include "test_read_thread.moc"
