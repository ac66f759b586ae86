// The workshop board against a real mosquitto: three consoles' worth of
// messages published by mosquitto_pub, the rows they make, their muted looks
// by pixel, the filter, a broker lost and back, a message over 16 KiB read
// past, and nothing at all published by the board.
#include "app/BoardWindow.h"
#include "app/Palette.h"
#include "mqtt/Topics.h"
#include "tests/mqtt/MqttTestSupport.h"
#include "tests/support/StateMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTableView>
#include <QtTest>

using namespace mqtttest;

namespace {

// A console's state message, reported and made now.
QByteArray stateOf(double x, const QString& port) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return testsupport::consoleState(x, port, now, now);
}

class Publishing {
public:
    explicit Publishing(quint16 port) : m_port(port) {}
    bool operator()(const QByteArray& topic, const QByteArray& payload, bool retain = true) {
        m_topics.insert(topic);
        QStringList args = {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("-p"), QString::number(m_port),
                            QStringLiteral("-q"), QStringLiteral("1"),
                            QStringLiteral("-t"), QString::fromUtf8(topic)};
        if (retain)
            args << QStringLiteral("-r");
        if (payload.size() > 1000) {
            QFile f(m_dir.filePath(QStringLiteral("payload")));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(payload) < 0)
                return false;
            f.close();
            args << QStringLiteral("-f") << f.fileName();
        } else {
            args << QStringLiteral("-m") << QString::fromUtf8(payload);
        }
        ++m_count;
        return run(QStringLiteral(MOSQUITTO_PUB), args);
    }
    const QSet<QByteArray>& topics() const { return m_topics; }
    int count() const { return m_count; }

private:
    quint16 m_port;
    QTemporaryDir m_dir;
    QSet<QByteArray> m_topics;
    int m_count = 0;
};

// The ground a cell is painted on, sampled inside its left edge.
QRgb groundOf(BoardWindow& window, int row) {
    QTableView* view = window.view();
    const QRect cell = view->visualRect(window.table().index(row, BoardTable::Name));
    const QImage shot = view->viewport()->grab().toImage();
    return shot.pixel(cell.left() + 2, cell.bottom() - 2) & 0xffffff;
}

bool mutedLook(BoardWindow& window, int row) {
    return groundOf(window, row) == (palette::kMutedGround & 0xffffff);
}

} // namespace

class TestFleetWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void threeConsolesMakeThreeRowsWithTheirLooks();
    void aRowOutOfSightIsPaintedAsItStandsWhenShown();
};

void TestFleetWindow::threeConsolesMakeThreeRowsWithTheirLooks() {
    Broker broker;
    QVERIFY(broker.start({QStringLiteral("listener %1 127.0.0.1").arg(broker.port()),
                          QStringLiteral("allow_anonymous true")}));
    Subscriber everything(broker.port(), "#");
    QTRY_VERIFY_WITH_TIMEOUT(everything.subscribed(), 10000);

    BoardWindow window(settings(broker.port(), QStringLiteral("board")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.board().brokerUp(), 10000);

    Publishing publish(broker.port());
    for (const char* name : {"mill-1", "lathe-2", "router-3"}) {
        const QByteArray base = QByteArray("cnc/") + name + '/';
        QVERIFY(publish(base + "status", "online"));
        QVERIFY(publish(base + "link", "online"));
        QVERIFY(publish(base + "state", stateOf(12.5, QStringLiteral("COM4"))));
    }
    QVERIFY(publish("cnc/lathe-2/link", "offline"));    // its port closed
    QVERIFY(publish("cnc/router-3/status", "offline")); // its console went away
    QVERIFY(publish("cnc/mill-1/event",
                    R"({"kind": "end_stop_tripped", "quantity": "x_min", "text": "X min", )"
                    R"("count": 1, "time": "2027-01-03T10:00:00.000Z"})",
                    false));

    BoardTable& table = window.table();
    QTRY_COMPARE_WITH_TIMEOUT(table.rowCount(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.board().machine(QStringLiteral("mill-1"))->event,
                              QStringLiteral("X min"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.board().machine(QStringLiteral("router-3"))->console == false,
                             10000);
    // Sorted by name.
    QCOMPARE(table.machineAt(0)->name, QStringLiteral("lathe-2"));
    QCOMPARE(table.machineAt(1)->name, QStringLiteral("mill-1"));
    QCOMPARE(table.machineAt(2)->name, QStringLiteral("router-3"));
    QCOMPARE(table.data(table.index(1, BoardTable::X), Qt::DisplayRole).toString(),
             QStringLiteral("12.50"));
    QCOMPARE(table.data(table.index(1, BoardTable::Port), Qt::DisplayRole).toString(),
             QStringLiteral("COM4 57600"));
    // Only the live one has the ordinary look; the others say why in their tooltip.
    QTRY_VERIFY(!mutedLook(window, 1));
    QVERIFY(mutedLook(window, 0));
    QVERIFY(mutedLook(window, 2));
    QVERIFY(table.data(table.index(2, BoardTable::State), Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("вышла")));

    // The filter lists what holds its text, and all again once cleared.
    window.filter()->setText(QStringLiteral("MILL"));
    QTRY_COMPARE(table.rowCount(), 1);
    QCOMPARE(table.machineAt(0)->name, QStringLiteral("mill-1"));
    window.filter()->clear();
    QTRY_COMPARE(table.rowCount(), 3);

    // A message larger than 16 KiB is read past and counted; the connection stays.
    QVERIFY(publish("cnc/mill-1/event", QByteArray(20000, 'x'), false));
    QTRY_COMPARE_WITH_TIMEOUT(window.droppedBefore(), std::int64_t(1), 10000);
    QVERIFY(window.board().brokerUp());
    QVERIFY(publish("cnc/mill-1/link", "online"));
    QTRY_VERIFY(window.status()->text().contains(QStringLiteral("16")));

    // Nothing reached the broker from the board: every message the
    // subscriber saw is one the test published.
    QTRY_COMPARE_WITH_TIMEOUT(int(everything.size()), publish.count(), 10000);
    for (const Subscriber::Message& m : everything.messages())
        QVERIFY2(publish.topics().contains(m.topic), m.topic.constData());

    // Losing the broker mutes every row and says so; back, the retained
    // messages make the live row live again.
    broker.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!window.board().brokerUp(), 10000);
    QTRY_VERIFY(mutedLook(window, 1));
    QVERIFY(window.status()->text().contains(QStringLiteral("Нет брокера")));
    QCOMPARE(table.rowCount(), 3);
    QVERIFY(broker.restart());
    QTRY_VERIFY_WITH_TIMEOUT(window.board().brokerUp(), 40000);
}

// The board's table drawn by its own cells in a view of a few rows; rows out
// of sight are brought up to date without telling the view.
struct Sheet {
    explicit Sheet(const fleet::Board& board) : table(board), cells(table) {
        view.setModel(&table);
        view.setItemDelegate(&cells);
        view.resize(900, 160);
        for (int c = 0; c < BoardTable::Columns; ++c)
            view.setColumnWidth(c, 64);
        view.setColumnWidth(BoardTable::State, 130);
        view.setColumnWidth(BoardTable::Heater, 100);
    }
    void refresh(const QDateTime& now) {
        const int last = view.rowAt(view.viewport()->height() - 1);
        table.refresh(now, std::max(view.rowAt(0), 0), last < 0 ? table.rowCount() : last);
    }
    // What the view paints for a cell once scrolled to it; null if it never shows it.
    QImage cell(int row, int column) {
        const QModelIndex at = table.index(row, column);
        for (int i = 0; i < 100; ++i) {
            view.scrollTo(at);
            QTest::qWait(5); // the view lays its rows out in its own time
            const QRect r = view.visualRect(at);
            if (view.viewport()->rect().contains(r))
                return view.viewport()->grab(r).toImage();
        }
        return {};
    }
    BoardTable table;
    BoardCells cells;
    QTableView view;
};

void TestFleetWindow::aRowOutOfSightIsPaintedAsItStandsWhenShown() {
    fleet::Board board;
    board.setBrokerUp(true);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto name = [](int i) { return "cnc/m" + QByteArray::number(i).rightJustified(2, '0'); };
    for (int i = 0; i < 60; ++i) {
        board.take(name(i) + "/status", "online", true, now);
        board.take(name(i) + "/link", "online", true, now);
        board.take(name(i) + "/state", stateOf(i, QStringLiteral("COM4")), true, now);
    }
    Sheet sheet(board);
    sheet.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet.view));
    sheet.refresh(now);
    QVERIFY(sheet.view.rowAt(sheet.view.viewport()->height() - 1) < 50); // row 50 out of sight

    // Row 50 moves, goes muted and gets a wider number while out of sight.
    board.take(name(50) + "/state", stateOf(-12345.5, QStringLiteral("COM9")), true, now);
    board.take(name(50) + "/link", "offline", true, now);
    sheet.refresh(now);
    QCOMPARE(sheet.table.data(sheet.table.index(50, BoardTable::X), Qt::DisplayRole).toString(),
             QStringLiteral("-12345.50"));

    // Shown, it looks as a view that never saw it before paints it.
    Sheet fresh(board);
    fresh.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh.view));
    fresh.refresh(now);
    for (int column : {int(BoardTable::State), int(BoardTable::Port), int(BoardTable::X),
                       int(BoardTable::Heater), int(BoardTable::EndStops)}) {
        const QImage shown = sheet.cell(50, column);
        QVERIFY(!shown.isNull());
        QVERIFY2(shown == fresh.cell(50, column),
                 qPrintable(QStringLiteral("column %1").arg(column)));
    }
    QVERIFY(sheet.cell(50, BoardTable::X) != sheet.cell(49, BoardTable::X));
}

QTEST_MAIN(TestFleetWindow)
#include "test_fleet_window.moc"
