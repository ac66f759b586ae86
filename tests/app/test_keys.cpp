// Keys do what they point at: no key reaches the port button, opening or
// closing the port never leaves the focus on a value a key could change, the
// track bars move the way the keys point, and a focused command button clicks
// on Enter as on Space. The port is a real pseudo-terminal.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "tests/support/ConsoleFixture.h"
#include "tests/support/PtyController.h"
#include "tests/support/TForm1Probe.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QString kPortName = QStringLiteral("COM9");

// The texts of every edit box, to see that a key changed none of them.
QStringList editTexts(const TForm1& form) {
    QStringList texts;
    for (const QLineEdit* e : form.findChildren<QLineEdit*>())
        texts << e->objectName() + QLatin1Char('=') + e->text();
    return texts;
}

// Vertical centre of a track bar's thumb as drawn. Pictures at both ends of
// the range differ from the current one where either thumb is; where both
// differ, only the current thumb is.
double thumbCentre(QSlider* bar) {
    const QSignalBlocker quiet(bar);
    const int value = bar->value();
    const auto picture = [bar](int v) {
        bar->setValue(v);
        return bar->grab().toImage();
    };
    const QImage low = picture(bar->minimum());
    const QImage high = picture(bar->maximum());
    const QImage now = picture(value);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (now.pixel(x, y) != low.pixel(x, y) && now.pixel(x, y) != high.pixel(x, y)) {
                sum += y;
                ++count;
            }
    return count ? sum / count : -1;
}

} // namespace

class TestKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowOpensWithNothingFocused();
    void tabNeverReachesSpeedButtonsOrArrows();
    void portButtonLeavesTheFocusWhereItWas();
    void openAndCloseLeaveNoValueFocused_data();
    void openAndCloseLeaveNoValueFocused();
    void trackBarsMoveTheWayTheKeysPoint_data();
    void trackBarsMoveTheWayTheKeysPoint();
    void enterClicksAFocusedButton_data();
    void enterClicksAFocusedButton();
    void heldEnterClicksOnce();
    void wheelMovesOnlyAFocusedStepList_data();
    void wheelMovesOnlyAFocusedStepList();

private:
    void focus(QWidget* w) {
        m_console.form->activateWindow();
        w->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(w->hasFocus(), 2000);
    }
    // Lines the receive view gained since the last call: sent ones in blue,
    // routed ones in purple.
    QStringList echoed() {
        QStringList lines;
        const LogView& view = *m_console.ui->RichEdit1;
        for (qint64 id = m_seen; id < view.totalAdded(); ++id) {
            const int i = int(id - (view.totalAdded() - view.lineCount()));
            const bool routed = view.lineColor(i) == QColor(palette::kRouted);
            lines << (routed ? QStringLiteral("preview: ") : QStringLiteral("controller: ")) +
                         view.lineText(i);
        }
        m_seen = view.totalAdded();
        return lines;
    }

    ConsoleFixture m_console;
    qint64 m_seen = 0;
};

void TestKeys::initTestCase() {
    m_console.useHome();
}

void TestKeys::init() {
    m_console.start(kPortName, {true, {}, false, {}});
    m_seen = 0;
}

void TestKeys::cleanup() {
    m_console.stop();
}

// The first control in the chain is the x jog step: a digit typed into a
// window that just opened must not change it.
void TestKeys::windowOpensWithNothingFocused() {
    m_console.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_console.form.get()));
    QCOMPARE(QApplication::focusWidget(), m_console.form.get());
    const QStringList before = editTexts(*m_console.form);
    QTest::keyClicks(m_console.form.get(), QStringLiteral("5 "));
    QCOMPARE(editTexts(*m_console.form), before);
    QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    QTest::keyClick(m_console.form.get(), Qt::Key_Tab); // Tab still walks on
    QCOMPARE(QApplication::focusWidget(), m_console.ui->control<QWidget>("Edit1"));
}

// A speed button cannot take the focus, nor can the up-down arrows: Tab walks
// the whole window and stops on none of them, so no Space presses them.
void TestKeys::tabNeverReachesSpeedButtonsOrArrows() {
    focus(m_console.ui->Edit10);
    QSet<QWidget*> visited;
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.insert(QApplication::focusWidget());
    }
    QVERIFY(visited.contains(m_console.ui->ComboBox1)); // the walk went round
    for (QWidget* w : visited) {
        QVERIFY2(!qobject_cast<SpeedButton*>(w), qPrintable(w->objectName()));
        QVERIFY2(!qobject_cast<UpDown*>(w->parentWidget()), "an up-down arrow");
    }
    QVERIFY(!m_console.ui->SpeedButton1->isChecked());
    QCOMPARE(m_console.ui->UpDown1->position(), 1000);
    QCOMPARE(m_console.ui->UpDown2->position(), 1000);
}

void TestKeys::portButtonLeavesTheFocusWhereItWas() {
    focus(m_console.ui->Edit10);
    QTest::mouseClick(m_console.ui->SpeedButton1, Qt::LeftButton);
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
    QCOMPARE(QApplication::focusWidget(), m_console.ui->Edit10);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // types into the line only
    QVERIFY(m_console.ui->SpeedButton1->isChecked());
    QCOMPARE(m_console.ui->Edit10->text(), QStringLiteral(" "));
}

void TestKeys::openAndCloseLeaveNoValueFocused_data() {
    QTest::addColumn<QString>("focused"); // before the press
    QTest::addColumn<bool>("closing");    // the press closes an open port
    QTest::addColumn<bool>("kept");       // the focus stays there; otherwise on the window
    QTest::newRow("a command line keeps the focus when the port opens")
        << "Edit10" << false << true;
    QTest::newRow("a command line keeps the focus when the port closes")
        << "Edit10_" << true << true;
    QTest::newRow("a jog step chosen by the operator keeps the focus") << "Edit1" << false << true;
    QTest::newRow("the port list, disabled by the opening, hands it to the window")
        << "ComboBox1" << false << false;
    QTest::newRow("the baud list, disabled by the opening, hands it to the window")
        << "ComboBox2" << false << false;
    QTest::newRow("the link box, disabled by the opening, hands it to the window")
        << "CheckBox5" << false << false;
    QTest::newRow("DTR, disabled by the closing, hands it to the window")
        << "CheckBox1" << true << false;
    QTest::newRow("RTS, disabled by the closing, hands it to the window")
        << "CheckBox2" << true << false;
}

void TestKeys::openAndCloseLeaveNoValueFocused() {
    QFETCH(QString, focused);
    QFETCH(bool, closing);
    QFETCH(bool, kept);
    TForm1Probe f(*m_console.form);
    if (closing) {
        QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
        QVERIFY(f.SpeedButton1->isChecked());
    }
    QWidget* w = f.control<QWidget>(qPrintable(focused));
    focus(w);
    QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    QCOMPARE(f.SpeedButton1->isChecked(), !closing);
    QCOMPARE(QApplication::focusWidget(), kept ? w : static_cast<QWidget*>(&f.form()));
    if (!kept) {
        // Whatever the operator types next changes nothing.
        const QStringList before = editTexts(f.form());
        const bool dtr = f.CheckBox1->isChecked();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5 "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(editTexts(f.form()), before);
        QCOMPARE(f.CheckBox1->isChecked(), dtr);
        QCOMPARE(f.ComboBox1->currentText(), kPortName);
        QCOMPARE(f.ComboBox2->currentText(), QStringLiteral("57600"));
        QCOMPARE(f.SpeedButton1->isChecked(), !closing);
    }
}

void TestKeys::trackBarsMoveTheWayTheKeysPoint_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");       // 0: the wheel instead
    QTest::addColumn<int>("wheel");     // eighths of a degree, up positive
    QTest::addColumn<bool>("up");       // the thumb moves up the bar
    QTest::addColumn<QString>("shown"); // the list entry the box then holds
    const int up = Qt::Key_Up, down = Qt::Key_Down;
    const int pageUp = Qt::Key_PageUp, pageDown = Qt::Key_PageDown;
    QTest::newRow("Up moves the x jog thumb up, to 5") << "TrackBar1"
                                                       << "Edit1" << 3 << up << 0 << true << "5";
    QTest::newRow("PageUp moves the x jog thumb up, to 5")
        << "TrackBar1"
        << "Edit1" << 3 << pageUp << 0 << true << "5";
    QTest::newRow("Down moves the x jog thumb down, to 20")
        << "TrackBar1"
        << "Edit1" << 3 << down << 0 << false << "20";
    QTest::newRow("PageDown moves the z speed thumb down, to 20")
        << "TrackBar6"
        << "Edit15" << 2 << pageDown << 0 << false << "20";
    QTest::newRow("Up moves the e speed V thumb up, to 20")
        << "TrackBar16"
        << "Edit25" << 4 << up << 0 << true << "20";
    QTest::newRow("the wheel turned up moves the z Mx thumb up, to 200")
        << "TrackBar12"
        << "Edit21" << 9 << 0 << 120 << true << "200";
    QTest::newRow("the wheel turned down moves the z Mx thumb down, to 500")
        << "TrackBar12"
        << "Edit21" << 9 << 0 << -120 << false << "500";
}

void TestKeys::trackBarsMoveTheWayTheKeysPoint() {
    QFETCH(QString, bar);
    QFETCH(QString, edit);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, wheel);
    QFETCH(bool, up);
    QFETCH(QString, shown);
    auto* slider = m_console.ui->control<QSlider>(qPrintable(bar));
    QVERIFY(slider);
    slider->setValue(start);
    focus(slider);
    const double before = thumbCentre(slider);
    if (key) {
        QTest::keyClick(slider, Qt::Key(key));
    } else {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        QWheelEvent turn(at, slider->mapToGlobal(at), QPoint(), QPoint(0, wheel), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &turn);
    }
    const double after = thumbCentre(slider);
    QVERIFY(before >= 0 && after >= 0);
    QVERIFY2(up ? after < before : after > before,
             qPrintable(QStringLiteral("thumb centre from %1 to %2").arg(before).arg(after)));
    QCOMPARE(m_console.ui->control<QLineEdit>(qPrintable(edit))->text(), shown);
}

void TestKeys::enterClicksAFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("lines");
    const int enter = Qt::Key_Return;
    const int keypad = Qt::Key_Enter;
    QTest::newRow("Enter on Speed_v sends set v")
        << "Button5" << enter << QStringList{"controller: v10;50;2;50;50"};
    QTest::newRow("keypad Enter on Speed_V sends set V")
        << "Button6" << keypad << QStringList{"controller: V10;50;2;50;50"};
    QTest::newRow("Enter on M sends the Mx values")
        << "Button7" << enter << QStringList{"controller: M10;10;256;1;1"};
    QTest::newRow("Space on M sends them too")
        << "Button7" << int(Qt::Key_Space) << QStringList{"controller: M10;10;256;1;1"};
    QTest::newRow("Enter on Выполнить runs the line in the preview")
        << "Button11" << enter << QStringList{"preview: "};
    // The buttons that act on a mouse press only stay deaf to the keyboard.
    QTest::newRow("Enter on GO sends nothing") << "Button1" << enter << QStringList{};
    QTest::newRow("Enter on a heater Set sends nothing") << "Button12" << enter << QStringList{};
    QTest::newRow("Enter on Отправить sends nothing") << "Button2" << enter << QStringList{};
}

void TestKeys::enterClicksAFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QStringList, lines);
    QWidget* w = m_console.ui->control<QWidget>(qPrintable(button));
    focus(w);
    QTest::keyClick(w, Qt::Key(key));
    QCOMPARE(echoed(), lines);
}

// A held key repeats its press: the button clicks once, on the first.
void TestKeys::heldEnterClicksOnce() {
    QWidget* w = m_console.ui->control<QWidget>("Button5");
    focus(w);
    for (int i = 0; i < 4; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(w, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QCOMPARE(echoed(), QStringList{QStringLiteral("controller: v10;50;2;50;50")});
}

void TestKeys::wheelMovesOnlyAFocusedStepList_data() {
    QTest::addColumn<QString>("control"); // under the pointer
    QTest::addColumn<QString>("edit");    // the box it writes; empty for the relay ports
    for (const auto& [bar, edit] : {
             std::pair{"TrackBar1", "Edit1"},   std::pair{"TrackBar8", "Edit17"},
             std::pair{"TrackBar9", "Edit18"},  std::pair{"TrackBar19", "Edit33"},
             std::pair{"TrackBar20", "Edit34"}, std::pair{"TrackBar2", "Edit11"},
             std::pair{"TrackBar3", "Edit12"},  std::pair{"TrackBar4", "Edit13"},
             std::pair{"TrackBar5", "Edit14"},  std::pair{"TrackBar6", "Edit15"},
             std::pair{"TrackBar7", "Edit16"},  std::pair{"TrackBar13", "Edit22"},
             std::pair{"TrackBar14", "Edit23"}, std::pair{"TrackBar15", "Edit24"},
             std::pair{"TrackBar16", "Edit25"}, std::pair{"TrackBar10", "Edit19"},
             std::pair{"TrackBar11", "Edit20"}, std::pair{"TrackBar12", "Edit21"},
             std::pair{"TrackBar17", "Edit26"}, std::pair{"TrackBar18", "Edit27"},
         })
        QTest::addRow("the wheel over %s moves it only once it has the focus", bar) << bar << edit;
    for (const char* port : {"UpDown1", "UpDown2", "Edit5", "Edit6"})
        QTest::addRow("the wheel over the relay port's %s moves no port", port) << port << "";
}

// With the focus in the command line, a wheel turned over a step list on the
// way elsewhere changes nothing; clicked or tabbed to, the list steps.
void TestKeys::wheelMovesOnlyAFocusedStepList() {
    QFETCH(QString, control);
    QFETCH(QString, edit);
    auto* under = m_console.ui->control<QWidget>(qPrintable(control));
    QVERIFY(under);
    focus(m_console.ui->Edit10);
    const QStringList before = editTexts(*m_console.form);
    const int up1 = m_console.ui->UpDown1->position();
    const int up2 = m_console.ui->UpDown2->position();
    // Delivered as Qt delivers it: to the widget under the pointer, then its
    // parents while none takes it.
    const auto turn = [&](int eighths) {
        for (const QPoint at : {under->rect().center(), QPoint(2, 2),
                                QPoint(under->width() / 2, under->height() - 3)}) {
            QWidget* target = under->childAt(at) ? under->childAt(at) : under;
            const QPointF local = target->mapFrom(under, QPointF(at));
            QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, eighths),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
    };
    turn(120);
    turn(-120);
    turn(-240);
    QCOMPARE(editTexts(*m_console.form), before);
    QCOMPARE(m_console.ui->UpDown1->position(), up1);
    QCOMPARE(m_console.ui->UpDown2->position(), up2);
    QCOMPARE(QApplication::focusWidget(), m_console.ui->Edit10);
    if (edit.isEmpty())
        return;
    auto* bar = qobject_cast<QSlider*>(under);
    QVERIFY(bar);
    const int position = bar->value();
    focus(bar);
    turn(-120); // down: one step along the list per event
    QCOMPARE(bar->value(), position + 3);
    QVERIFY(m_console.ui->control<QLineEdit>(qPrintable(edit))->text() !=
            before.filter(edit + "=").value(0));
}

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
