/*
 * Runs events::Notifier against real D-Bus buses and checks what it sends, which notification it
 * replaces, and how it reports that nothing can be shown. Each test makes its own connection and
 * hands it to the notifier, so the user's desktop is not touched. The helper programs are children
 * kept in m_processes in the order they start, and cleanup() stops them in reverse, because the
 * later ones depend on the earlier. Answers come back through the event loop, which is why results
 * are awaited with the QTRY macros and signal spies instead of being read at once.
 */
#include "events/Notifier.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The desktop's side against a real notification service: a private session
// bus (dbus-daemon) with dunst on a private Xvfb display, dbus-monitor
// watching the Notify calls on it, and a bus with no service at all.
class TestNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void oneNotifyAnEventReplacingTheSameKind();
    void noServiceIsSaidOnceAndTheConsoleGoesOn();
    void noBusIsSaidOnce();

private:
    struct Process {
        std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
        // Asks the program to end and waits up to 3 s before killing it, so that no helper
        // outlives its test. A program that never started or has already ended is left alone.
        ~Process() {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    };
    // Starts `program` and returns its first line of output, within 10 s.
    static QString
    firstLine(Process& process, const QString& program, const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QString startBus(Process& daemon);

    QTemporaryDir m_dir;
    // Held by pointer because a Process can be neither copied nor moved, and so that the
    // references the tests keep to earlier entries stay valid when the vector grows.
    std::vector<std::unique_ptr<Process>> m_processes;
};

namespace {

// The text is taken as UTF-8, since the tests pass Russian literals. An event without a quantity
// leaves that argument out.
events::Event made(events::Kind kind, const char* text, std::optional<std::size_t> quantity = {}) {
    events::Event e;
    e.kind = kind;
    e.time = QDateTime::currentDateTimeUtc();
    e.quantity = quantity;
    e.text = QString::fromUtf8(text);
    return e;
}

constexpr const char* kIcon = "io.github.cncconsole.CncConsole";

} // namespace

QString TestNotifier::firstLine(Process& process, const QString& program, const QStringList& args,
                                const QProcessEnvironment& env) {
    process.p->setProcessEnvironment(env);
    // Keeps the program's error output apart, so a warning cannot be taken for the address or
    // display number expected as the first line.
    process.p->setProcessChannelMode(QProcess::SeparateChannels);
    process.p->start(program, args);
    if (!process.p->waitForStarted(10000))
        return {};
    // One deadline covers the whole wait, as the line may arrive in pieces and each piece ends a
    // waitForReadyRead. The lower bound of 1 ms covers the time running out between the check and
    // the call. An empty result means failure to the callers.
    QDeadlineTimer deadline(10000);
    while (!process.p->canReadLine() && !deadline.hasExpired())
        process.p->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    return QString::fromLocal8Bit(process.p->readLine()).trimmed();
}

QString TestNotifier::startBus(Process& daemon) {
    // The address is printed to descriptor 1, the standard output firstLine reads. With --nofork
    // the daemon remains our own child, so that Process can stop it.
    return firstLine(daemon, QStringLiteral(DBUS_DAEMON),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
}

void TestNotifier::init() {
    QVERIFY(m_dir.isValid());
}

// Qt Test calls this after each test function, also after one that a failed check left early, so
// the helpers are stopped on every path.
void TestNotifier::cleanup() {
    // The watchers and the service first, the display and the bus last.
    while (!m_processes.empty())
        m_processes.pop_back();
}

void TestNotifier::oneNotifyAnEventReplacingTheSameKind() {
    auto& bus = *m_processes.emplace_back(std::make_unique<Process>());
    const QString address = startBus(bus);
    QVERIFY2(!address.isEmpty(), "dbus-daemon gave no address");
    auto& display = *m_processes.emplace_back(std::make_unique<Process>());
    // With -displayfd Xvfb picks a free display itself and writes its number to descriptor 1. No
    // fixed number can then clash with a display already running.
    const QString number =
        firstLine(display, QStringLiteral(XVFB),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("640x480x24")});
    QVERIFY2(!number.isEmpty(), "Xvfb gave no display");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number);
    // Points the home and configuration folders at the temporary one, and the service gets an
    // empty dunstrc, so the user's own settings cannot change the outcome.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    QFile config(m_dir.filePath(QStringLiteral("dunstrc")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.close();
    auto& monitor = *m_processes.emplace_back(std::make_unique<Process>());
    monitor.p->setProcessEnvironment(env);
    monitor.p->start(QStringLiteral(DBUS_MONITOR),
                     {QStringLiteral("--address"), address,
                      QStringLiteral("type='method_call',interface='org.freedesktop."
                                     "Notifications',member='Notify'")});
    QVERIFY(monitor.p->waitForStarted(10000));
    auto& service = *m_processes.emplace_back(std::make_unique<Process>());
    service.p->setProcessEnvironment(env);
    service.p->setProcessChannelMode(QProcess::MergedChannels);
    service.p->start(QStringLiteral(DUNST), {QStringLiteral("-config"), config.fileName()});
    QVERIFY(service.p->waitForStarted(10000));

    // The connection is registered under this name, and disconnectFromBus at the end must be given
    // the same one.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    QVERIFY(connection.isConnected());
    // A started process is not yet a ready service: the test goes on only once dunst owns the name
    // that notifications are sent to.
    QTRY_VERIFY_WITH_TIMEOUT(connection.interface()->isServiceRegistered(
                                 QStringLiteral("org.freedesktop.Notifications")),
                             10000);

    QByteArray watched;
    // Each read empties the process's buffer, so the output is gathered in watched and counted as
    // a whole. Calling this repeatedly, as QTRY_COMPARE does, counts no call twice.
    const auto notifyCalls = [&] {
        watched += monitor.p->readAllStandardOutput();
        return watched.count("member=Notify");
    };
    {
        events::Notifier notifier(QStringLiteral("CNC Console"), QString::fromLatin1(kIcon),
                                  connection);
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        notifier.setPicture(picture);
        QSignalSpy shown(&notifier, &events::Notifier::shown);
        QSignalSpy unavailable(&notifier, &events::Notifier::unavailable);
        notifier.notify(made(events::Kind::EndStopTripped, "Сработал концевик X_MIN", 12));
        QCOMPARE(notifier.inFlight(), 1); // the call went out; the answer comes later
        // Waiting for each answer before the next call matters: the service chooses the id, and
        // the third event can replace the first only when that id is known.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
        notifier.notify(made(events::Kind::PortLost, "Порт COM4 потерян"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 10000);
        // Another end-stop, 13 instead of 12, but the same kind. It is the kind alone that decides
        // what is replaced.
        notifier.notify(made(events::Kind::EndStopTripped, "Сработал концевик X_MAX", 13));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notifyCalls(), 3, 10000);
        QCOMPARE(unavailable.size(), 0);

        // The second argument of shown is the id the service gave. Zero would not do, since in a
        // Notify call it means that nothing is replaced.
        const quint32 firstTrip = shown[0][1].value<quint32>();
        QVERIFY(firstTrip != 0);
        QCOMPARE(shown[2][1].value<quint32>(), firstTrip);  // the trip replaced the trip
        QVERIFY(shown[1][1].value<quint32>() != firstTrip); // the loss stands beside it
        // Each call carries the console's name and icon; the second trip
        // names the notification it replaces.
        QCOMPARE(watched.count("string \"CNC Console\""), 3);
        QCOMPARE(watched.count(QByteArray("string \"") + kIcon + "\""), 6); // icon, desktop-entry
        // The picture as image-data, for a theme without the icon: 64 pixels
        // square, four bytes a pixel.
        QCOMPARE(watched.count("string \"image-data\""), 3);
        // The 16 by 16 picture was scaled up to 64, so a row takes 64 * 4 = 256 bytes. The first
        // pixel is opaque red, in the order red, green, blue, alpha. simplified() joins the
        // monitor's indented lines into one for the search.
        QVERIFY(watched.simplified().contains("struct { int32 64 int32 64 int32 256 boolean true "
                                              "int32 8 int32 4 array of bytes [ ff 00 00 ff"));
        // Looks at the last call only, as the id or the text could also be found elsewhere in the
        // output.
        const QByteArray third = watched.mid(watched.lastIndexOf("member=Notify"));
        QVERIFY2(third.contains("uint32 " + QByteArray::number(firstTrip)), third.constData());
        QVERIFY(third.contains(QString::fromUtf8("Сработал концевик X_MAX").toUtf8()));
    }
    // Leaves time for a late call to reach the monitor after the notifier is gone; the count must
    // still be 3.
    QTest::qWait(200);
    QCOMPARE(notifyCalls(), 3);
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

void TestNotifier::noServiceIsSaidOnceAndTheConsoleGoesOn() {
    auto& bus = *m_processes.emplace_back(std::make_unique<Process>());
    const QString address = startBus(bus);
    QVERIFY(!address.isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("bare"));
    QVERIFY(connection.isConnected());
    {
        events::Notifier notifier(QStringLiteral("CNC Console"), QString::fromLatin1(kIcon),
                                  connection);
        QSignalSpy unavailable(&notifier, &events::Notifier::unavailable);
        // All three calls go out before an answer is handled, so several failures arrive together
        // and must still give a single signal.
        for (int i = 0; i < 3; ++i)
            notifier.notify(made(events::Kind::PortLost, "Порт COM4 потерян"));
        QTRY_COMPARE_WITH_TIMEOUT(notifier.inFlight(), 0, 10000);
        QCOMPARE(unavailable.size(), 1);
        // A different kind, sent after the failure is known, must not raise the signal again
        // either.
        notifier.notify(made(events::Kind::ControllerSilent, "Контроллер молчит"));
        QTRY_COMPARE_WITH_TIMEOUT(notifier.inFlight(), 0, 10000);
        QCOMPARE(unavailable.size(), 1);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
}

void TestNotifier::noBusIsSaidOnce() {
    // Nothing creates this socket in the temporary folder, so the connection fails, and the
    // notifier is given one that was never open.
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")),
        QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    events::Notifier notifier(QStringLiteral("CNC Console"), QString::fromLatin1(kIcon), none);
    QSignalSpy unavailable(&notifier, &events::Notifier::unavailable);
    notifier.notify(made(events::Kind::PortLost, "Порт COM4 потерян"));
    notifier.notify(made(events::Kind::PortLost, "Порт COM4 потерян"));
    // Checked without waiting: with no connection the signal comes during notify() itself, and no
    // call is left in flight.
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(notifier.inFlight(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// A QCoreApplication is enough: D-Bus needs its event loop, and QImage works without a GUI
// application. The test itself therefore needs no display.
QTEST_GUILESS_MAIN(TestNotifier)
#include "test_notifier.moc"
