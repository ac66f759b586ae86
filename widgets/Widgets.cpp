#include "Widgets.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::setGlyph(const QImage& glyph) {
    if (!icon().isNull() && glyph == m_glyph)
        return;
    m_glyph = glyph;
    for (const Shown& shown : m_shown) {
        if (!shown.icon.isNull() && shown.glyph == glyph) {
            setIcon(shown.icon);
            return;
        }
    }
    m_shown[1] = std::move(m_shown[0]);
    m_shown[0] = {glyph, QIcon(QPixmap::fromImage(glyph))};
    setIcon(m_shown[0].icon);
}

void SpeedButton::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown(event->button(), event->modifiers());
    QToolButton::mousePressEvent(event);
}

void Button::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown(event->button(), event->modifiers());
    QPushButton::mousePressEvent(event);
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        click();
    event->accept();
}

Readout::Readout(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setReadOnly(true);
    // The box paints the window's colour into its rounded corners itself, so a
    // new value repaints the box alone and not the form beneath it.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // The view scrolls to keep the cursor visible; at 0 it starts with the sign.
    setCursorPosition(0);
    connect(this, &QLineEdit::textChanged, this, [this] { setCursorPosition(0); });
}

void clipOverlaps(const QList<QLineEdit*>& boxes) {
    for (QLineEdit* box : boxes) {
        const QObjectList& siblings = box->parentWidget()->children();
        const auto own = siblings.indexOf(box);
        QRegion visible(box->rect());
        for (QLineEdit* other : boxes) {
            // Later children are stacked above earlier ones.
            if (other == box || other->parentWidget() != box->parentWidget() ||
                siblings.indexOf(other) < own)
                continue;
            const QRect covered = box->geometry().intersected(other->geometry());
            if (!covered.isEmpty())
                visible -= covered.translated(-box->pos());
        }
        if (visible != QRegion(box->rect()))
            box->setMask(visible);
    }
}

UpDown::UpDown(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_position(position),
      m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // Like the platform's up-down control, no tab stop: only the mouse moves it.
    m_up->setFocusPolicy(Qt::NoFocus);
    m_down->setFocusPolicy(Qt::NoFocus);
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    connect(m_up, &QToolButton::clicked, this, [this] { setPosition(m_position + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { setPosition(m_position - 1); });
}

void UpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

void UpDown::setBuddy(QLineEdit* buddy) {
    m_buddy = buddy;
    m_buddy->setText(QLocale().toString(m_position));
}

void UpDown::setPosition(int position) {
    position = std::clamp(position, m_min, m_max);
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
        label->setIndent(kIndent);
        x += kWidths[i];
        m_panels[i] = label;
    }
}

int StatusBar::textWidth(Panel panel) const {
    const QLabel* label = m_panels.at(index(panel));
    return label->contentsRect().width() - 2 * label->margin() - label->indent();
}

void StatusBar::setPanelText(Panel panel, const QString& text) {
    const size_t i = index(panel);
    if (m_texts.at(i) == text)
        return;
    m_texts[i] = text;
    showPanel(i);
}

void StatusBar::showPanel(size_t panel) {
    QLabel* label = m_panels.at(panel);
    const QString& text = m_texts.at(panel);
    const QString shown =
        label->fontMetrics().elidedText(text, Qt::ElideRight, textWidth(kAllPanels.at(panel)));
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

void StatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (size_t i = 0; i < m_panels.size(); ++i)
            showPanel(i);
    }
}
