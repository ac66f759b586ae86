/*
 * Builds the main window from the layout tables, then answers its preview toggle, focus and
 * closing. buildLayout() makes the widgets under their table names, the constructor fetches by
 * those names the ones it keeps pointers to, and the setup steps then run with these pointers
 * filled. Names therefore tie the tables to the code: a renamed row must be renamed in its lookups
 * too. Both the Button4 handler and the window's own close end in closeEvent(), which runs
 * FormClose() before closed() is emitted.
 */
#include "app/TForm1.h"

#include "app/ControlNames.h"
#include "app/Controls.h"
#include "app/GraphWindow.h"
#include "app/PortComboBox.h"
#include "app/TForm1Layout.h"
#include "app/TForm2.h"
#include "protocol/Timings.h"
#include "serial/PortNames.h"
#include "widgets/Fonts.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <tuple>

namespace {

// Returns the widget it was given, so making, naming and placing fit in one expression. The
// coordinates count from the parent's corner, not the window's, for a control inside a group box.
template <class W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// Works on a copy, so family and size stay as they were and only the weight changes.
QFont withBold(QFont font, bool bold) {
    font.setBold(bold);
    return font;
}

// Makes the widget with its starting state only; the caller gives it name and place through
// place(), which uses the result unchecked, so each kind in kControls needs a case here.
QWidget* makeControl(const layout::ControlRow& row, QWidget* parent) {
    const QString text = layout::caption(row.text, row.name);
    switch (row.kind) {
    case layout::Kind::PortList: {
        auto* ports = new PortComboBox(parent);
        for (int i = 1; i <= serial::kLastComNumber; ++i)
            ports->addItem(QStringLiteral("COM%1").arg(i));
        ports->addItem(QString());
        ports->setCurrentText(QString::fromLatin1(layout::kInitialPort));
        return ports;
    }
    case layout::Kind::BaudList: {
        auto* rates = new QComboBox(parent);
        for (const char* rate : layout::kBaudRates)
            rates->addItem(QString::fromLatin1(rate));
        // A combo box that is not editable takes a text only if it is among its entries, so the
        // list is filled first and kInitialBaud has to be one of kBaudRates.
        rates->setCurrentText(QString::fromLatin1(layout::kInitialBaud));
        return rates;
    }
    case layout::Kind::Check: {
        auto* box = new QCheckBox(text, parent);
        box->setChecked(row.checked);
        return box;
    }
    case layout::Kind::Toggle: {
        auto* toggle = new SpeedButton(parent);
        toggle->setText(text);
        toggle->setCheckable(true);
        return toggle;
    }
    // For this kind the row's text is no caption but the name of the edit that becomes its buddy;
    // buildLayout() joins them afterwards.
    case layout::Kind::UpDown:
        return new UpDown(parent, layout::kFirstRelayPort, layout::kLastRelayPort,
                          layout::kFirstRelayPort);
    case layout::Kind::Log: {
        auto* view = new LogView(parent, {timing::kViewRefresh, timing::kViewFlood});
        view->setFont(fonts::mono(12, true));
        return view;
    }
    }
    return nullptr;
}

} // namespace

// CustomizeWindowHint drops the default title bar set, so just the listed parts are asked for;
// there is no maximize button, as the size is fixed.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    buildLayout();
    // These pointers own nothing: the widgets belong to the window's object tree and are deleted
    // with it.
    ComboBox1 = requireControl<QComboBox>(*this, "ComboBox1");
    ComboBox2 = requireControl<QComboBox>(*this, "ComboBox2");
    SpeedButton1 = requireControl<SpeedButton>(*this, "SpeedButton1");
    SpeedButton15 = requireControl<SpeedButton>(*this, "SpeedButton15");
    CheckBox1 = requireControl<QCheckBox>(*this, "CheckBox1");
    CheckBox2 = requireControl<QCheckBox>(*this, "CheckBox2");
    CheckBox3 = requireControl<QCheckBox>(*this, "CheckBox3");
    CheckBox4 = requireControl<QCheckBox>(*this, "CheckBox4");
    CheckBox5 = requireControl<QCheckBox>(*this, "CheckBox5");
    CheckBox6 = requireControl<QCheckBox>(*this, "CheckBox6");
    RichEdit1 = requireControl<LogView>(*this, "RichEdit1");
    UpDown1 = requireControl<UpDown>(*this, "UpDown1");
    UpDown2 = requireControl<UpDown>(*this, "UpDown2");
    // The port is closed at start-up.
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    connect(requireControl<QPushButton>(*this, "Button4"), &QPushButton::clicked, this,
            &TForm1::Button4Click);
    connect(SpeedButton15, &QToolButton::clicked, this, &TForm1::SpeedButton15Click);
    setupSerial();
    setupReports();
    setupPanel();
    setupRelay();
    setupGraphs();
    setupKeys();
    setupEvents();
    // The layout's timer ticks once after start-up; its handler stops it.
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kRtsHold);
    Timer1.start();
    // The window opens with the focus on itself, where no key changes anything;
    // Tab goes on to the first control.
    setFocus();
}

// Defined here because the header only declares GraphWindow, and the unique_ptr needs the whole
// type to delete it.
TForm1::~TForm1() = default;

// The order matters: group boxes come first because later rows look up their parent among them,
// and edits come before the up-downs that take them as buddies.
void TForm1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setFont(fonts::sans(11));
    // Set before the status bar is placed, which reads width() and height().
    setFixedSize(986, 624);
    move(377, 111);

    QHash<QString, QWidget*> boxes;
    // No name means the window itself. A name missing from kBoxes yields a null parent, and the
    // control would end up outside the window.
    const auto parentOf = [&](const char* name) -> QWidget* {
        return name ? boxes.value(QString::fromLatin1(name)) : this;
    };
    for (const layout::BoxRow& b : layout::kBoxes) {
        auto* box = place(new QGroupBox(layout::caption(b.caption, b.name), this), b.name, b.x, b.y,
                          b.w, b.h);
        if (b.bold)
            box->setFont(withBold(box->font(), true));
        boxes.insert(QString::fromLatin1(b.name), box);
    }
    for (const layout::LabelRow& l : layout::kLabels) {
        auto* label = place(new QLabel(layout::caption(l.text, l.name), parentOf(l.parent)), l.name,
                            l.x, l.y, l.w, l.h);
        if (l.boldPixels)
            label->setFont(fonts::sans(l.boldPixels, true));
    }
    for (const layout::EditRow& e : layout::kEdits)
        place(new QLineEdit(QString::fromUtf8(e.text), parentOf(e.parent)), e.name, e.x, e.y, e.w,
              e.h);
    for (const layout::ReadoutRow& r : layout::kReadouts) {
        auto* label = place(new QLabel(QString::fromLatin1(r.label), this), "",
                            layout::kReadoutLabelLeft, r.top, 16, 24);
        label->setFont(fonts::sans(19, true));
        // One row gives up to two read-outs side by side, position and set position. The second
        // passes colour 0, which keeps the normal text colour.
        for (const auto& [quantity, left, color] :
             {std::tuple{r.position, layout::kPositionLeft, r.positionColor},
              std::tuple{r.setPosition, layout::kSetPositionLeft, QRgb(0)}}) {
            if (!quantity)
                continue;
            const char* name = layout::controlOf(quantity);
            auto* edit = place(new Readout(QStringLiteral("0"), this), name, left, r.top, 81, 33);
            edit->setFont(fonts::sans(21, true));
            const names::Described described = names::readout(quantities::find(quantity), r.label);
            edit->setAccessibleName(described.name);
            edit->setBaseToolTip(described.toolTip);
            // QColor ignores the alpha of a QRgb, but this test does not: opaque black,
            // 0xff000000, counts as a colour, while plain 0 means none. Readouts::showIn() later
            // copies this palette as the live look, so it must be complete by then.
            if (color) {
                QPalette colored = edit->palette();
                colored.setColor(QPalette::Text, QColor(color));
                edit->setPalette(colored);
            }
        }
    }
    for (const layout::ButtonRow& b : layout::kButtons)
        place(new Button(layout::caption(b.caption, b.name), parentOf(b.parent)), b.name, b.x, b.y,
              b.w, b.h);
    for (const layout::TrackRow& t : layout::kTracks) {
        auto* bar =
            place(new TrackBar(Qt::Vertical, parentOf(t.parent)), t.name, t.x, 40, t.w, 150);
        bar->setRange(0, t.maximum);
        bar->setPageStep(1);
        bar->setTickInterval(1);
        bar->setTickPosition(QSlider::TicksRight);
        // Position 0 at the top, as the original bars; the keys and the wheel
        // move the thumb the way they point (Up and PageUp move it up).
        bar->setInvertedAppearance(true);
        bar->setInvertedControls(true);
        // Follows setRange() because a slider clamps its value to its range: with the usual
        // default of 0 to 99, a position of 120 set earlier would become 99.
        bar->setValue(t.position);
    }
    for (const layout::JogRow& j : layout::kJogs) {
        auto* button = place(new SpeedButton(boxes.value(QStringLiteral("GroupBox3"))), j.name, j.x,
                             j.y, 23, 22);
        button->setGlyph(arrowGlyph(j.arrow));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        // The button shows just an arrow, so its meaning in words has to come from the accessible
        // name and the tooltip.
        const names::Described described = names::jogButton(j.name);
        button->setAccessibleName(described.name);
        button->setToolTip(described.toolTip);
    }
    for (const layout::ControlRow& c : layout::kControls) {
        QWidget* w = place(makeControl(c, parentOf(c.parent)), c.name, c.x, c.y, c.w, c.h);
        // Children inherit a bold group box's font; a plain row takes the weight off again.
        if (c.plain)
            w->setFont(withBold(w->font(), false));
    }
    // A second pass, since requireControl() can find an up-down only after place() has named it.
    for (const layout::ControlRow& c : layout::kControls) {
        if (c.kind == layout::Kind::UpDown)
            requireControl<UpDown>(*this, c.name)
                ->setBuddy(requireControl<QLineEdit>(*this, c.text));
    }
    for (const char* name : layout::kReadOnly)
        requireControl<QLineEdit>(*this, name)->setReadOnly(true);

    StatusBar1 = new StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
}
// Keeps a plain pointer and does not take ownership. Call it once per preview: a repeated call
// would connect the handlers again and run them twice.
void TForm1::setPreview(TForm2* preview) {
    m_preview = preview;
    // Closing the preview pops the toggle up; setChecked runs no click handler.
    connect(preview, &TForm2::closed, this, [this] { SpeedButton15->setChecked(false); });
    connect(preview, &TForm2::mainWindowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}

// A checkable button changes state before it emits clicked, so isChecked() is already the new
// state: down shows the preview, up hides it.
void TForm1::SpeedButton15Click() {
    if (!m_preview)
        return;
    m_preview->setVisible(SpeedButton15->isChecked());
}

void TForm1::Button4Click() {
    close();
}

// Qt calls this for Tab and Shift+Tab, and also when the focused control gets disabled. A disabled
// focus widget tells the second case apart; true reports the focus as dealt with.
bool TForm1::focusNextPrevChild(bool next) {
    // A focused control that is disabled (the port lists when the port opens,
    // DTR and RTS when it closes) would hand the focus to the next control in
    // the chain, where a key could change a value nobody chose. The focus goes
    // back to the window instead.
    if (QWidget* focused = focusWidget(); focused && focused != this && !focused->isEnabled()) {
        setFocus();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// The close is accepted unconditionally, and listeners to closed() hear of it only after
// FormClose() has returned.
void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    Q_EMIT closed();
}
