// The console in English, started as main() starts it with --language en:
// nothing the operator reads is left in Russian, through the start and the
// typical actions (window texts, tooltips, status panels, boxes, context
// menus, the graph window, Qt's own texts); and the language changes nothing
// that leaves the console: each composing control puts the same bytes on the
// wire and into the preview, the reports give the same read-outs, the relay
// and the link carry the same bytes and log.txt gets the same entries as in
// Russian.
#include "app/BrokerWiring.h"
#include "app/GraphWindow.h"
#include "app/QtTranslations.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "cli/CommandLine.h"
#include "cli/PortList.h"
#include "mqtt/Publisher.h"
#include "protocol/Cp1251.h"
#include "relay/RelaySockets.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RelayTestSupport.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/TForm2Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QtTest>
#include <map>
#include <memory>

using Panel = StatusBar::Panel;

namespace {

const QString kPortName = QStringLiteral("COM9");
const QString kMissingPort = QStringLiteral("COM8"); // linked to a device that is not there

QStringList argumentsWith(std::initializer_list<const char*> options) {
    QStringList arguments{QStringLiteral("/usr/bin/cnc-console")};
    for (const char* option : options)
        arguments << QString::fromLatin1(option);
    return arguments;
}

// The catalogues of the language the arguments ask for, as main() installs
// them, in place of any installed before.
void speak(const QStringList& arguments) {
    QCoreApplication& app = *QCoreApplication::instance();
    for (QTranslator* translator : app.findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    const Language language = cli::languageOf(arguments);
    QVERIFY(installLanguage(app, language));
}

bool hasCyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Boxes answered by the test, every text they were given kept.
class RecordingDialogs : public FakeDialogs {
public:
    QStringList filters;
    std::optional<QString> openFile(QWidget*, const QString& filter) override {
        filters << filter;
        return std::nullopt;
    }
    QStringList texts() const {
        QStringList all = errors + filters;
        for (const Message& m : messages)
            all << m.text << m.caption;
        for (const Query& q : queries)
            all << q.caption << q.prompt;
        return all;
    }
};

// Where a text was seen, for the failure message.
QString placeOf(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className())
                                               : p->objectName());
    return path.join(QLatin1Char('/'));
}

// Everything the operator can read on a window and in what it holds.
QStringList textsOf(QWidget* window) {
    QStringList texts;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        const QString at = placeOf(w) + QStringLiteral(": ");
        const auto add = [&](const QString& text) {
            if (!text.isEmpty())
                texts << at + text;
        };
        if (w->isWindow())
            add(w->windowTitle());
        add(w->toolTip());
        add(w->accessibleName());
        add(w->accessibleDescription());
        add(w->statusTip());
        add(w->whatsThis());
        for (const QAction* a : w->actions())
            add(a->text());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(e->text());
            add(e->placeholderText());
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                add(c->itemText(i));
                add(c->itemData(i, Qt::ToolTipRole).toString());
            }
        }
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                add(t->tabText(i));
                add(t->tabToolTip(i));
            }
        }
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            add(m->toPlainText());
        if (auto* v = qobject_cast<LogView*>(w)) {
            for (int i = 0; i < v->lineCount(); ++i)
                add(v->lineText(i));
        }
        if (auto* s = qobject_cast<StatusBar*>(w)) {
            for (const Panel panel : StatusBar::kAllPanels)
                add(s->panelText(panel));
        }
        if (auto* v = qobject_cast<QChartView*>(w)) {
            QChart* chart = v->chart();
            add(chart->title());
            for (const QAbstractAxis* axis : chart->axes())
                add(axis->titleText());
            for (const QAbstractSeries* series : chart->series())
                add(series->name());
        }
    }
    return texts;
}

// The texts of the context menu a right click on `target` opens, whether it
// runs the menu's own loop (closed from a timer) or pops it up and returns.
QStringList contextMenuTexts(QWidget* target, QAction** graph = nullptr) {
    QStringList texts;
    const auto take = [&]() -> bool {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << placeOf(target) + QStringLiteral(" menu: ") + a->text();
            if (graph && a->objectName() == QLatin1String("graphAction"))
                *graph = a;
        }
        if (!graph || !*graph)
            menu->close();
        return true;
    };
    QTimer poll;
    int tries = 0;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (take() || ++tries > 300)
            poll.stop();
    });
    poll.start();
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    if (poll.isActive()) {
        poll.stop();
        take();
    }
    return texts;
}

// The start of a sent line that the wire carries next: everything up to the
// marker line sent after each press.
const QByteArray kMarker = "#\n";

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void commandLineInEnglish_data();
    void commandLineInEnglish();
    void windowsInEnglish();
    void buttonsToldApart_data();
    void buttonsToldApart();
    void nothingLeavingTheConsoleChanges();

private:
    // What leaves the console in one language.
    struct Outgoing {
        std::map<QString, QByteArray> wire;  // press -> bytes on the wire
        std::map<QString, QString> routed;   // press -> the preview's input after it
        std::map<QString, QString> readouts; // read-out -> text after the reports
        QStringList receiveView;             // lines of the receive view
        QByteArray relayed;                  // what a watcher received
        QByteArray linked;                   // what the link's peer received
        QList<QByteArray> log;               // log.txt entries, without their times
    };
    void openWindows();
    void openPort();
    void outgoing(const QStringList& arguments, Outgoing& out);

    ConsoleFixture m_console;
    RecordingDialogs m_dialogs;
};

void TestLanguage::initTestCase() {
    m_console.useHome();
    QVERIFY(QDir().mkpath(m_console.portsDir()));
    QVERIFY(QFile::link(QStringLiteral("/dev/cnc-console-test-absent"),
                        m_console.portsDir() + QLatin1Char('/') + kMissingPort));
    // An English desktop or a Russian one: only --language decides.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestLanguage::cleanup() {
    m_console.stop();
    m_dialogs = RecordingDialogs();
}

void TestLanguage::openWindows() {
    ConsoleFixture::Start how;
    how.preview = true;
    how.beforeShow = [this](TForm1Probe&) {
        m_console.form->setDialogs(&m_dialogs);
        m_console.preview->setDialogs(&m_dialogs);
    };
    m_console.start(kPortName, how);
}

void TestLanguage::openPort() {
    m_console.ui->ComboBox1->setCurrentText(kPortName);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
}

void TestLanguage::commandLineInEnglish_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("--help") << argumentsWith({"--language", "en", "--help"}) << 0;
    QTest::newRow("--version, the language given with =")
        << argumentsWith({"--language=en", "--version"}) << 0;
    QTest::newRow("an unknown option") << argumentsWith({"--language", "en", "--frobnicate"}) << 2;
    QTest::newRow("a stray argument") << argumentsWith({"-language", "en", "file.gcode"}) << 2;
    QTest::newRow("an option without its value")
        << argumentsWith({"--language", "en", "--relay-address"}) << 2;
    QTest::newRow("the language after the wrong option")
        << argumentsWith({"--frobnicate", "--language", "en"}) << 2;
}

// The texts main() prints, made under the catalogues it installs first.
void TestLanguage::commandLineInEnglish() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    speak(arguments);
    const cli::CommandLine line = cli::parse(arguments);
    QCOMPARE(line.status, status);
    QCOMPARE(line.language, Language::English);
    const QString printed = line.out + line.err;
    QVERIFY(!printed.isEmpty());
    QVERIFY2(!hasCyrillic(printed), qPrintable(printed));
    const QString report = ports::report();
    QVERIFY2(!hasCyrillic(report), qPrintable(report));
}

void TestLanguage::buttonsToldApart_data() {
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("english");
    QTest::newRow("the port button opens the port")
        << false << "SpeedButton1" << false << "Open port";
    QTest::newRow("the port button, once open, closes the port")
        << false << "SpeedButton1" << true << "Close port";
    QTest::newRow("the button beside the preview toggle quits")
        << false << "Button4" << false << "Quit";
    QTest::newRow("the receive view's button clears the log")
        << false << "Button3" << false << "Clear log";
    QTest::newRow("the preview's button under its log clears the log")
        << true << "Button2" << false << "Clear log";
    QTest::newRow("the preview's button beside Redraw clears the path")
        << true << "Button8" << false << "Clear path";
}

void TestLanguage::buttonsToldApart() {
    QFETCH(bool, preview);
    QFETCH(QString, control);
    QFETCH(bool, portOpen);
    QFETCH(QString, english);
    speak(argumentsWith({"--language", "en"}));
    openWindows();
    if (portOpen)
        openPort();
    QWidget* window =
        preview ? static_cast<QWidget*>(m_console.preview.get()) : m_console.form.get();
    auto* button = window->findChild<QAbstractButton*>(control);
    QVERIFY(button);
    QCOMPARE(button->text(), english);
}

void TestLanguage::windowsInEnglish() {
    constexpr quint16 kRelayPort = 1006;
    constexpr quint16 kLinkPort = 1007;
    constexpr quint16 kTakenPort = 1008;
    SKIP_WITHOUT_PORT(kRelayPort);
    speak(argumentsWith({"--language", "en"}));
    WorkDir dir;
    openWindows();
    QStringList seen;
    const auto look = [&](const QString& stage) {
        for (QWidget* w : {static_cast<QWidget*>(m_console.form.get()),
                           static_cast<QWidget*>(m_console.preview.get())})
            for (const QString& t : textsOf(w))
                seen << stage + QStringLiteral(" | ") + t;
        if (GraphWindow* graph = m_console.ui->graphWindow())
            for (const QString& t : textsOf(graph))
                seen << stage + QStringLiteral(" | ") + t;
    };
    look(QStringLiteral("at start"));
    QTest::mouseClick(m_console.ui->SpeedButton15, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(m_console.preview.get()));
    look(QStringLiteral("preview shown"));

    // Context menus: the receive views', a read-out's with its graph, a line edit's.
    seen << contextMenuTexts(m_console.ui->RichEdit1->viewport());
    seen << contextMenuTexts(TForm2Probe(*m_console.preview).RichEdit1->viewport());
    QAction* graph = nullptr;
    seen << contextMenuTexts(m_console.ui->control<QLineEdit>("Edit30"), &graph);
    QVERIFY(graph);
    graph->trigger();
    if (QWidget* menu = QApplication::activePopupWidget())
        menu->close();
    QVERIFY(m_console.ui->graphWindow());
    m_console.ui->feedReport("T[0]=25.5");
    look(QStringLiteral("graph open"));
    const std::unique_ptr<QMenu> editMenu(m_console.ui->Edit10->createStandardContextMenu());
    for (const QAction* a : editMenu->actions())
        seen << QStringLiteral("Edit10 standard menu: ") + a->text();

    // The port: a name whose device is missing, then the pseudo-terminal.
    m_console.ui->ComboBox1->setCurrentText(kMissingPort);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    look(QStringLiteral("open failed"));
    openPort();
    look(QStringLiteral("port open"));
    QWidget* speed = m_console.form->findChild<QWidget*>(QStringLiteral("Button5"));
    QTest::mouseClick(speed, Qt::LeftButton, {}, speed->rect().center());
    QVERIFY(!m_console.pty->read(16, 2000).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->StatusBar1->panelText(Panel::Port).isEmpty(), 2000);
    look(QStringLiteral("line sent"));
    m_console.ui->Edit10->setText(QStringLiteral("G1\nG2"));
    QTest::keyClick(m_console.ui->Edit10, Qt::Key_Return);
    look(QStringLiteral("line refused"));
    m_console.ui->Edit10->setText(QStringLiteral("G1;5"));
    QWidget* execute = m_console.form->findChild<QWidget*>(QStringLiteral("Button11"));
    QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(TForm2Probe(*m_console.preview).RichEdit1->lineCount() > 1, 5000);
    look(QStringLiteral("line routed to the preview"));
    QTest::mouseClick(TForm2Probe(*m_console.preview).Button1, Qt::LeftButton); // the open-file box
    QCOMPARE(m_dialogs.filters.size(), 1);
    const QString sentStatus = m_console.ui->StatusBar1->panelText(Panel::Port);
    m_console.pty->closeMaster(); // the device goes away
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->SpeedButton1->isChecked(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->StatusBar1->panelText(Panel::Port) != sentStatus, 5000);
    look(QStringLiteral("device lost"));

    // The relay server with a watcher coming and going, then on a taken port.
    m_console.ui->UpDown2->setPosition(kRelayPort);
    m_console.ui->CheckBox6->click();
    QVERIFY(m_console.ui->CheckBox6->isChecked());
    {
        Watcher watcher(kRelayPort);
        QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->StatusBar1->panelText(Panel::Relay).isEmpty(),
                                 5000);
        look(QStringLiteral("watcher connected"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->ServerRelayOn(), 5000);
    look(QStringLiteral("watcher gone"));
    m_console.ui->CheckBox6->click();
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, kTakenPort));
    m_console.ui->UpDown2->setPosition(kTakenPort);
    m_console.ui->CheckBox6->click();
    QVERIFY(!m_console.ui->CheckBox6->isChecked());
    QCOMPARE(m_dialogs.errors.size(), 1);

    // The client link up and down, then to a port where nobody listens.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, kLinkPort));
    m_console.ui->UpDown1->setPosition(kLinkPort);
    m_console.ui->CheckBox5->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->UplinkUp() && peer.hasPendingConnections(), 5000);
    look(QStringLiteral("link up"));
    delete peer.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->UplinkUp(), 5000);
    look(QStringLiteral("link down"));
    peer.close();
    m_console.ui->CheckBox5->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.errors.size(), 2, 5000);
    m_console.ui->CheckBox5->setChecked(false);

    // The log cannot be written: its box.
    QVERIFY(QFile::remove(dir.logPath()));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("log.txt")));
    m_console.ui->UpDown2->setPosition(kRelayPort);
    m_console.ui->CheckBox6->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialogs.messages.empty(), 5000);
    m_console.ui->CheckBox6->click();
    for (const QString& t : m_dialogs.texts())
        seen << QStringLiteral("box: ") + t;

    // The MQTT publisher with no broker to reach: the spare panel's tooltip
    // and the lines it prints.
    {
        mqtt::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = 1;
        settings.name = QStringLiteral("mill");
        mqtt::Publisher publisher(std::move(settings));
        QStringList said{publisher.status()};
        connect(&publisher, &mqtt::Publisher::stateChanged, this,
                [&](const QString& line) { said << line; });
        mqtt::attach(publisher, *m_console.form);
        QTRY_VERIFY_WITH_TIMEOUT(said.size() >= 2, 10000); // then it waits to try again
        look(QStringLiteral("no MQTT broker"));
        for (const QString& t : said)
            seen << QStringLiteral("MQTT: ") + t;
    }

    // Qt's own texts.
    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (const QAbstractButton* b : buttons.buttons())
        seen << QStringLiteral("standard button: ") + b->text();

    QStringList russian;
    for (const QString& t : seen)
        if (hasCyrillic(t))
            russian << t;
    russian.removeDuplicates();
    for (const QString& t : russian) // the failure message alone would be cut short
        qWarning().noquote() << "left in Russian:" << t;
    QVERIFY2(russian.isEmpty(), qPrintable(russian.value(0)));
    // Every kind of text was looked at.
    for (const char* kind : {"menu: ", "box: ", "standard button: ", "StatusBar1: ", "MQTT: "})
        QVERIFY2(seen.filter(QLatin1String(kind)).size() > 0, kind);
}

void TestLanguage::outgoing(const QStringList& arguments, Outgoing& out) {
    constexpr quint16 kRelayPort = 1009;
    constexpr quint16 kLinkPort = 1010;
    speak(arguments);
    WorkDir dir;
    openWindows();
    // The watcher's name in the log comes from a reverse lookup whose speed is
    // the machine's, not the language's: both runs are given the same name.
    m_console.ui->serverSocket().peerNames().setLookup(
        [](const QString&, QObject* context, std::function<void(const QString&)> answer) {
            QTimer::singleShot(
                0, context, [answer = std::move(answer)] { answer(QStringLiteral("localhost")); });
        });
    openPort();
    // Every composing control: buttons with each mouse button, with and
    // without Shift, and Enter in each command line.
    QList<QAbstractButton*> controls;
    for (QAbstractButton* b : m_console.form->findChildren<QAbstractButton*>()) {
        const QString name = b->objectName();
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<UpDown*>(b->parentWidget()) ||
            name == QLatin1String("SpeedButton1") || name == QLatin1String("SpeedButton15") ||
            name == QLatin1String("Button3") || name == QLatin1String("Button4"))
            continue; // the window's own switches: the port, the preview, clear, close
        controls << b;
    }
    std::sort(controls.begin(), controls.end(),
              [](const QWidget* a, const QWidget* b) { return a->objectName() < b->objectName(); });
    m_console.ui->Edit10->setText(QStringLiteral("G1;2"));
    m_console.ui->Edit10_->setText(QStringLiteral("M5"));
    const auto sent = [&](const QString& press) {
        // The marker goes out after the press's own line, if it had one.
        m_console.ui->SendCmd0(QString::fromLatin1(kMarker.chopped(1)));
        QByteArray bytes = m_console.pty->read(1, 2000);
        while (!bytes.endsWith(kMarker) && bytes.size() < 4096) {
            const QByteArray more = m_console.pty->read(1, 2000);
            if (more.isEmpty())
                break;
            bytes += more;
        }
        QVERIFY2(bytes.endsWith(kMarker), qPrintable(press));
        out.wire[press] = bytes.chopped(kMarker.size());
        out.routed[press] = TForm2Probe(*m_console.preview).Edit2->text();
    };
    for (QAbstractButton* b : controls) {
        for (const auto& [button, held] :
             {std::pair{Qt::LeftButton, Qt::KeyboardModifiers()},
              std::pair{Qt::RightButton, Qt::KeyboardModifiers()},
              std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            QTest::mouseClick(b, button, held, b->rect().center());
            sent(QStringLiteral("%1 %2 %3").arg(b->objectName()).arg(int(button)).arg(int(held)));
        }
    }
    QVERIFY(out.wire.size() > 60);
    for (QLineEdit* line : {m_console.ui->Edit10, m_console.ui->Edit10_}) {
        QTest::keyClick(line, Qt::Key_Return);
        sent(line->objectName() + QStringLiteral(" Enter"));
        QTest::keyClick(line, Qt::Key_Return, Qt::ShiftModifier);
        sent(line->objectName() + QStringLiteral(" Shift+Enter"));
    }

    // Reports, relayed to a watcher.
    m_console.ui->UpDown2->setPosition(kRelayPort);
    m_console.ui->CheckBox6->click();
    Watcher watcher(kRelayPort);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->ServerRelayOn(), 5000);
    const QList<QByteArray> reports = {"X_POS=12.5",   "Y_POS=-3",     "Z_POS=7",         "C_POS=1",
                                       "E_POS=2",      "pos_set[X]=4", "T[0]=215.5",      "T[1]=60",
                                       "endstop[X]=1", "ok",           "pos_set[E]=-1.25"};
    for (const QByteArray& report : reports)
        m_console.ui->feedReport(report);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.received.count('\n') == reports.size(), 5000);
    out.relayed = watcher.received;
    for (QLineEdit* e : m_console.form->findChildren<QLineEdit*>())
        if (e->isReadOnly())
            out.readouts[e->objectName()] = e->text();
    watcher.socket.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->ServerRelayOn(), 5000);
    m_console.ui->CheckBox6->click();

    // A press over the client link, the port closed.
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, kLinkPort));
    m_console.ui->UpDown1->setPosition(kLinkPort);
    m_console.ui->CheckBox5->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_console.ui->UplinkUp() && peer.hasPendingConnections(), 5000);
    std::unique_ptr<QTcpSocket> link(peer.nextPendingConnection());
    link->setParent(nullptr);
    QWidget* heater = m_console.form->findChild<QWidget*>(QStringLiteral("Button12"));
    QTest::mouseClick(heater, Qt::LeftButton, {}, heater->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(link->bytesAvailable() > 0, 5000);
    out.linked = link->readAll();
    m_console.ui->CheckBox5->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_console.ui->UplinkUp(), 5000);

    for (int i = 0; i < m_console.ui->RichEdit1->lineCount(); ++i)
        out.receiveView << m_console.ui->RichEdit1->lineText(i);
    out.log = dir.entries();
    cleanup();
}

void TestLanguage::nothingLeavingTheConsoleChanges() {
    SKIP_WITHOUT_PORT(1009);
    Outgoing russian;
    outgoing(argumentsWith({}), russian);
    if (QTest::currentTestFailed())
        return;
    Outgoing english;
    outgoing(argumentsWith({"--language", "en"}), english);
    if (QTest::currentTestFailed())
        return;
    for (const auto& [press, bytes] : russian.wire) {
        QCOMPARE(english.wire.at(press), bytes);
        QCOMPARE(english.routed.at(press), russian.routed.at(press));
    }
    QCOMPARE(english.wire.size(), russian.wire.size());
    QCOMPARE(english.readouts, russian.readouts);
    QCOMPARE(english.receiveView, russian.receiveView);
    QCOMPARE(english.relayed, russian.relayed);
    QCOMPARE(english.linked, russian.linked);
    QCOMPARE(english.log, russian.log);
    QVERIFY(english.log.size() >= 4); // server on and off, watcher in and out, link up and down
    // The log stays in Russian, in both languages.
    QVERIFY(hasCyrillic(cp1251::decode(english.log.join('\n'))));
}

QTEST_MAIN(TestLanguage)
#include "test_language.moc"
