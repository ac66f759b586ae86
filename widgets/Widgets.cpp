#include "widgets/Widgets.h"

#include <QEvent>
#include <QGlyphRun>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QRegion>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>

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

namespace {

bool clicksButton(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

} // namespace

void Button::keyPressEvent(QKeyEvent* event) {
    const bool repeat = m_repeat.isRepeat(*event);
    if (!clicksButton(event->key())) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!repeat)
        click();
    event->accept();
}

void Button::keyReleaseEvent(QKeyEvent* event) {
    m_repeat.isRepeat(*event);
    if (!clicksButton(event->key())) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
}

Readout::Readout(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setReadOnly(true);
    // The box paints the window's colour into its rounded corners itself, so a
    // new value repaints the box alone and not the form beneath it.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // It fills that background itself where its panel does not cover it, so
    // that a new value fills the box once, not twice.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The view scrolls to keep the cursor visible; at 0 it starts with the sign.
    setCursorPosition(0);
    connect(this, &QLineEdit::textChanged, this, [this] {
        setCursorPosition(0);
        refit();
    });
    refit();
}

namespace {

// QLineEdit's defaults, the only layout the plain paint reproduces.
constexpr Qt::Alignment kPlainAlignment = Qt::AlignLeft | Qt::AlignVCenter;
// Pixels QLineEdit keeps between its contents rectangle and the text.
constexpr int kLineEditHorizontalMargin = 2;

} // namespace

bool Readout::PanelKey::operator==(const PanelKey& other) const {
    return size == other.size && pixelRatio == other.pixelRatio && palette == other.palette &&
           group == other.group && style == other.style && state == other.state &&
           lineWidth == other.lineWidth && features == other.features &&
           direction == other.direction;
}

// Room for the text: the contents less QLineEdit's margins, and a pixel for
// the cursor, as QLineEdit judges a text that needs no scroll. It changes
// with the box's size (which a hidden box gets without a resize event), its
// font and style only.
int Readout::room() {
    if (m_roomSize != size()) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        m_room = textRect(option).width() - 2 * kLineEditHorizontalMargin - 1;
        m_roomSize = size();
    }
    return m_room;
}

// A new value is measured by its advance; ink that may reach past it (an
// italic, a wide last glyph) counts only where the advance comes near the edge.
void Readout::refit() {
    constexpr int kInkReach = 4;
    const int width = room();
    const QFontMetrics metrics = fontMetrics();
    const auto needs = [&metrics, width](const QString& text) {
        const int advance = metrics.horizontalAdvance(text);
        if (text.isEmpty() || advance + kInkReach < width)
            return advance;
        return std::max(advance, metrics.boundingRect(text).right() + 1);
    };
    const QString value = text();
    const bool fits = needs(value) <= width;
    m_shown = value;
    if (fits && m_fits)
        return;
    m_fits = fits;
    if (!m_fits) {
        // Elided once with the ink's reach to spare; a last glyph whose ink
        // still reaches past the edge costs a character, not another pass
        // over the whole value (a report can be a hundred characters).
        const QChar mark(0x2026);
        QString prefix = metrics.elidedText(value, Qt::ElideRight, width - kInkReach);
        if (prefix.endsWith(mark))
            prefix.chop(1);
        if (prefix.size() >= value.size())
            prefix.chop(1);
        while (prefix.size() > 1 && needs(prefix + mark) > width)
            prefix.chop(1);
        m_shown = prefix + mark;
    }
    showToolTip();
}

// A value cut to fit is shown whole first, above what the read-out shows.
void Readout::showToolTip() {
    if (m_fits)
        setToolTip(m_baseToolTip);
    else
        setToolTip(m_baseToolTip.isEmpty() ? text() : text() + QLatin1Char('\n') + m_baseToolTip);
}

void Readout::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    refit();
}

void Readout::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_roomSize = QSize();
        m_lineBoxLearnt = false;
        refit();
    }
}

const QString& Readout::shownText() {
    if (m_roomSize != size())
        refit();
    return m_shown;
}

void Readout::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Clicking into the box moved the cursor; back at 0 the value shows from
    // its sign again. A selection that outlives the focus (a context menu,
    // another window) stays.
    if (!hasSelectedText())
        setCursorPosition(0);
}

void Readout::paintEvent(QPaintEvent* event) {
    if (m_roomSize != size())
        refit();
    if (paintsPlainly()) {
        paintPlainly();
        return;
    }
    QPainter(this).fillRect(event->rect(), palette().brush(backgroundRole()));
    QLineEdit::paintEvent(event);
    // It scrolls back to 0 for a left-aligned text that fits, or for the
    // cursor at 0; the fit is judged with a pixel to spare.
    bool settled = alignment() == kPlainAlignment && layoutDirection() == Qt::LeftToRight;
    if (settled && cursorPosition() != 0) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        settled = fontMetrics().horizontalAdvance(text()) + 2 <=
                  textRect(option).width() - 2 * kLineEditHorizontalMargin;
    }
    m_scrolled = !settled;
    // QLineEdit cut a value that does not fit without a mark; once its scroll
    // has settled, the value is drawn over with the mark.
    if (!m_fits && paintsPlainly())
        paintPlainly();
}

QRect Readout::textRect(const QStyleOptionFrame& option) const {
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins());
}

void Readout::setBaseToolTip(const QString& text) {
    m_baseToolTip = text;
    showToolTip();
}

bool Readout::paintsPlainly() const {
    const QBrush& background = palette().brush(backgroundRole());
    return !m_scrolled && !hasFocus() && !hasSelectedText() && isReadOnly() && isEnabled() &&
           cursorPosition() == 0 && echoMode() == QLineEdit::Normal && inputMask().isEmpty() &&
           alignment() == kPlainAlignment && layoutDirection() == Qt::LeftToRight &&
           actions().isEmpty() && !isClearButtonEnabled() &&
           (text().isEmpty() ? placeholderText().isEmpty() : true) && autoFillBackground() &&
           background.style() == Qt::SolidPattern && background.isOpaque() &&
           !style()->inherits("QStyleSheetStyle") && (plainText() || !m_fits);
}

// Text QLineEdit shows as it stands, left to right: no characters it turns
// into spaces, no tabs, no right-to-left runs, no combining marks.
bool Readout::plainText() const {
    const QString shown = text();
    for (const QChar c : shown) {
        if (!c.isPrint() || c.isMark() || c == QChar::LineSeparator ||
            c == QChar::ObjectReplacementCharacter)
            return false;
        switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirWS:
        case QChar::DirON:
            break;
        default:
            return false;
        }
    }
    return true;
}

// What QLineEdit::paintEvent draws for a read-only edit without focus and
// selection, its cursor at 0: the panel, then the text laid out as the edit
// lays it out, in the contents rectangle less the text margins, 2 pixels in,
// centred on the taller of the font's height and the text's bounding box, in
// the Text colour. The text is shaped once, for both the height and drawing.
void Readout::paintPlainly() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.drawPixmap(0, 0, panel(option));
    const QString& shown = m_shown;
    if (shown.isEmpty())
        return;
    QTextLayout layout(shown, font());
    layout.setCacheEnabled(true); // keeps the shaped glyphs for drawing
    QTextOption textOption = layout.textOption();
    textOption.setTextDirection(layoutDirection());
    textOption.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(textOption);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();

    const QRect contents = textRect(option);
    const QFontMetrics metrics = fontMetrics();
    const int top = contents.y() + (contents.height() - textHeight(layout) + 1) / 2;
    // The edit keeps the baseline where the widget's font puts it when
    // another font draws part of the text.
    const QPoint topLeft(contents.x() + kLineEditHorizontalMargin,
                         top - (qRound(line.ascent()) - metrics.ascent()));
    painter.setClipRect(contents);
    painter.setPen(palette().text().color());
    layout.draw(&painter, topLeft, {}, contents);
}

// QFontMetrics::boundingRect(text).height(), at least the font's height: the
// height of the fonts' line boxes, unless a glyph reaches out of its font's
// box; then, rarely, measured the slow way.
int Readout::textHeight(const QTextLayout& layout) {
    const QFontMetrics metrics = fontMetrics();
    if (!m_lineBoxLearnt)
        learnLineBox();
    const QString& text = layout.text();
    if (std::all_of(text.begin(), text.end(), [this](QChar c) {
            return c.unicode() < m_boxed.size() && m_boxed[c.unicode()];
        }))
        return std::max(qRound(m_lineBox), metrics.height());
    qreal lineBox = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont face = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QRectF ink = face.boundingRect(glyphs.at(i));
            if (positions.at(i).y() != positions.at(0).y() || ink.top() < -face.ascent() ||
                ink.bottom() > face.descent())
                return std::max(metrics.boundingRect(layout.text()).height(), metrics.height());
        }
        lineBox = std::max(lineBox, face.ascent() + face.descent());
    }
    return std::max(qRound(lineBox), metrics.height());
}

void Readout::learnLineBox() {
    m_lineBoxLearnt = true;
    m_boxed.reset();
    const QRawFont face = QRawFont::fromFont(font());
    const QFontMetrics metrics = fontMetrics();
    m_lineBox = face.ascent() + face.descent();
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        const QList<quint32> glyphs = face.glyphIndexesForString(QString(QChar(c)));
        if (!metrics.inFont(QChar(c)) || glyphs.size() != 1 || glyphs.front() == 0)
            continue;
        const QRectF ink = face.boundingRect(glyphs.front());
        m_boxed[c] = ink.top() >= -face.ascent() && ink.bottom() <= face.descent();
    }
}

const QPixmap& Readout::panel(const QStyleOptionFrame& option) {
    const PanelKey key{size(),
                       devicePixelRatio(),
                       option.palette.cacheKey(),
                       option.palette.currentColorGroup(),
                       style(),
                       option.state,
                       option.lineWidth,
                       option.features,
                       option.direction};
    if (key == m_panelKey && !m_panel.isNull())
        return m_panel;
    m_panelKey = key;
    m_panel = QPixmap(size() * key.pixelRatio);
    m_panel.setDevicePixelRatio(key.pixelRatio);
    // The background the box fills itself with, then the style's panel over
    // it: the same pixels as the two drawn one after the other on the screen.
    m_panel.fill(palette().color(backgroundRole()));
    QPainter painter(&m_panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    return m_panel;
}

void TrackBar::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore(); // to the group box, which scrolls nothing
        return;
    }
    QSlider::wheelEvent(event);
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
    setPanelText(panel, text, QString());
}

void StatusBar::setPanelText(Panel panel, const QString& text, const QString& detail) {
    const size_t i = index(panel);
    if (m_texts.at(i) == text && m_details.at(i) == detail)
        return;
    m_texts[i] = text;
    m_details[i] = detail;
    showPanel(i);
}

void StatusBar::showPanel(size_t panel) {
    QLabel* label = m_panels.at(panel);
    const QString& text = m_texts.at(panel);
    const QString shown =
        label->fontMetrics().elidedText(text, Qt::ElideRight, textWidth(kAllPanels.at(panel)));
    label->setText(shown);
    if (!m_details.at(panel).isEmpty())
        label->setToolTip(m_details.at(panel));
    else
        label->setToolTip(shown == text ? QString() : text);
}

void StatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (size_t i = 0; i < m_panels.size(); ++i)
            showPanel(i);
    }
}
