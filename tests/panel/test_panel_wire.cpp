// Panel presses in the real window with the port open on a pseudo-terminal:
// each sent line arrives on the wire exactly, with one LF; a routed line puts
// nothing on the wire.
#include "PtyController.h"
#include "TForm1.h"
#include "TForm2.h"
#include "Widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
// The pseudo-terminal is set up under this name and the form selects the same one, so both sides
// have to use this constant.
const QString kPortName = QStringLiteral("COM9");
}

class TestPanelWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void pressPutsLineOnWire_data();
    void pressPutsLineOnWire();

private:
    // Lives as long as the test object and is deleted with it, whereas the three objects below are
    // made anew for each row.
    QTemporaryDir m_config;
    std::unique_ptr<PtyController> m_pty;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm2> m_preview;
};

// Runs once, before a form exists, so that each form finds its configuration in the temporary
// directory and the user's own settings stay out of the test.
void TestPanelWire::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

// Qt Test calls this before each row. The order matters: the port has to exist before the form is
// told to open it, and the preview has to be attached before a press can be routed to it. The
// checked button is taken as the sign that the port is open.
void TestPanelWire::init() {
    m_pty = std::make_unique<PtyController>(m_config.path() + QStringLiteral("/cnc-console/ports"),
                                            kPortName);
    QVERIFY(m_pty->ok());
    m_form = std::make_unique<TForm1>();
    m_preview = std::make_unique<TForm2>();
    m_form->setPreview(m_preview.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->ComboBox1->setCurrentText(kPortName);
    QTest::mouseClick(m_form->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_form->SpeedButton1->isChecked());
}

// The form goes first, because it holds a plain pointer to the preview and has the port open. Left
// to the destructor, the members would go in reverse order, with the preview before the form.
void TestPanelWire::cleanup() {
    m_form.reset();
    m_preview.reset();
    m_pty.reset();
}

// An empty wire column means that the line must go to the preview instead. Shift alone does not
// decide this: the c G jog is still sent with Shift held, and Button11 goes to the preview without
// it.
void TestPanelWire::pressPutsLineOnWire_data() {
    QTest::addColumn<QString>("control"); // a button, or a command line for Enter
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("typed"); // into the command line, when one is used
    QTest::addColumn<QByteArray>("wire");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift(Qt::ShiftModifier);
    QTest::newRow("x jog") << "SpeedButton4" << Qt::LeftButton << none << ""
                           << QByteArray("g-1;0;0\n");
    QTest::newRow("z G jog, right button")
        << "SpeedButton13" << Qt::RightButton << none << "" << QByteArray("G;;1\n");
    QTest::newRow("c G jog with Shift still sent")
        << "SpeedButton8" << Qt::LeftButton << shift << "" << QByteArray("G0;0;0;1\n");
    QTest::newRow("speed v") << "Button5" << Qt::LeftButton << none << ""
                             << QByteArray("v10;50;2;50;50\n");
    QTest::newRow("right delays") << "Button16" << Qt::LeftButton << none << ""
                                  << QByteArray("D5000;5000;5000;-1;-1\n");
    QTest::newRow("heater, middle button")
        << "Button12" << Qt::MiddleButton << none << "" << QByteArray("T200;0\n");
    QTest::newRow("Enter in the command line")
        << "Edit10" << Qt::NoButton << none << "G1;2" << QByteArray("G1;2\n");
    // The letters go out as one Windows-1251 byte each. The literal is split because the 5 would
    // otherwise be read as a further digit of the \xE6 escape.
    QTest::newRow("Cyrillic in the second line, send button")
        << "Button2_" << Qt::LeftButton << none << QString::fromUtf8("Жж5")
        << QByteArray("\xC6\xE6"
                      "5\n");
    QTest::newRow("empty line: a lone LF")
        << "Button2" << Qt::LeftButton << none << "" << QByteArray("\n");
    QTest::newRow("GO with Shift: preview")
        << "Button1" << Qt::LeftButton << shift << "" << QByteArray();
    QTest::newRow("y G jog with Shift: preview")
        << "SpeedButton9" << Qt::RightButton << shift << "" << QByteArray();
    QTest::newRow("Shift+Enter: preview")
        << "Edit10_" << Qt::NoButton << shift << "G5" << QByteArray();
    QTest::newRow("Shift on send: preview")
        << "Button2" << Qt::LeftButton << shift << "G5" << QByteArray();
    QTest::newRow("execute: preview")
        << "Button11" << Qt::LeftButton << none << "G5" << QByteArray();
}

void TestPanelWire::pressPutsLineOnWire() {
    QFETCH(QString, control);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, typed);
    QFETCH(QByteArray, wire);
    // The trailing underscore marks the controls of the second command line, so the text is typed
    // into the line that the pressed control belongs to.
    const bool secondRow = control.endsWith(QLatin1Char('_'));
    QLineEdit* line = secondRow ? m_form->Edit10_ : m_form->Edit10;
    line->setText(typed);
    const int routedBefore = m_preview->Edit2->text().size();
    // A name that is not found gives null here as well, so it ends in the other branch, where
    // QVERIFY reports it.
    if (auto* edit = qobject_cast<QLineEdit*>(m_form->findChild<QWidget*>(control))) {
        QTest::keyClick(edit, Qt::Key_Return, held);
    } else {
        QWidget* w = m_form->findChild<QWidget*>(control);
        QVERIFY(w);
        QTest::mouseClick(w, button, held, w->rect().center());
    }
    QCOMPARE(m_pty->read(wire.size(), 2000), wire);
    // For a routed line the read above asks for zero bytes, so this one is what shows that the
    // wire stayed silent.
    QCOMPARE(m_pty->read(1, 200), QByteArray()); // and nothing after it
    const bool routed = wire.isEmpty();
    // Checks both directions: a routed line must make the preview's text longer, and a line sent
    // on the wire must leave its length alone.
    QCOMPARE(m_preview->Edit2->text().size() > routedBefore, routed);
}

QTEST_MAIN(TestPanelWire)
#include "test_panel_wire.moc"
