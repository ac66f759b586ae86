/*
 * Passes mouse presses on as signals ahead of the normal button handling, and keeps an up-down
 * pair's number, its edit and its listeners in step. Arrow clicks and outside callers both go
 * through one setter, which limits the value and announces real changes only. The status bar lays
 * its labels out once, at construction.
 */
#include "Widgets.h"

#include <QIcon>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>

void SpeedButton::setGlyph(const QImage& glyph) {
    // End-stop reports repeat the same picture many times a second; every new
    // icon would take another entry in the pixmap cache when painted.
    if (!icon().isNull() && glyph == m_glyph)
        return;
    m_glyph = glyph;
    setIcon(QIcon(QPixmap::fromImage(glyph)));
}

void SpeedButton::mousePressEvent(QMouseEvent* event) {
    // Emitted before the base class acts, so directly connected slots run before the button goes
    // down, and for buttons that never cause a click.
    Q_EMIT mouseDown(event->button(), event->modifiers());
    QToolButton::mousePressEvent(event);
}

void Button::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown(event->button(), event->modifiers());
    QPushButton::mousePressEvent(event);
}

UpDown::UpDown(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_position(position),
      m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // Holding an arrow down repeats its clicked signal, so the position keeps stepping.
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    connect(m_up, &QToolButton::clicked, this, [this] { setPosition(m_position + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { setPosition(m_position - 1); });
}

void UpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 25 splits into 12 and 13.
    m_down->setGeometry(0, half, width(), height() - half);
}

void UpDown::setBuddy(QLineEdit* buddy) {
    // The edit must exist: its text is set at once, without waiting for a change.
    m_buddy = buddy;
    m_buddy->setText(QLocale().toString(m_position));
}

void UpDown::setPosition(int position) {
    position = std::clamp(position, m_min, m_max);
    // At a limit the clamped value equals the current one, so a further arrow click emits nothing.
    if (position == m_position)
        return;
    m_position = position;
    if (m_buddy)
        m_buddy->setText(QLocale().toString(m_position));
    Q_EMIT positionChanged(m_position);
}

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    constexpr std::array<int, kPanels> kWidths = {140, 200, 200, 50};
    int x = 0;
    for (size_t i = 0; i < m_panels.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setGeometry(x, 0, kWidths[i], kHeight);
        // Panels start at x = 0, 140, 340 and 540.
        x += kWidths[i];
        m_panels[i] = label;
    }
}
