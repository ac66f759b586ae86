// What the operator reads on both windows, with the fonts in use: every text
// fits its box, read-outs show their value from the first character and take
// no typing, status panels cut long messages visibly, and Qt's own texts are
// in the windows' language. Also writes a picture of each window as it starts.
// Run in Russian, and again in English with CNC_TEST_LANGUAGE=en (test_screen_en).
#include "app/QtTranslations.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "app/TForm2.h"
#include "cli/CommandLine.h"
#include "serial/PortStatus.h"
#include "tests/support/TForm1Probe.h"
#include "tests/support/WindowFixture.h"
#include "widgets/Widgets.h"

#include <QAbstractSocket>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QtTest>
#include <memory>

using Panel = StatusBar::Panel;

namespace {

// A control and the space its text gets, as the style lays it out.
struct TextBox {
    QString text;
    // The widget's own font, since each control is measured with the font it draws in.
    QFont font;
    int width = 0;  // pixels the text may take
    int height = 0; // pixels its line may take; 0: not checked
    int cursor = 0; // pixels of a text cursor drawn after the text
};

// Returns the width left for text and writes the height left for one line through height, which
// must not be null. A contents rect of 60 by 20 with no text margins gives 56 and 18.
int lineEditWidth(const QLineEdit* e, int* height) {
    // QLineEdit's own arithmetic: the contents rect less the text margins and
    // a fixed inner margin of 2 pixels each side (1 above and below).
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    // A frameless edit reports a line width of 0, so the style takes no border off the contents
    // rect.
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    r = r.marginsRemoved(e->textMargins());
    *height = r.height() - 2;
    return r.width() - 4;
}

// Pixels a text takes when drawn from the left edge of its box: its advance,
// or its ink where a glyph reaches further; a line edit adds its cursor.
int textNeeds(const QFont& font, const QString& text, int cursor = 0) {
    const QFontMetrics fm(font);
    // QRect::right() is the last pixel inside the rect, so one is added to turn it into a count.
    // With an advance of 40 and ink whose right() is 41, the text needs 42 pixels, or 43 with a
    // one-pixel cursor.
    return std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right() + 1) + cursor;
}

// The contents rect already leaves out the frame. The margin comes off both sides but the indent
// off one only: a contents width of 100 with margin 2 and indent 3 leaves 93.
int labelWidth(const QLabel* l) {
    int indent = l->indent();
    // A negative indent means QLabel picks its own: half the width of an "x" when the label has a
    // frame, nothing otherwise. The same choice is made here so the result matches what is drawn.
    if (indent < 0)
        indent = l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return l->contentsRect().width() - 2 * l->margin() - (indent > 0 ? indent : 0);
}

// Check boxes and tool buttons reserve their space differently, so each is asked about through its
// own style option. Whatever is neither falls through and is measured as a push button.
int buttonWidth(const QAbstractButton* b) {
    if (auto* check = qobject_cast<const QCheckBox*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = check->text();
        return check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check).width();
    }
    if (auto* tool = qobject_cast<const QToolButton*>(b)) {
        QStyleOptionToolButton opt;
        opt.initFrom(tool);
        opt.subControls = QStyle::SC_ToolButton;
        opt.text = tool->text();
        opt.toolButtonStyle = tool->toolButtonStyle();
        // The sub-control rect of a tool button still includes its border, so the frame width is
        // taken off both sides below.
        const int frame = tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, tool);
        return tool->style()
                   ->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, tool)
                   .width() -
               2 * frame;
    }
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
}

// Width the group box's title gets inside the box: from its left to the box's
// right edge, as the style places it.
int groupTitleWidth(const QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    const QRect label =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // Only the label rect's left edge counts, not its width. In a box 200 pixels wide whose title
    // starts at 8, the title may take 192.
    return g->width() - label.left();
}

// The edit field sub-control leaves out the drop-down arrow, so an item that would run under the
// arrow counts as too wide.
int comboWidth(const QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.subControls = QStyle::SC_All;
    return c->style()
        ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
        .width();
}

// Gives the name used in a row's title. A widget without an object name must be a QLabel with a
// parent, because the cast below is unchecked and the parent is read directly.
QString nameOf(const QWidget* w) {
    if (!w->objectName().isEmpty())
        return w->objectName();
    // Unnamed labels: by their place and text.
    return QStringLiteral("label \"%1\" in %2")
        .arg(static_cast<const QLabel*>(w)->text(), w->parentWidget()->objectName());
}

// The widest values a box is there to show, beyond its text at start.
struct Widest {
    // Window and control are both matched by object name, because the same control name can occur
    // in both windows, as Edit1 does here.
    const char* window;
    const char* control;
    // Entries left out of an initializer are null pointers, and the reader of the table skips
    // them.
    const char* texts[3];
};
constexpr Widest kWidest[] = {
    {"Form1", "Edit7", {"-999.125", "-1000.50"}},
    {"Form1", "Edit8", {"-999.125", "-1000.50"}},
    {"Form1", "Edit9", {"-999.125", "-1000.50"}},
    {"Form1", "Edit28", {"-999.125", "-1000.50"}},
    {"Form1", "Edit29", {"-999.125", "-1000.50"}},
    {"Form1", "Edit56", {"-999.125", "-1000.50"}},
    {"Form1", "Edit57", {"-999.125", "-1000.50"}},
    {"Form1", "Edit58", {"-999.125", "-1000.50"}},
    {"Form1", "Edit59", {"-999.125", "-1000.50"}},
    {"Form1", "Edit60", {"-999.125", "-1000.50"}},
    {"Form1", "Edit30", {"-999.125", "1000.50"}},
    {"Form1", "Edit63", {"-999.125", "1000.50"}},
    {"Form1", "Edit1", {"1500"}},
    {"Form1", "Edit34", {"1500"}},
    {"Form1", "Edit11", {"1000"}},
    {"Form1", "Edit25", {"1000"}},
    {"Form1", "Edit19", {"1000"}},
    {"Form1", "Edit27", {"1000"}},
    {"Form1", "Edit40", {"255"}},
    {"Form1", "Edit41", {"255"}},
    {"Form1", "SpeedButton1", {layout::kCloseCaption}},
    {"Form2", "Edit1", {"2000"}},
};

// One Cyrillic letter is enough, so a Russian text with Latin words or digits in it still counts
// as Russian. An empty text gives false.
bool hasCyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// The messages status panel 0 shows most often fit whole.
QStringList frequentMessages() {
    // Feeds two tests: one measures these messages against the panel's width, the other checks
    // that the panel really shows them uncut.
    return {serial::status::opened(), serial::status::sent(), serial::status::connectionLost()};
}

// The language the run is for: as --language gives it.
Language testLanguage() {
    // Goes through the program's own command-line parser, so the test accepts the same language
    // codes as the console. Without the variable the run is Russian.
    return cli::languageOf({QStringLiteral("cnc-console"), QStringLiteral("--language"),
                            qEnvironmentVariable("CNC_TEST_LANGUAGE", QStringLiteral("ru"))});
}

} // namespace

// Qt Test runs each _data function once before the rows of its test, then wraps every row in
// init() and cleanup(). Each row therefore starts with newly shown windows, and text left in a
// control by one row does not reach the next.
class TestScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyTextFitsItsBox_data();
    void everyTextFitsItsBox();
    void readoutsShowTheirFirstCharacter_data();
    void readoutsShowTheirFirstCharacter();
    void readoutsTakeNoTyping();
    void statusPanelsCutLongTexts_data();
    void statusPanelsCutLongTexts();
    void qtTextsInTheWindowsLanguage();
    void writesStartPicturesForReview();

private:
    void addRows(QWidget& window);
    QWidget* window(const QString& name) const {
        return name == QLatin1String("Form1") ? static_cast<QWidget*>(m_window.form.get())
                                              : static_cast<QWidget*>(m_window.preview.get());
    }

    // Its form, preview and ui are used only between init() and cleanup(), so anything a row must
    // keep longer has to be copied out.
    WindowFixture m_window;
};

// The default locale is deliberately the opposite of the language under test: a Russian run gets
// an English locale. If Qt's texts followed the locale instead of the installed translation,
// qtTextsInTheWindowsLanguage() would fail.
void TestScreen::initTestCase() {
    // Whatever the machine's locale, Qt's own texts come in the windows' language.
    QLocale::setDefault(
        QLocale(testLanguage() == Language::English ? QLocale::Russian : QLocale::English));
    QVERIFY(installLanguage(*QCoreApplication::instance(), testLanguage()));
}

void TestScreen::init() {
    m_window.show(true);
}

void TestScreen::cleanup() {
    m_window.stop();
}

// Turns every text-bearing widget of one window into rows for everyTextFitsItsBox(). The five
// columns must exist already. The rows hold copies of text, font and sizes, so they stay valid
// after the windows are gone.
void TestScreen::addRows(QWidget& window) {
    const QString windowName = window.objectName();
    const auto row = [&](const QWidget* w, const TextBox& box) {
        // Blank texts have nothing to fit and would only add rows that cannot fail.
        if (box.text.trimmed().isEmpty())
            return;
        QTest::addRow("%s %s shows \"%s\"", qPrintable(windowName), qPrintable(nameOf(w)),
                      qPrintable(box.text))
            << box.text << box.font << box.width << box.height << box.cursor;
    };
    // Collects the table's texts for this widget. They go through layout::caption() with the
    // control's name, and several entries for one control would add up.
    const auto extra = [&](const QWidget* w) {
        QStringList texts;
        for (const Widest& x : kWidest) {
            if (windowName == QLatin1String(x.window) &&
                w->objectName() == QLatin1String(x.control))
                for (const char* t : x.texts)
                    if (t)
                        texts << layout::caption(t, x.control);
        }
        return texts;
    };
    // The search is recursive, so it also finds the inner parts of compound widgets. The branches
    // below sort out which of those are measured.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // The line edit inside an editable combo box is left out here, as the combo branch
            // measures the items against the field.
            if (!qobject_cast<QComboBox*>(w->parentWidget())) {
                int height = 0;
                const int width = lineEditWidth(e, &height);
                // The last value is the cursor's one pixel, which a line edit needs beside its
                // text.
                for (const QString& t : QStringList{e->text()} + extra(e))
                    row(e, {t, e->font(), width, height, 1});
            }
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // Status bar labels are skipped because the bar shortens their text to fit. Measured
            // here, they would pass whatever the message; the data function adds rows with the
            // full messages instead.
            if (l->parentWidget() != m_window.ui->StatusBar1)
                row(l, {l->text(), l->font(), labelWidth(l), l->contentsRect().height()});
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            for (const QString& t : QStringList{b->text()} + extra(b))
                row(b, {t, b->font(), buttonWidth(b), 0});
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            row(g, {g->title(), g->font(), groupTitleWidth(g), 0});
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Each item is measured, not just the current one, since the operator may pick any of
            // them.
            for (int i = 0; i < c->count(); ++i)
                row(c, {c->itemText(i), c->font(), comboWidth(c), 0});
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            // A fractional document margin is rounded up so that the room for text is never
            // overstated: a margin of 3.5 takes 8 pixels in all.
            const int margin = qCeil(m->document()->documentMargin());
            row(m, {m->toPlainText(), m->font(), m->viewport()->width() - 2 * margin, 0});
        }
    }
}

void TestScreen::everyTextFitsItsBox_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cursor");
    // Qt Test has not called init() yet when it asks for the data, so the windows to be measured
    // are opened by hand here.
    init();
    addRows(*m_window.form);
    addRows(*m_window.preview);
    const StatusBar& bar = *m_window.ui->StatusBar1;
    for (const QString& message : frequentMessages())
        QTest::addRow("Form1 status panel 0 shows \"%s\"", qPrintable(message))
            << message << bar.panel(Panel::Port)->font() << bar.textWidth(Panel::Port) << 0 << 0;
    // Closes the measured windows before the first row opens its own through init().
    cleanup();
}

void TestScreen::everyTextFitsItsBox() {
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cursor);
    const QFontMetrics fm(font);
    // A text that exactly fills its width passes. The font family is in the message because a
    // substituted font is a likely cause of a different width.
    QVERIFY2(textNeeds(font, text, cursor) <= width,
             qPrintable(QStringLiteral("needs %1 px, has %2 (%3)")
                            .arg(textNeeds(font, text, cursor))
                            .arg(width)
                            .arg(QFontInfo(font).family())));
    if (height > 0)
        QVERIFY2(fm.height() <= height,
                 qPrintable(QStringLiteral("%1 px high, has %2").arg(fm.height()).arg(height)));
}

void TestScreen::readoutsShowTheirFirstCharacter_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("readout");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("whole");
    struct Target {
        // Carries its equals sign, so key and value join into a whole report line such as
        // "X_POS=-999.125".
        const char* key;
        const char* readout;
    };
    const Target targets[] = {
        {"X_POS=", "Edit7"},       {"Y_POS=", "Edit8"},       {"Z_POS=", "Edit9"},
        {"C_POS=", "Edit28"},      {"E_POS=", "Edit29"},      {"pos_set[X]=", "Edit56"},
        {"pos_set[Y]=", "Edit57"}, {"pos_set[Z]=", "Edit58"}, {"pos_set[C]=", "Edit59"},
        {"pos_set[E]=", "Edit60"}, {"T[0]=", "Edit30"},       {"T[1]=", "Edit63"},
    };
    struct Value {
        const char* text;
        bool whole; // shown whole; otherwise its first characters, sign first
    };
    const Value values[] = {
        {"-999.125", true}, {"-1000.50", true},        {"-1000.5", true},
        {"12.5", true},     {"-123456789.125", false},
    };
    // Every read-out is paired with every value: 12 targets and 5 values make 60 rows.
    for (const Target& t : targets)
        for (const Value& v : values)
            QTest::addRow("%s %s shows %s", t.readout, v.text, v.whole ? "whole" : "from its sign")
                << QByteArray(t.key) + v.text << t.readout << v.text << v.whole;
}

// What a line edit shows starts at the character at its left edge; its
// horizontal scroll is settled when it paints.
void TestScreen::readoutsShowTheirFirstCharacter() {
    QFETCH(QByteArray, report);
    QFETCH(QString, readout);
    QFETCH(QString, value);
    QFETCH(bool, whole);
    auto* edit = m_window.ui->control<QLineEdit>(qPrintable(readout));
    QVERIFY(edit);
    m_window.ui->feedReport(report);
    // Compared without waiting, so feeding a report must update the read-out before feedReport()
    // returns.
    QCOMPARE(edit->text(), value);
    (void)edit->grab();
    int height = 0;
    const int width = lineEditWidth(edit, &height);
    // Finds where the text area begins by splitting the width outside it evenly: an edit 80 wide
    // with 70 for text gives x = 5. This holds only while the left and right insets are equal.
    const QPoint left(edit->rect().left() + (edit->width() - width) / 2, edit->height() / 2);
    QCOMPARE(edit->cursorPositionAt(left), 0); // the first character, the sign, at the left edge
    // Checked both ways: the long value has to be too wide, otherwise its row would no longer show
    // that an overflowing number starts at its sign.
    const bool fits = textNeeds(edit->font(), value, 1) <= width;
    QCOMPARE(fits, whole);
}

void TestScreen::readoutsTakeNoTyping() {
    // A widget gets keyboard focus only in the active window, and the focus check in the loop
    // depends on it.
    m_window.form->activateWindow();
    for (const char* name : {"Edit7", "Edit8", "Edit9", "Edit28", "Edit29", "Edit30", "Edit63",
                             "Edit56", "Edit57", "Edit58", "Edit59", "Edit60"}) {
        auto* edit = m_window.ui->control<QLineEdit>(name);
        QVERIFY2(edit->isReadOnly(), name);
        edit->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
        QTest::keyClicks(edit, QStringLiteral("-5"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Every read-out starts at "0". Typing that got through would have changed it.
        QCOMPARE(edit->text(), QStringLiteral("0"));
        // Selecting and copying still work.
        edit->setText(QStringLiteral("-12.5"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-12.5"));
        // Emptied so that the next read-out cannot pass on the text copied from this one.
        QApplication::clipboard()->clear();
    }
}

void TestScreen::statusPanelsCutLongTexts_data() {
    QTest::addColumn<int>("panelIndex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");
    for (const QString& message : frequentMessages())
        QTest::addRow("panel 0 shows \"%s\" whole", qPrintable(message)) << 0 << message << true;
    QTest::newRow("panel 0 cuts an open's notes")
        << 0
        << serial::status::joined(
               {serial::status::opened(), serial::status::lineCut(), serial::status::unsent(3)})
        << false;
    QTest::newRow("panel 1 shows a peer whole")
        << 1 << QStringLiteral("Подключен к 192.168.100.200") << true;
    QTest::newRow("panel 2 cuts a long peer name")
        << 2 << QStringLiteral("Подключен: ") + QString(60, QLatin1Char('w')) << false;
}

void TestScreen::statusPanelsCutLongTexts() {
    QFETCH(int, panelIndex);
    // The column holds a plain index, as the row titles do, and it is mapped to the panel here.
    const Panel panel = StatusBar::kAllPanels.at(size_t(panelIndex));
    QFETCH(QString, text);
    QFETCH(bool, whole);
    StatusBar& bar = *m_window.ui->StatusBar1;
    bar.setPanelText(panel, text);
    QCOMPARE(bar.panelText(panel), text); // the panel keeps the whole text
    QLabel* label = bar.panel(panel);
    // Measures what the label shows, which may be shorter than what panelText() returns. This must
    // hold for whole and cut texts alike.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= bar.textWidth(panel));
    if (whole) {
        QCOMPARE(label->text(), text);
        QVERIFY(label->toolTip().isEmpty());
    } else {
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
        // With the closing ellipsis removed, the rest must be an unchanged beginning of the
        // message: "abc…" is accepted for "abcdef".
        QVERIFY(text.startsWith(label->text().chopped(1)));
        QCOMPARE(label->toolTip(), text);
    }
    // Clearing the panel must also drop the tooltip, or the old message would still pop up over an
    // empty panel.
    bar.setPanelText(panel, QString());
    QVERIFY(label->text().isEmpty() && label->toolTip().isEmpty());
}

void TestScreen::qtTextsInTheWindowsLanguage() {
    const bool russian = testLanguage() == Language::Russian;
    // A socket error as the error box shows it.
    QTcpServer server;
    // Listening on a port the system chooses and then closing it yields a port number where a
    // connection should be refused, without fixing a number in the test.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    QTcpSocket socket;
    // The spy is attached before connecting, so an error reported at once is counted too.
    QSignalSpy failed(&socket, &QAbstractSocket::errorOccurred);
    socket.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    // The comparison works in both directions: a Russian run needs Cyrillic in the text, an
    // English run must have none.
    QVERIFY2(hasCyrillic(socket.errorString()) == russian, qPrintable(socket.errorString()));
    // Standard buttons of the message boxes.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(hasCyrillic(buttons.button(QDialogButtonBox::Cancel)->text()), russian);
    // A line edit's context menu.
    QLineEdit* edit = m_window.ui->Edit10;
    // The caller owns the menu that createStandardContextMenu() returns, so the unique_ptr deletes
    // it even when a check leaves the function early.
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    // Without this an empty menu would pass, because the loop below would check nothing.
    QVERIFY(!texts.isEmpty());
    for (const QString& t : texts)
        QVERIFY2(hasCyrillic(t) == russian, qPrintable(t));
}

// Pictures for review: both windows as an operator first sees them.
void TestScreen::writesStartPicturesForReview() {
    m_window.preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.preview.get()));
    QTest::qWait(60);
    // Keeps the two language runs from overwriting each other's files: the English run writes
    // main-window-start-en.png, the Russian one main-window-start.png.
    const QString suffix = testLanguage() == Language::English ? QStringLiteral("-en") : QString();
    for (const auto& [w, file] :
         {std::pair<QWidget*, const char*>{m_window.form.get(), "main-window-start"},
          {m_window.preview.get(), "preview-window-start"}}) {
        const QString path =
            QStringLiteral(CNC_ARTIFACTS "/%1%2.png").arg(QLatin1String(file), suffix);
        // save() returns false when the file cannot be written, for example when the target folder
        // does not exist.
        QVERIFY(w->grab().save(path));
        QVERIFY(QFileInfo(path).size() > 0);
    }
}

QTEST_MAIN(TestScreen)
#include "test_screen.moc"
