/*
 * Builds the fixed-size preview window from a table of controls and joins them to the simulated
 * input, the reader and the path store. Text enters the input either through DrawCmd1, which
 * mirrors it into Edit2 and Edit3, or by typing in Edit2. A timer tick or a press of Button9 lets
 * the reader take one step, and the reader answers through inputText, readerNote and Redraw. The
 * timer stops itself once there is nothing to do, so code that may give the reader work has to
 * call wakeReader afterwards.
 */
#include "app/TForm2.h"

#include "app/Palette.h"
#include "app/PathPicture.h"
#include "preview/FileFilter.h"
#include "preview/Ticks.h"
#include "protocol/Timings.h"
#include "widgets/Fonts.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>

#include <limits>

namespace {

enum class Kind { ScrollBox, Button, Edit, TrackBar, Memo, Log, CheckBox };

// The name is also the lookup key: buildLayout sets it as the object name and then finds the
// control by it, so a name changed here must change there too.
struct ControlRow {
    const char* name;
    Kind kind;
    int x, y, w, h;
    const char* text;
};

// In tab order. The Russian captions are marked for the catalogue; the Latin
// ones stay as they are in every language.
constexpr ControlRow kControls[] = {
    {"ScrollBox1", Kind::ScrollBox, 16, 8, 609, 489, ""},
    {"Button1", Kind::Button, 632, 8, 73, 25, QT_TRANSLATE_NOOP("TForm2", "Открыть")},
    {"Button2", Kind::Button, 744, 384, 75, 25, QT_TRANSLATE_NOOP("TForm2", "Очистить")},
    {"Button3", Kind::Button, 632, 40, 153, 25, QT_TRANSLATE_NOOP("TForm2", "Обновить")},
    {"Edit1", Kind::Edit, 192, 512, 49, 32, "5"},
    {"TrackBar1", Kind::TrackBar, 8, 512, 150, 45, ""},
    {"Memo1", Kind::Memo, 632, 80, 185, 33, "Memo1"},
    {"Button4", Kind::Button, 712, 8, 75, 25, "Rs"},
    {"Edit2", Kind::Edit, 264, 512, 353, 21, ""},
    {"RichEdit1", Kind::Log, 632, 120, 185, 257, ""},
    {"Edit3", Kind::Edit, 264, 536, 121, 21, ""},
    {"Button5", Kind::Button, 392, 536, 75, 25, QT_TRANSLATE_NOOP("TForm2", "Перерисуй")},
    {"Button8", Kind::Button, 472, 536, 75, 25, QT_TRANSLATE_NOOP("TForm2", "Очистка")},
    {"Button9", Kind::Button, 632, 408, 75, 25, "SerialRead"},
    {"Edit4", Kind::Edit, 264, 560, 353, 21, ""},
    {"CheckBox1", Kind::CheckBox, 632, 440, 57, 17, "Auto"},
};

const char* const kInputFull = QT_TRANSLATE_NOOP("TForm2", "Ввод заполнен");
constexpr int kWindowFontPixels = 11; // the layout's 8 pt
constexpr int kScaleFontPixels = 19;

QWidget* makeControl(const ControlRow& row, QWidget* parent) {
    // The table only marks captions for translation; the lookup happens here, once, so the
    // translator must be installed before the window is made. A text the catalogue lacks, such as
    // "SerialRead", comes back as it is.
    const QString text = TForm2::tr(row.text);
    switch (row.kind) {
    case Kind::ScrollBox:
        return new QScrollArea(parent);
    case Kind::Button:
        return new Button(text, parent);
    case Kind::Edit:
        return new QLineEdit(text, parent);
    case Kind::TrackBar:
        return new QSlider(Qt::Horizontal, parent);
    case Kind::Memo:
        return new QPlainTextEdit(text, parent);
    case Kind::Log:
        return new LogView(parent, {timing::kViewRefresh, timing::kViewFlood});
    case Kind::CheckBox:
        return new QCheckBox(text, parent);
    }
    // Reached only by a value outside the enum. buildLayout uses the result unchecked, so a new
    // Kind needs its own case above.
    return nullptr;
}

// Masks out the other modifiers first, so Shift with the keypad's Enter still counts although Qt
// adds KeypadModifier to it. Shift+Ctrl leaves two bits set and does not match.
bool exactlyShift(Qt::KeyboardModifiers modifiers) {
    return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
           Qt::ShiftModifier;
}

bool isEnter(Qt::Key key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Comes first because the connections below need the control pointers. It also means that the
    // values set while building reach no handler.
    buildLayout();
    connect(&Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    connect(Button9, &QPushButton::clicked, this, &TForm2::Button9Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::CheckBox1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    connect(Button8, &QPushButton::clicked, this, &TForm2::Button8Click);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm2::TrackBar1Change);
    // textEdited fires for typing but not for setText, so the tail that DrawCmd1 writes into Edit2
    // is not fed back into the input as an edit.
    connect(Edit2, &QLineEdit::textEdited, this, [this](const QString& shown) {
        m_input.edit(shown); // the reader sees the operator's typing at once
        wakeReader();
    });
    // The tick rewrites a status line the operator changed.
    connect(Edit4, &QLineEdit::textChanged, this, &TForm2::wakeReader);
    // The filter sees Enter and Escape before the line edits do.
    for (QLineEdit* edit : {Edit2, Edit3, Edit4})
        edit->installEventFilter(this);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kReaderTick);
    startTicks();
    Redraw();
}

TForm2::~TForm2() = default;

void TForm2::buildLayout() {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(fonts::sans(kWindowFontPixels));
    setFixedSize(835, 625);
    move(216, 369);

    QWidget* previous = nullptr;
    // Each control is chained to the one before it, so the order of the table's rows is the tab
    // order.
    for (const ControlRow& row : kControls) {
        QWidget* w = makeControl(row, this);
        w->setObjectName(QString::fromLatin1(row.name));
        w->setGeometry(row.x, row.y, row.w, row.h);
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    // findChild matches type as well as name and gives null when either differs. The buttons are
    // made as Button and found through their base class QPushButton.
    ScrollBox1 = findChild<QScrollArea*>(QStringLiteral("ScrollBox1"));
    Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    Button2 = findChild<QPushButton*>(QStringLiteral("Button2"));
    Button3 = findChild<QPushButton*>(QStringLiteral("Button3"));
    Button4 = findChild<QPushButton*>(QStringLiteral("Button4"));
    Button5 = findChild<QPushButton*>(QStringLiteral("Button5"));
    Button8 = findChild<QPushButton*>(QStringLiteral("Button8"));
    Button9 = findChild<QPushButton*>(QStringLiteral("Button9"));
    Edit1 = findChild<QLineEdit*>(QStringLiteral("Edit1"));
    Edit2 = findChild<QLineEdit*>(QStringLiteral("Edit2"));
    Edit3 = findChild<QLineEdit*>(QStringLiteral("Edit3"));
    Edit4 = findChild<QLineEdit*>(QStringLiteral("Edit4"));
    TrackBar1 = findChild<QSlider*>(QStringLiteral("TrackBar1"));
    Memo1 = findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    RichEdit1 = findChild<LogView*>(QStringLiteral("RichEdit1"));
    CheckBox1 = findChild<QCheckBox*>(QStringLiteral("CheckBox1"));

    Edit1->setFont(fonts::sans(kScaleFontPixels, true));

    TrackBar1->setRange(0, preview::kScalePositions - 1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    // The slider's signal is not connected yet, so this changes neither Edit1 nor the view's
    // scale. The "5" in the table, the initial scale in m_view and this position have to agree by
    // themselves.
    TrackBar1->setValue(preview::kInitialScalePosition);

    // Edit2 shows the end of the simulated input, with room for the operator's
    // typing past what a route leaves there; a routed line may be longer than
    // the default limit of 32767.
    Edit2->setMaxLength(static_cast<int>(2 * preview::SimInput::kShownChars));
    // setText cuts a text at the maximum length, and Shift+Enter would then route the shortened
    // line.
    Edit3->setMaxLength(std::numeric_limits<int>::max());

    RichEdit1->setFont(fonts::mono(kWindowFontPixels, true));

    // Matches the initial m_ticking; the constructor starts the timer itself, as CheckBox1Click
    // does not run for this.
    CheckBox1->setChecked(true);

    PathImage = new PathPicture;
    PathImage->setObjectName(QStringLiteral("PathImage"));
    ScrollBox1->setWidget(PathImage); // the scroll box owns it
}

// ---- reader host ------------------------------------------------------------

const QByteArray& TForm2::inputText() {
    return m_input.bytes();
}

void TForm2::readerNote(preview::Note, const QString& text) {
    // Whatever the reader did is shown alike, the way its controller echoes.
    RichEdit1->setColor(palette::kReader);
    RichEdit1->addLine(text);
}

// Uses the colour the caller has just set. "a\nb\n" loses its last LF and gives two log lines;
// without the chop an empty third would follow. Only one LF is dropped, so "a\n\n" still shows an
// empty line after "a".
void TForm2::addLogText(const QString& text) {
    QString shown = text;
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    for (const QString& line : shown.split(QLatin1Char('\n')))
        RichEdit1->addLine(line);
}

// ---- routing ------------------------------------------------------------------

bool TForm2::DrawCmd1(const QString& text) {
    // A refused line leaves Edit2, Edit3 and the reader as they were.
    if (!m_input.append(text)) {
        // "Перерисуй" reads the whole input again: it stays bounded.
        RichEdit1->setColor(palette::kRefused);
        RichEdit1->addLine(tr(kInputFull));
        return false;
    }
    RichEdit1->setColor(palette::kPreviewRouted);
    addLogText(text);
    Edit2->setText(m_input.shown());
    Edit3->setText(text);
    wakeReader();
    return true;
}

void TForm2::DrawCmd0(const QString& text) {
    RichEdit1->setColor(palette::kPreviewRouted);
    addLogText(text);
}

// ---- reader controls ------------------------------------------------------------

void TForm2::showStatus() {
    // An unchanged status must not repaint.
    const QString status = m_reader.statusLine();
    if (Edit4->text() != status)
        Edit4->setText(status);
}

// Both halves matter: input may be used up while Edit4 still shows an older status or the
// operator's own text, and one more tick is then needed to rewrite it.
bool TForm2::idle() {
    return m_reader.available() == 0 && Edit4->text() == m_reader.statusLine();
}

void TForm2::startTicks() {
    m_tickGrid = std::chrono::steady_clock::now();
    Timer1.start(kReaderTick);
}

void TForm2::wakeReader() {
    // Without m_ticking the reader moves only by Button9, and an active timer must not be
    // restarted, or frequent calls would keep putting its tick off.
    if (!m_ticking || Timer1.isActive() || idle())
        return;
    // With a 30 ms tick, a wake 70 ms after the grid's start waits 20 ms, for the tick due at 90.
    // start() also makes this wait the timer's interval, which Timer1Timer then sets back.
    Timer1.start(
        preview::untilNextTick(std::chrono::steady_clock::now() - m_tickGrid, kReaderTick));
}

void TForm2::Timer1Timer() {
    if (Timer1.intervalAsDuration() != kReaderTick)
        Timer1.start(kReaderTick); // woken between ticks: on the grid from here
    m_reader.read_command();
    // Has to precede the idle() test, which compares Edit4 with the reader's current status.
    showStatus();
    if (idle())
        Timer1.stop();
}

// Takes a single step whether or not the timer runs, and leaves the timer alone.
void TForm2::Button9Click() {
    m_reader.read_command();
    showStatus();
}

void TForm2::CheckBox1Click() {
    // Set before the timer is touched: while it is false, wakeReader cannot restart the stopped
    // timer.
    m_ticking = CheckBox1->isChecked();
    if (m_ticking)
        startTicks();
    else
        Timer1.stop();
}

// Clears only what is displayed; the input, the reader's position and the path stay.
void TForm2::Button2Click() {
    Memo1->clear();
    RichEdit1->clear();
}

void TForm2::Button5Click() {
    // The path is rebuilt as the reader goes through the input again.
    m_path.PathCount = 0;
    m_reader.ReadPos = 0;
    // Called after the rewind, so that idle() judges the new position.
    wakeReader();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    KeyRepeat* repeat =
        watched == Edit2 ? &m_edit2Repeat : (watched == Edit3 ? &m_edit3Repeat : nullptr);
    // Asked for releases as well as presses, hence ahead of the return for releases below. Edit4
    // has no repeat tracker, so its keys never count as repeated.
    const bool repeated = repeat && repeat->isRepeat(*key);
    if (event->type() == QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    const auto code = static_cast<Qt::Key>(key->key());
    // A held Enter routes its line once; its repeats are only swallowed.
    if (repeated && isEnter(code))
        return true;
    // Tried before EditKeyPress, which swallows Enter too and would keep the line from being
    // routed.
    if (watched == Edit2 && Edit2KeyDown(code, key->modifiers()))
        return true;
    if (watched == Edit3 && Edit3KeyDown(code, key->modifiers()))
        return true;
    if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && EditKeyPress(edit, code))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TForm2::Edit2KeyDown(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!isEnter(key))
        return false;
    // Only echoes to the log, since typing has already put the text into the input. Enter without
    // Shift is consumed with no effect.
    if (exactlyShift(modifiers))
        DrawCmd0(Edit2->text());
    return true;
}

bool TForm2::Edit3KeyDown(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (!isEnter(key))
        return false;
    // The rewind depends on DrawCmd1's result, so a refused line does not make the reader start
    // over.
    if (exactlyShift(modifiers) && DrawCmd1(Edit3->text())) {
        m_reader.ReadPos = 0; // read the whole input again
        // DrawCmd1 called this before the rewind. If the line added nothing to read, only this
        // second call finds work.
        wakeReader();
    }
    return true;
}

bool TForm2::EditKeyPress(QLineEdit* edit, Qt::Key key) {
    // Edit2 and Edit3 have consumed Enter by now, so this serves Edit4.
    if (isEnter(key))
        return true; // nothing is inserted
    if (key == Qt::Key_Escape) {
        edit->clear(); // the reader keeps its place in Edit2
        // clear() does not emit textEdited, so the input behind Edit2 has to be emptied here.
        if (edit == Edit2)
            m_input.clear();
        return true;
    }
    return false;
}

// ---- path view ------------------------------------------------------------------

void TForm2::Redraw() {
    // Size and points come from the same view, which keeps the picture and its path in step. The
    // reader can call this too, through ReaderHost.
    PathImage->setPicture(preview::pictureSize(m_view), preview::pathPoints(m_path, m_view));
}

void TForm2::TrackBar1Change() {
    // The slider holds an index that scaleAt turns into a scale. The stored path is projected anew
    // on each redraw, so the input need not be read again.
    m_view.ViewScale = preview::scaleAt(TrackBar1->value());
    Edit1->setText(QString::number(m_view.ViewScale));
    Redraw();
}

void TForm2::Button8Click() {
    // Unlike Button5Click, this leaves ReadPos alone: the drawing is emptied and the reader
    // carries on from where it was.
    m_path.PathCount = 0;
    Redraw();
}

void TForm2::Button1Click() {
    const QString filter = preview::toQtFilter(QString::fromLatin1(preview::kGcodeFilter));
    // Cancelling the dialog changes neither the bounds nor the timer.
    if (!m_dialogs->openFile(this, filter))
        return;
    // No file is read. The bounds collapse to the margin, and the reader runs
    // from now on whatever "Auto" says; the next redraw shows the new bounds.
    m_view.ViewMinX = m_view.ViewMinY = m_view.ViewMaxX = m_view.ViewMaxY = 0;
    m_ticking = true;
    startTicks();
}

void TForm2::Button4Click() {
    Q_EMIT mainWindowRequested();
}

// The timer is not stopped, so lines routed while the window is hidden are still read. The object
// belongs to its creator and must not be set to delete itself on close.
void TForm2::closeEvent(QCloseEvent* event) {
    event->accept(); // hidden, not destroyed
    Q_EMIT closed();
}
