/*
 * Checks the main window as a whole: its start-up state, where sampled controls sit, whether the
 * names in the protocol tables belong to real controls, and how report lines change read-outs,
 * end-stop pictures and the receive view. QtTest calls init before each test function and data row
 * and cleanup after it, so the window is shown and stopped around every case. Tests reach the
 * controls through a probe on the form and feed it whole report lines, or raw text ended by CR.
 * The last test renders the window, checks pixel colours and saves the picture.
 */
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "app/TForm2.h"
#include "graphdata/GraphData.h"
#include "protocol/Commands.h"
#include "protocol/Quantities.h"
#include "protocol/Reports.h"
#include "protocol/ValueSelectors.h"
#include "tests/support/GlyphChecks.h"
#include "tests/support/PictureChecks.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/WindowFixture.h"
#include "widgets/Glyphs.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startupState();
    void geometryAndTexts_data();
    void geometryAndTexts();
    void everyCatalogueNameIsAControl();
    void jogGlyphs();
    void namesOfControls_data();
    void namesOfControls();
    void everyArrowAndReadoutIsNamed();
    void closeButtonClosesWindow();
    void previewToggle();
    void reportsDriveReadouts();
    void viewSwitches();
    void endStopIndicator();
    void lineLenResetAfterEveryLine();
    void clearDropsPartLine();
    void writesScreenshot();

private:
    // One fixture object serves all the tests. The window it holds is meant for use between show
    // in init and stop in cleanup, so a test must not keep pointers to controls past its own end.
    WindowFixture m_window;
};

void TestMainWindow::init() {
    m_window.show(true);
}

// A failing check returns from the test function early, yet QtTest still calls cleanup, so the
// window is stopped after a failure as well.
void TestMainWindow::cleanup() {
    m_window.stop();
}

void TestMainWindow::startupState() {
    TForm1Probe f(*m_window.form);
    QCOMPARE(f.form().windowTitle(), QString::fromUtf8("DAZ-2O/3R/4E Dererero-2016"));
    QCOMPARE(f.form().size(), QSize(986, 624));
    QCOMPARE(f.form().minimumSize(), f.form().maximumSize()); // not resizable
    QVERIFY(!(f.form().windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.SpeedButton1->text(), QString::fromUtf8(layout::kOpenCaption));
    QVERIFY(!f.SpeedButton1->isChecked());
    QVERIFY(f.ComboBox1->isEnabled());
    QVERIFY(f.ComboBox2->isEnabled());
    QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("COM4"));
    QCOMPARE(f.ComboBox1->count(), 16);
    // Index 15 is the last of the sixteen entries, and it is blank: a null QString compares equal
    // to an empty one.
    QCOMPARE(f.ComboBox1->itemText(15), QString());
    QCOMPARE(f.ComboBox2->currentText(), QStringLiteral("57600"));
    QVERIFY(!f.ComboBox1->isEditable());
    QVERIFY(!f.CheckBox1->isEnabled() && !f.CheckBox1->isChecked());
    QVERIFY(!f.CheckBox2->isEnabled() && !f.CheckBox2->isChecked());
    QVERIFY(f.CheckBox3->isChecked());
    QVERIFY(!f.CheckBox4->isChecked());
    QVERIFY(!f.CheckBox5->isChecked() && !f.CheckBox6->isChecked());
    for (const StatusBar::Panel panel : StatusBar::kAllPanels)
        QVERIFY(f.StatusBar1->panelText(panel).isEmpty());
    // Widths in pixels, matched by index to StatusBar::kAllPanels. The loop is bounded by the
    // panel list and not by this array, so a new panel needs its width added here in the same
    // position.
    const int widths[] = {140, 200, 200, 50};
    for (size_t i = 0; i < StatusBar::kAllPanels.size(); ++i)
        QCOMPARE(f.StatusBar1->panel(StatusBar::kAllPanels[i])->width(), widths[i]);
    QCOMPARE(f.UpDown1->position(), 1000);
    QCOMPARE(f.UpDown2->minimum(), 1000);
    QCOMPARE(f.UpDown2->maximum(), 1010);
    // The expected text goes through the default locale because digit grouping differs: 1000 may
    // read "1,000" in one locale and "1000" in another.
    QCOMPARE(f.Edit6->text(), QLocale().toString(1000));
    QVERIFY(f.Edit6->isReadOnly());
    // The layout's timer, seen before any event loop has run (waiting for the
    // window to show may outlast its 18 ms).
    TForm1 fresh;
    // A second form is probed because the fixture's window has already been through event
    // processing, during which its 18 ms timer may have fired. No events are processed between
    // building this one and the isActive check.
    TForm1Probe started(fresh);
    QVERIFY(started.Timer1().isActive());
    QCOMPARE(started.Timer1().intervalAsDuration(), TForm1::kRtsHold);
    QCOMPARE(TForm1::kRtsHold.count(), 18);
    // The macro keeps processing events while it polls, which is what lets the timer fire. Two
    // seconds is only the upper limit; it goes on as soon as the timer is found stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!started.Timer1().isActive(), 2000); // the first tick stops it
    QVERIFY(!f.CheckBox2->isChecked());
    QVERIFY(!m_window.preview->isVisible()); // the preview exists, hidden
    QCOMPARE(f.LineLen(), 0);
    // The read-outs: bold 21-pixel text, muted until reported, then the x
    // position in navy.
    auto* x = f.control<QLineEdit>("Edit7");
    QVERIFY(x->font().bold());
    QCOMPARE(x->font().pixelSize(), 21);
    QCOMPARE(x->palette().color(QPalette::Text), QColor(palette::kMutedText));
    f.feedReport("X_POS=1");
    QCOMPARE(x->palette().color(QPalette::Text), QColor(palette::kXReadout));
    // Only x has been reported so far, so y must not have taken the navy colour along with it.
    QVERIFY(f.control<QLineEdit>("Edit8")->palette().color(QPalette::Text) !=
            QColor(palette::kXReadout));
}

// Each row runs as its own test with the window shown anew. Several controls share similar
// coordinates, such as CheckBox5 and CheckBox6 at (10, 38), because the positions count from
// different parents.
void TestMainWindow::geometryAndTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // relative to the parent
    QTest::addColumn<QString>("text");   // text or caption; "-" to skip
    QTest::newRow("Edit10") << "Edit10" << QRect(264, 488, 369, 21) << "";
    QTest::newRow("Edit41") << "Edit41" << QRect(784, 520, 25, 21) << "0";
    QTest::newRow("Button2_") << "Button2_" << QRect(632, 520, 73, 25) << "Отправить";
    QTest::newRow("Button11") << "Button11" << QRect(712, 488, 67, 25) << "Выполнить";
    QTest::newRow("GroupBox3") << "GroupBox3" << QRect(264, 0, 177, 393) << "Go";
    QTest::newRow("GroupBox5") << "GroupBox5" << QRect(784, 0, 177, 249) << " Mx";
    QTest::newRow("GroupBox8") << "GroupBox8" << QRect(136, 0, 121, 57) << "UDP сервер";
    QTest::newRow("GroupBox6") << "GroupBox6" << QRect(136, 56, 121, 57) << "UDP клиент";
    QTest::newRow("Edit7") << "Edit7" << QRect(800, 256, 81, 33) << "0";
    QTest::newRow("Edit60") << "Edit60" << QRect(880, 384, 81, 33) << "0";
    QTest::newRow("Edit63") << "Edit63" << QRect(800, 448, 81, 33) << "0";
    QTest::newRow("TrackBar12") << "TrackBar12" << QRect(72, 40, 33, 150) << "-";
    QTest::newRow("TrackBar16") << "TrackBar16" << QRect(296, 40, 25, 150) << "-";
    QTest::newRow("Edit21") << "Edit21" << QRect(72, 192, 33, 21) << "256";
    QTest::newRow("Edit25") << "Edit25" << QRect(291, 192, 30, 21) << "50";
    // Only a text that is exactly "-" skips the comparison. This "-1" is a real expected value and
    // is compared.
    QTest::newRow("Edit54") << "Edit54" << QRect(72, 92, 49, 21) << "-1";
    QTest::newRow("Edit42") << "Edit42" << QRect(24, 20, 25, 21) << "200";
    QTest::newRow("Button13") << "Button13" << QRect(8, 72, 41, 25) << "Set";
    QTest::newRow("Button5") << "Button5" << QRect(8, 216, 89, 25) << "Speed_v";
    QTest::newRow("Button10") << "Button10" << QRect(72, 176, 49, 25) << "GO";
    QTest::newRow("SpeedButton13") << "SpeedButton13" << QRect(74, 216, 23, 22) << "-";
    QTest::newRow("SpeedButton3") << "SpeedButton3" << QRect(34, 339, 23, 22) << "-";
    QTest::newRow("CheckBox6") << "CheckBox6" << QRect(10, 38, 103, 17) << "Активировать";
    QTest::newRow("CheckBox5") << "CheckBox5" << QRect(10, 38, 93, 17) << "Подключить";
    // The text is skipped here because it depends on the locale; startupState compares it with a
    // number formatted the same way.
    QTest::newRow("Edit6") << "Edit6" << QRect(56, 16, 41, 21) << "-";
    QTest::newRow("UpDown1") << "UpDown1" << QRect(97, 16, 15, 21) << "-";
    QTest::newRow("Label1") << "Label1" << QRect(8, 18, 30, 13) << "Порт";
}

void TestMainWindow::geometryAndTexts() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // findChild searches the whole tree below the form by object name, so controls nested in group
    // boxes are found without naming the box.
    auto* w = m_window.form->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->geometry(), geometry);
    if (text == QLatin1String("-"))
        return;
    // The casts are tried in turn to find which property holds the visible text. A widget of
    // another kind leaves this string empty, so its row passes only if it expects an empty text or
    // uses "-".
    QString actual;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        actual = e->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        actual = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        actual = g->title();
    else if (auto* l = qobject_cast<QLabel*>(w))
        actual = l->text();
    QCOMPARE(actual, text);
}

// The window looks up every name the tables give once, at start: each names
// a control of the kind its table expects.
void TestMainWindow::everyCatalogueNameIsAControl() {
    const TForm1Probe& f = *m_window.ui;
    // Names are collected and not checked one at a time, so a single failing run lists all the
    // wrong ones, joined by spaces.
    QStringList missing;
    const auto expect = [&](bool found, const char* name) {
        if (!found)
            missing << QString::fromLatin1(name);
    };
    for (const commands::CommandRow& row : commands::kCommands) {
        // A mouse-down row needs a button that reports the press and its modifiers.
        expect(row.event == commands::Event::Click
                   ? f.control<QAbstractButton>(row.button) != nullptr
                   : f.control<SpeedButton>(row.button) || f.control<Button>(row.button),
               row.button);
        // An unused slot in the row is null. The null test comes first and makes the condition
        // true, so the lambda never builds a string from a null name.
        for (const char* edit : row.edits)
            expect(!edit || f.control<QLineEdit>(edit), edit);
    }
    for (const commands::CommandLineRow& row : commands::kCommandLines) {
        expect(f.control<QLineEdit>(row.line), row.line);
        expect(f.control<QLineEdit>(row.length), row.length);
        expect(f.control<Button>(row.send), row.send);
        expect(f.control<QAbstractButton>(row.execute), row.execute);
    }
    for (const selectors::SelectorRow& row : selectors::kSelectors) {
        expect(f.control<QSlider>(row.trackBar), row.trackBar);
        expect(f.control<QLineEdit>(row.edit), row.edit);
    }
    for (const quantities::Quantity& q : quantities::kQuantities) {
        // shownRow turns the quantity's name into an index into kShown, whose row says which
        // control displays it.
        const layout::ShownRow& shown = layout::kShown[layout::shownRow(q.name)];
        // An end-stop needs two speed buttons: the one that shows its state and the one whose
        // picture it takes when clear. Other quantities need a single Readout.
        if (q.kind == quantities::Kind::EndStop) {
            expect(f.control<SpeedButton>(shown.control), shown.control);
            expect(f.control<SpeedButton>(shown.normalPicture), shown.normalPicture);
        } else {
            expect(f.control<Readout>(shown.control), shown.control);
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

void TestMainWindow::jogGlyphs() {
    // Every jog button has a 16x16 green arrow; outer buttons start as their
    // inner ones, faded until their end-stop is reported.
    const char* pairs[][2] = {{"SpeedButton11", "SpeedButton4"}, {"SpeedButton12", "SpeedButton5"},
                              {"SpeedButton9", "SpeedButton2"},  {"SpeedButton10", "SpeedButton3"},
                              {"SpeedButton14", "SpeedButton7"}, {"SpeedButton13", "SpeedButton6"}};
    // The binding splits each two-element array into the outer name and the inner name, in that
    // order. Swapping them would compare a plain picture with a faded copy of the faded one.
    for (const auto& [outer, inner] : pairs) {
        auto* o = m_window.ui->control<SpeedButton>(outer);
        auto* i = m_window.ui->control<SpeedButton>(inner);
        QVERIFY(o && i);
        QCOMPARE(o->glyph().size(), QSize(16, 16));
        // The images are compared whole, so the outer button must hold exactly what fading the
        // inner glyph towards the muted ground yields, not just something paler.
        QCOMPARE(o->glyph(), faded(i->glyph(), palette::kMutedGround));
        QVERIFY(!isMonochrome(i->glyph()));
    }
    const auto left = m_window.ui->control<SpeedButton>("SpeedButton4")->glyph();
    const auto right = m_window.ui->control<SpeedButton>("SpeedButton5")->glyph();
    // Opposite directions need different pictures; the checks in the loop would still pass if all
    // the inner buttons shared one arrow.
    QVERIFY(left != right);
    // Counting the whole form catches a speed button added or lost anywhere, so this number has to
    // change together with the layout.
    QCOMPARE(m_window.form->findChildren<SpeedButton*>().size(), 22); // 20 jog + port + preview
}

void TestMainWindow::namesOfControls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    // A fragment that must occur somewhere in the tool tip. The full text is not compared, so the
    // rest of the wording can change without touching the rows.
    QTest::addColumn<QString>("toolTipHolds");
    QTest::newRow("x's inner right arrow steps forward") << "SpeedButton5"
                                                         << "x: шаг вперёд"
                                                         << "команда g";
    QTest::newRow("x's inner left arrow steps back") << "SpeedButton4"
                                                     << "x: шаг назад"
                                                     << "поля x группы «Go»";
    QTest::newRow("x's outer right arrow goes to the value, Shift to the preview")
        << "SpeedButton12"
        << "x: к значению"
        << "С Shift — в окно «Просмотр».";
    QTest::newRow("x's outer left arrow goes to the value with a minus and shows X_MIN")
        << "SpeedButton11"
        << "x: к значению с минусом"
        << "концевик X_MIN";
    // Directions differ between axes: on y the down arrow is the positive one and goes with Y_MAX,
    // while on z the up arrow steps forward.
    QTest::newRow("y's outer down arrow goes to the value") << "SpeedButton10"
                                                            << "y: к значению"
                                                            << "концевик Y_MAX";
    QTest::newRow("z's inner up arrow steps forward") << "SpeedButton6"
                                                      << "z: шаг вперёд"
                                                      << "команда g";
    QTest::newRow("e's outer down arrow goes to the value with a minus")
        << "SpeedButton22"
        << "e: к значению с минусом"
        << "команда G";
    QTest::newRow("the x read-out shows the reported position") << "Edit7"
                                                                << "x: положение"
                                                                << "X_POS=, X_pos=";
    QTest::newRow("the x set-position read-out") << "Edit56"
                                                 << "x: заданное положение"
                                                 << "pos_set[X]=";
    QTest::newRow("the t1 read-out names its graph key") << "Edit63"
                                                         << "t1: температура"
                                                         << "Ctrl+G";
}

void TestMainWindow::namesOfControls() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, toolTipHolds);
    auto* w = m_window.ui->control<QWidget>(control.toLatin1().constData());
    QVERIFY(w);
    QCOMPARE(w->accessibleName(), name);
    // The newline makes the name the whole first line of the tool tip. Without it "x: к значению"
    // would also match a tip that starts with "x: к значению с минусом", and the two outer arrows
    // could be swapped unnoticed.
    QVERIFY2(w->toolTip().startsWith(name + QLatin1Char('\n')), qPrintable(w->toolTip()));
    QVERIFY2(w->toolTip().contains(toolTipHolds), qPrintable(w->toolTip()));
}

void TestMainWindow::everyArrowAndReadoutIsNamed() {
    // Shared by both loops, so a read-out may not repeat the accessible name of an arrow either. A
    // screen reader user has only these names to tell the controls apart.
    QSet<QString> seen;
    for (const layout::JogRow& j : layout::kJogs) {
        auto* button = m_window.ui->control<QWidget>(j.name);
        QVERIFY2(!button->accessibleName().isEmpty() && !button->toolTip().isEmpty(), j.name);
        QVERIFY2(!seen.contains(button->accessibleName()), j.name);
        seen.insert(button->accessibleName());
    }
    for (const layout::ReadoutRow& r : layout::kReadouts) {
        for (const char* quantity : {r.position, r.setPosition}) {
            // A read-out row can lack one of its two quantities; the missing one is null and has
            // no control to look up.
            if (!quantity)
                continue;
            const char* name = layout::controlOf(quantity);
            auto* readout = m_window.ui->control<Readout>(name);
            QVERIFY2(!seen.contains(readout->accessibleName()), name);
            seen.insert(readout->accessibleName());
            // Nothing has been reported in this window yet, so the tip shown must still be the
            // base one with nothing added or replaced.
            QCOMPARE(readout->toolTip(), readout->baseToolTip());
            QVERIFY2(readout->toolTip().contains(QLatin1String("Ctrl+G")), name);
        }
    }
}

void TestMainWindow::closeButtonClosesWindow() {
    // The spy has to exist before the click, since it records only signals emitted after it is
    // connected. The count of exactly one also catches a close that signals twice.
    QSignalSpy closed(m_window.form.get(), &TForm1::closed);
    QTest::mouseClick(m_window.ui->control<QPushButton>("Button4"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_window.form->isVisible());
}

void TestMainWindow::previewToggle() {
    QTest::mouseClick(m_window.ui->SpeedButton15, Qt::LeftButton);
    QVERIFY(m_window.ui->SpeedButton15->isChecked());
    QVERIFY(m_window.preview->isVisible());
    QCOMPARE(m_window.preview->windowTitle(), QStringLiteral("VedUvaz UDI-3D"));
    m_window.preview->close(); // pops the toggle up without running its handler
    QVERIFY(!m_window.ui->SpeedButton15->isChecked());
    QVERIFY(!m_window.preview->isVisible());
    QVERIFY(m_window.form->isVisible()); // closing the preview does not end anything
    // One click must be enough to open the preview again. Had the button stayed down after the
    // close above, this click would release it and the preview would remain hidden.
    QTest::mouseClick(m_window.ui->SpeedButton15, Qt::LeftButton);
    QVERIFY(m_window.preview->isVisible());
    QTest::mouseClick(m_window.ui->SpeedButton15, Qt::LeftButton);
    QVERIFY(!m_window.preview->isVisible());
}

void TestMainWindow::reportsDriveReadouts() {
    TForm1Probe f(*m_window.form);
    const auto text = [&](const char* name) { return f.control<QLineEdit>(name)->text(); };
    f.feedReport("T[0]=215");
    QCOMPARE(text("Edit30"), QStringLiteral("215"));
    f.feedReport("pos_set[Z]=100");
    QCOMPARE(text("Edit58"), QStringLiteral("100"));
    // The digits are shown as they came: "12.50" keeps its last zero, whereas the leading zeros of
    // "0042" below are dropped.
    f.feedReport("X_POS=12.50");
    QCOMPARE(text("Edit7"), QStringLiteral("12.50"));
    // X_POS and X_pos are two spellings of a report that feed the same box.
    f.feedReport("X_pos=0042");
    QCOMPARE(text("Edit7"), QStringLiteral("42")); // the later report wins
    f.feedReport("X_pos=abc");
    QCOMPARE(text("Edit7"), QStringLiteral("42")); // not a number: unchanged
    // Key names are case-sensitive: all lower case matches neither spelling, so the box keeps 42.
    // The line itself is still held as the reply text.
    f.feedReport("x_pos=7");
    QCOMPARE(text("Edit7"), QStringLiteral("42"));
    QCOMPARE(f.ReplyText(), QByteArray("x_pos=7"));
}

void TestMainWindow::viewSwitches() {
    TForm1Probe f(*m_window.form);
    LogView& view = *f.RichEdit1;
    const QColor green(palette::kReportLine), red(palette::kReportCodes);

    f.feedReport("X_POS=5");
    // At start CheckBox3 is on and CheckBox4 is off, which gives one green text line for each
    // report.
    QCOMPARE(view.lineCount(), 1);
    QCOMPARE(view.lineText(0), QStringLiteral("X_POS=5"));
    QCOMPARE(view.lineColor(0), green);

    f.CheckBox4->setChecked(true);
    f.feedReport("X_POS=5");
    // With both boxes checked a report adds two lines, codes first and text second: 1 + 2 = 3.
    QCOMPARE(view.lineCount(), 3);
    // The byte values in decimal, joined by underscores: X is 88, _ is 95, P is 80, O is 79, S is
    // 83, = is 61 and 5 is 53.
    QCOMPARE(view.lineText(1), QStringLiteral("88_95_80_79_83_61_53"));
    QCOMPARE(view.lineColor(1), red);
    QCOMPARE(view.lineText(2), QStringLiteral("X_POS=5"));
    QCOMPARE(view.lineColor(2), green);

    // Bytes above 127 must be taken as unsigned, 0xC0 as 192 and 0xE1 as 225, and decoded as
    // Windows-1251, where they are "А" and "б".
    f.feedReport(QByteArray("\xc0\xe1"));
    QCOMPARE(view.lineText(3), QStringLiteral("192_225"));
    QCOMPARE(view.lineText(4), QString::fromUtf8("Аб"));

    f.feedReport(QByteArray()); // empty line: empty codes line and empty green line
    // Three lines, two for the Cyrillic report and two for the empty one make 7. An empty report
    // is therefore shown and not dropped.
    QCOMPARE(view.lineCount(), 7);
    QVERIFY(view.lineText(5).isEmpty() && view.lineText(6).isEmpty());
    QCOMPARE(view.lineColor(6), green);

    // "[hex]" alone shows nothing; read-outs still change.
    f.CheckBox3->setChecked(false);
    f.feedReport("Y_POS=9");
    QCOMPARE(view.lineCount(), 7);
    QCOMPARE(f.control<QLineEdit>("Edit8")->text(), QStringLiteral("9"));
}

void TestMainWindow::endStopIndicator() {
    TForm1Probe f(*m_window.form);
    auto* indicator = f.control<SpeedButton>("SpeedButton11");
    // Taken before any report as the reference picture. The indicator itself starts with a faded
    // copy, so its own first glyph would not do.
    const QImage normal = f.control<SpeedButton>("SpeedButton4")->glyph();
    f.feedReport("X_MIN=1");
    QVERIFY(isMonochrome(indicator->glyph()));
    QVERIFY(indicator->glyph() != normal);
    f.feedReport("X_MIN=1"); // repeated: no change
    QVERIFY(isMonochrome(indicator->glyph()));
    QVERIFY(!isMonochrome(f.control<SpeedButton>("SpeedButton4")->glyph()));  // source untouched
    QVERIFY(!isMonochrome(f.control<SpeedButton>("SpeedButton12")->glyph())); // others untouched
    // An empty value is neither 1 nor 0, so the indicator must stay tripped.
    f.feedReport("X_MIN=");
    QVERIFY(isMonochrome(indicator->glyph()));
    f.feedReport("X_MIN=0");
    // A clear report brings back the full-colour arrow of the inner button, not the faded one the
    // indicator had before its first report.
    QCOMPARE(indicator->glyph(), normal);
    // Text after the 1 does not stop the report from counting as tripped.
    f.feedReport("Z_MAX=1 extra");
    QVERIFY(isMonochrome(f.control<SpeedButton>("SpeedButton13")->glyph()));
}

void TestMainWindow::lineLenResetAfterEveryLine() {
    TForm1Probe f(*m_window.form);
    // One line of each sort: a valid value, an empty line, 100 bytes with no known key, a known
    // key with a bad number, and an end-stop. Whichever path handles the line, the length must be
    // back at 0 afterwards.
    for (const QByteArray& line : {QByteArray("X_POS=1"), QByteArray(), QByteArray(100, 'Q'),
                                   QByteArray("X_pos=zz"), QByteArray("X_MIN=1")}) {
        f.feedReport(line);
        QCOMPARE(f.LineLen(), 0);
    }
    // Every line fed counts as a report line, including the empty and the unrecognised ones.
    QCOMPARE(f.reportLines(), 5);
}

// "Очистка" empties the view and drops a line the port has only begun.
void TestMainWindow::clearDropsPartLine() {
    TForm1Probe f(*m_window.form);
    // CR ends the first line; "X_PO" stays behind as a line still being received when the button
    // is clicked.
    f.receive("X_POS=1\rX_PO");
    QTest::mouseClick(f.control<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(f.RichEdit1->lineCount(), 0);
    // If the old fragment had survived, this would complete the line "X_POY_POS=3", and both the
    // text and the y read-out below would be wrong.
    f.receive("Y_POS=3\r");
    QCOMPARE(f.RichEdit1->lineCount(), 1);
    QCOMPARE(f.RichEdit1->lineText(0), QStringLiteral("Y_POS=3"));
    QCOMPARE(f.control<QLineEdit>("Edit8")->text(), QStringLiteral("3"));
}

// The picture shows what it was fed: the tripped y end-stop in black and
// white beside the reported clear one in colour, report lines in the receive
// view; what was never reported is muted.
void TestMainWindow::writesScreenshot() {
    m_window.ui->feedReport("X_POS=12.50");
    m_window.ui->feedReport("T[0]=215");
    m_window.ui->feedReport("Y_MAX=1");
    m_window.ui->feedReport("Y_MIN=0"); // reported clear: live, in colour
    // In Windows-1251 these bytes read "Тест № 1".
    m_window.ui->feedReport(QByteArray("\xd2\xe5\xf1\xf2 \xb9 1")); // Cyrillic and the numero sign
    const auto* tripped = m_window.ui->shownBy<SpeedButton>(quantities::find("y_max"));
    const auto* untripped = m_window.ui->shownBy<SpeedButton>(quantities::find("y_min"));
    QVERIFY(tripped && untripped);
    QTRY_VERIFY_WITH_TIMEOUT(isMonochrome(tripped->glyph()), 5000);
    QTest::qWait(60); // let the receive view repaint
    const QImage picture = m_window.form->grab().toImage();
    const QWidget& form = *m_window.form;
    // Not one pixel of the tripped button's area may be coloured, so its frame and background have
    // to be neutral as well as its arrow.
    QCOMPARE(colouredPixels(picture, regionIn(form, *tripped)), 0);
    // The threshold only asks for a visible arrow and leaves room for differences in drawing
    // between platforms.
    QVERIFY(colouredPixels(picture, regionIn(form, *untripped)) > 20);
    QVERIFY(pixelsNear(picture, regionIn(form, *m_window.ui->RichEdit1), palette::kReportLine) >
            100);
    // CNC_ARTIFACTS has to be a string literal macro, since it is joined to the file name at
    // compile time. Its folder must already exist: saving an image does not create folders.
    const QString path = QStringLiteral(CNC_ARTIFACTS "/main-window.png");
    QVERIFY(picture.save(path));
}

// Supplies a main that creates the application object and runs the private slots. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
