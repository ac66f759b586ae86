// The port layer and its two workers on their own, over a pseudo-terminal:
// when the reader counts the device as gone, and what the writer's result
// waits for.
#include "serial/SerialPort.h"
#include "serial/SerialThreads.h"
#include "tests/support/PortRecorder.h"
#include "tests/support/PtyController.h"
#include "tests/support/Skips.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
const QString kPortName = QStringLiteral("COM6");
} // namespace

class TestPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readerEndsWhenDeviceGone_data();
    void readerEndsWhenDeviceGone();
    void writeResultFollowsDrain();

private:
    bool openPort(int baud = 57600);

    QTemporaryDir m_config;
    std::unique_ptr<PtyController> m_pty;
    PortRecorder m_recorder;
    std::unique_ptr<serial::Port> m_port;
    QObject m_ui; // hand-overs run on the test's thread
};

void TestPort::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestPort::init() {
    m_pty = std::make_unique<PtyController>(m_config.path() + QStringLiteral("/cnc-console/ports"),
                                            kPortName);
    QVERIFY(m_pty->ok());
    m_recorder.waits = 0;
    m_recorder.drains = 0;
    m_port = std::make_unique<serial::Port>();
    m_port->setObserver(&m_recorder);
}

void TestPort::cleanup() {
    m_port.reset();
    m_pty.reset();
}

bool TestPort::openPort(int baud) {
    return m_port->open(kPortName.toStdString()) && m_port->readSettings() &&
           m_port->applyLine(baud) && m_port->applyTimeouts();
}

void TestPort::readerEndsWhenDeviceGone_data() {
    QTest::addColumn<bool>("hangUp"); // else the controller's side closes
    QTest::newRow("the other side closes (an error)") << false;
    QTest::newRow("the line is hung up (end of file)") << true;
}

// Reported once, and the reader ends instead of failing pass after pass.
void TestPort::readerEndsWhenDeviceGone() {
    QFETCH(bool, hangUp);
    QVERIFY(openPort());
    int lost = 0;
    QByteArray delivered;
    serial::ReadThread reader(*m_port, &m_ui, 1,
                              {[&](const serial::ReadThread::Chunk& c) {
                                   delivered.append(c.data.data(), qsizetype(c.len));
                               },
                               [&] { ++lost; }});
    QVERIFY(m_pty->write("X_POS=1\r"));
    QTRY_COMPARE_WITH_TIMEOUT(delivered, QByteArray("X_POS=1\r"), 2000);
    if (hangUp) {
        if (::ioctl(m_pty->slave(), TIOCVHANGUP) != 0)
            SKIP_OR_FAIL("hanging up a terminal needs CAP_SYS_ADMIN");
    } else {
        m_pty->closeMaster();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 2000);
    const unsigned long passes = m_recorder.waits.load();
    QVERIFY2(passes < 10, qPrintable(QString::number(passes)));
    QTest::qWait(200);
    QCOMPARE(m_recorder.waits.load(), passes);
    QCOMPARE(lost, 1);
}

// The result is handed over only once the device's output queue is empty, so
// the success text and the RTS timer it starts follow the bytes out.
void TestPort::writeResultFollowsDrain() {
    QVERIFY(openPort(9600));
    std::vector<unsigned long> drainsAtResult;
    serial::WriteThread writer(*m_port, &m_ui, [&](bool ok) {
        QVERIFY(ok);
        drainsAtResult.push_back(m_recorder.drains.load());
    });
    writer.send("G1;2;3;4;5\n");
    writer.send("G0\n");
    QCOMPARE(m_pty->read(14), QByteArray("G1;2;3;4;5\nG0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(drainsAtResult.size(), size_t(2), 2000);
    QCOMPARE(drainsAtResult, (std::vector<unsigned long>{1, 2}));
}

QTEST_GUILESS_MAIN(TestPort)
#include "test_port.moc"
