#include "app/JogKeyboard.h"

#include "app/Controls.h"
#include "app/Palette.h"
#include "protocol/JogKeys.h"
#include "serial/Link.h"
#include "widgets/Widgets.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(JogKeyboard)
};

// A frame of the armed colour round the arrows, drawn over the group box; the
// mouse goes through it to the arrows.
class ArmedFrame : public QWidget {
public:
    static constexpr int kWidth = 3;

    explicit ArmedFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(QColor(palette::kArmed), kWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal half = kWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

// Where the arrows sit in the "Go" group box (TForm1Layout.h's kJogs), with
// room for the frame round them.
constexpr QRect kArrowsFrame{0, 213, 177, 177};
// The note takes the status bar's width after its panels.
constexpr int kNoteLeft = 590;

} // namespace

JogKeyboard::JogKeyboard(QWidget& window, Deliver deliver, PortOpen portOpen)
    : QObject(&window), m_window(window), m_deliver(std::move(deliver)),
      m_portOpen(std::move(portOpen)) {
    setObjectName(QStringLiteral("JogKeyboard"));
    auto* group = requireControl<QWidget>(window, "GroupBox3");
    m_frame = new ArmedFrame(group);
    m_frame->setObjectName(QStringLiteral("JogFrame"));
    m_frame->setGeometry(kArrowsFrame);
    m_frame->raise();
    auto* bar = requireControl<StatusBar>(window, "StatusBar1");
    m_note = new QLabel(bar);
    m_note->setObjectName(QStringLiteral("JogNote"));
    m_note->setGeometry(kNoteLeft, 0, bar->width() - kNoteLeft, StatusBar::kHeight);
    m_note->setIndent(StatusBar::kIndent);
    m_note->setAutoFillBackground(true);
    QFont bold = m_note->font();
    bold.setBold(true);
    m_note->setFont(bold);
    show();

    // Keys go to the focused widget first, then up to the window: every
    // widget of the window is watched, and a key is judged once, where it
    // was sent.
    window.installEventFilter(this);
    for (QWidget* w : window.findChildren<QWidget*>())
        w->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != &m_window)
            return;
        // A widget made after the window was built is watched once it has
        // the focus, before its first key (installing again only moves the
        // filter to the front).
        now->installEventFilter(this);
        if (keepsKeys(now))
            disarm();
    });
}

bool JogKeyboard::keepsKeys(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
            qobject_cast<const QAbstractSlider*>(w))
            return true;
    }
    return false;
}

bool JogKeyboard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        QWidget* focused = m_window.focusWidget();
        if (watched != (focused ? focused : &m_window))
            return false; // on its way up from the focused widget, judged there
        return keyEvent(*static_cast<QKeyEvent*>(event));
    }
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == &m_window)
            disarm();
        return false;
    default:
        return false;
    }
}

bool JogKeyboard::keyEvent(QKeyEvent& event) {
    const bool repeat = m_repeat.isRepeat(event);
    const int key = event.key();
    const Qt::KeyboardModifiers held = event.modifiers();
    if (event.type() == QEvent::KeyRelease)
        return m_armed && jogkeys::rowOf(key, held);
    if (jogkeys::isArmKey(key, held)) {
        if (!repeat)
            toggle();
        return true;
    }
    if (!m_armed)
        return false;
    if (key == Qt::Key_Escape) {
        disarm();
        return true;
    }
    const commands::CommandRow* row = jogkeys::rowOf(key, held);
    if (!row)
        return false;
    // A held key sends once; Ctrl, Alt or Meta with it, never.
    if (!repeat) {
        if (const auto to = jogkeys::destinationOf(held))
            jog(*row, *to);
    }
    return true;
}

void JogKeyboard::toggle() {
    if (m_armed)
        disarm();
    else
        arm();
}

void JogKeyboard::arm() {
    if (!m_portOpen()) {
        m_note->setText(Texts::tr("Клавиши перемещения: сначала откройте порт"));
        m_note->setPalette(m_window.palette());
        m_note->raise(); // over an older event's note
        return;
    }
    // The keys jog only away from the boxes that take them.
    if (keepsKeys(m_window.focusWidget()))
        m_window.setFocus(Qt::ShortcutFocusReason);
    m_armed = true;
    show();
}

void JogKeyboard::disarm() {
    if (!m_armed && m_note->text().isEmpty())
        return;
    m_armed = false;
    show();
}

void JogKeyboard::show() {
    m_frame->setVisible(m_armed);
    QPalette look = m_window.palette();
    if (m_armed) {
        look.setColor(QPalette::Window, QColor(palette::kArmed));
        look.setColor(QPalette::WindowText, QColor(palette::kArmedText));
        m_note->setText(Texts::tr("КЛАВИШИ ПЕРЕМЕЩЕНИЯ ВКЛЮЧЕНЫ · Esc — выключить"));
        m_note->setToolTip(
            Texts::tr("Каждое нажатие — один шаг оси на значение из её поля в «Go»:\n"
                      "x ← →, y ↑ ↓, z PgUp PgDn, c Home End, e Insert Delete;\n"
                      "на цифровой клавиатуре x 4 6, y 8 2, z 9 3, c 7 1, e + -.\n"
                      "С Shift — в окно «Просмотр».\n"
                      "Выключаются: Esc, Ctrl+J, закрытие порта, уход фокуса из окна, "
                      "фокус в поле ввода или списке."));
    } else {
        m_note->setText(QString());
        m_note->setToolTip(QString());
    }
    m_note->setPalette(look);
    // The newer note is on top: an event's, or this one (the room after the
    // status bar's panels is shared).
    if (m_armed)
        m_note->raise();
    else
        m_note->lower();
}

void JogKeyboard::jog(const commands::CommandRow& row, commands::Destination to) {
    const QString step = requireControl<QLineEdit>(m_window, row.edits[0])->text();
    m_deliver(commands::pressTo(
        row, [&step](const char*) { return step; }, to, serial::Link::kLineMax));
}
