#include "widgets/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

// Qt's raster engine hands a fill or a line of more than about a hundred rows
// to its thread pool, and waking its threads costs more than the fill. The
// style draws the bar band by band instead, each band clipped as the repaint
// manager clips a paint, so that its hover and pressed parts stay the style's.
class BandedScrollBar : public QScrollBar {
public:
    BandedScrollBar(Qt::Orientation orientation, QWidget* parent, int band)
        : QScrollBar(orientation, parent), m_band(band) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // The engine the repaint manager set up for this paint, and its clip.
        QPaintEngine* engine = nullptr;
        QRegion whole;
        {
            const QPainter probe(this);
            engine = probe.paintEngine();
            if (engine)
                whole = engine->systemClip();
        }
        const QRect bounds = whole.boundingRect();
        if (whole.isEmpty() || bounds.height() <= m_band) {
            QScrollBar::paintEvent(event);
            return;
        }
        for (int y = bounds.top(); y <= bounds.bottom(); y += m_band) {
            engine->setSystemClip(whole & QRect(bounds.left(), y, bounds.width(), m_band));
            QScrollBar::paintEvent(event);
        }
        engine->setSystemClip(whole);
    }

private:
    int m_band;
};

} // namespace

LogView::LogView(QWidget* parent, Periods periods, int capacity, qint64 byteCapacity)
    : QAbstractScrollArea(parent), m_periods(periods), m_lines(capacity, byteCapacity) {
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, this, kFillBand)); // the area owns it
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The view fills its own background, so a repaint stops at the viewport
    // instead of repainting the group box and the window beneath it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // So does the scroll bar, which moves with every refresh while the view fills.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &LogView::refreshWhenDue);
    m_barSync.setSingleShot(true);
    connect(&m_barSync, &QTimer::timeout, this, &LogView::syncBars);
    resetFont();
}

void LogView::addLine(const QString& text) {
    if (m_color != m_wrapColor) {
        m_lines.add(text, m_color);
    } else {
        qsizetype start = 0;
        for (const qsizetype length : wrapRows(text, columns())) {
            m_lines.add(text.mid(start, length), m_color, start > 0);
            start += length;
        }
    }
    if (!m_refresh.isActive())
        m_refresh.start(m_periods.refresh);
}

void LogView::flush() {
    if (!m_refresh.isActive())
        return;
    if (!heldBack()) {
        refresh();
        return;
    }
    // Held back: a later frame refreshes the view. The timer is for lines
    // that come without frames, so it waits as long as the hold and a
    // refresh past it, and does not wake the window a few milliseconds after
    // every frame only to find the view still held back.
    m_refresh.start(refreshAfterHold());
}

bool LogView::heldBack() const {
    return m_follow && m_sinceRefresh.isValid() &&
           m_sinceRefresh.elapsed() < m_periods.flood.count() &&
           m_lines.totalAdded() - m_shownEnd >= visibleRows();
}

void LogView::refreshWhenDue() {
    if (!heldBack()) {
        refresh();
        return;
    }
    // A frame of the window that flushes the view comes first while frames
    // come; this is for lines that come without them.
    m_refresh.start(refreshAfterHold());
}

std::chrono::milliseconds LogView::refreshAfterHold() const {
    return std::max(m_periods.flood - std::chrono::milliseconds(m_sinceRefresh.elapsed()),
                    std::chrono::milliseconds(0)) +
           m_periods.refresh;
}

std::optional<std::chrono::milliseconds> LogView::refreshDue() const {
    if (!m_refresh.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(std::max(0, m_refresh.remainingTime()));
}

void LogView::clear() {
    m_lines.clear();
    m_topId = 0;
    m_shownEnd = 0;
    m_selAnchor = m_selEnd = -1;
    m_follow = true;
    m_layoutCache.clear();
    m_sinceBars.invalidate();
    refresh();
    repaintAll();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        resetFont();
}

void LogView::resetFont() {
    m_layoutCache.clear();
    m_glyphs.clear();
    m_rawFont = QFontInfo(font()).fixedPitch() ? QRawFont::fromFont(font()) : QRawFont();
    m_advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M'));
    m_ascent = QFontMetricsF(font()).ascent();
    if (m_rawFont.isValid())
        m_glyphs.assign(kGlyphTable, kUnknown);
    repaintAll();
}

quint32 LogView::glyphFor(char16_t c) {
    quint32& glyph = m_glyphs[c];
    if (glyph == kUnknown) {
        const QList<quint32> found = m_rawFont.glyphIndexesForString(QString(QChar(c)));
        glyph = found.size() == 1 ? found.front() : 0;
    }
    return glyph;
}

LogView::Layout LogView::layoutFor(const QString& text) {
    Layout layout;
    if (text.isEmpty())
        return layout;
    if (m_rawFont.isValid()) {
        QList<quint32> glyphs(text.size());
        QList<QPointF> positions(text.size());
        bool complete = true;
        for (qsizetype i = 0; i < text.size() && complete; ++i) {
            const char16_t c = text.at(i).unicode();
            const quint32 glyph = c < kGlyphTable ? glyphFor(c) : 0;
            complete = glyph != 0 && c >= 0x20; // control characters are laid out
            glyphs[i] = glyph;
            positions[i] = QPointF(qreal(i) * m_advance, 0);
        }
        if (complete) {
            layout.glyphs.setRawFont(m_rawFont);
            layout.glyphs.setGlyphIndexes(glyphs);
            layout.glyphs.setPositions(positions);
            return layout;
        }
    }
    layout.text.setText(text);
    layout.text.setTextFormat(Qt::PlainText);
    layout.text.prepare(QTransform(), font());
    return layout;
}

int LogView::lineCount() const {
    return rowCount() ? int(m_lines.linesAdded() - m_lines.at(0).line) : 0;
}

QString LogView::lineText(int index) const {
    const int first = m_lines.firstRowOf(m_lines.at(0).line + index);
    QString text = m_lines.at(first).text;
    for (int row = first + 1; row < rowCount() && m_lines.at(row).continued; ++row)
        text += m_lines.at(row).text;
    return text;
}

QColor LogView::lineColor(int index) const {
    return QColor(m_lines.at(m_lines.firstRowOf(m_lines.at(0).line + index)).color);
}

int LogView::columns() const {
    // 4 pixels of margin each side, as the rows are drawn; 'M' is as wide as
    // any character of a fixed-pitch font and of the widest of another.
    return std::max(10, int((viewport()->width() - 8) / std::max<qreal>(1, m_advance)));
}

int LogView::rowHeight() const {
    return fontMetrics().height();
}

int LogView::visibleRows() const {
    return std::max(1, viewport()->height() / rowHeight());
}

void LogView::refresh() {
    m_refresh.stop();
    m_sinceRefresh.start();
    const qint64 oldTop = m_topId;
    const qint64 oldEnd = m_shownEnd;
    // Keep the operator's place when old lines drop out, unless following the end.
    const int rows = visibleRows();
    const int maxTop = std::max(0, rowCount() - rows);
    const qint64 top =
        m_follow ? maxTop : std::clamp<qint64>(m_topId - m_lines.firstId(), 0, maxTop);
    m_topId = m_lines.firstId() + top;
    m_shownEnd = m_lines.totalAdded();
    // The operator's own scrolling and a view that stops moving see the bars
    // at once; a view that follows new lines sees them a few times a second,
    // so that each refresh repaints the lines alone.
    if (!m_follow || !m_sinceBars.isValid() || m_sinceBars.hasExpired(kBarPeriod.count()))
        syncBars();
    else if (!m_barSync.isActive())
        // While lines keep coming a refresh brings the bars up to date; the
        // timer does so only once they stop, so it wakes nothing meanwhile.
        m_barSync.start(std::max<qint64>(0, kBarPeriod.count() - m_sinceBars.elapsed()) +
                        m_periods.refresh.count());
    // Lines on screen are still what they were, unless one of them dropped
    // out: those that stay are moved, not drawn again.
    const qint64 moved = m_topId - oldTop;
    if (oldTop < m_lines.firstId() || moved < 0 || moved >= rows) {
        viewport()->update();
        return;
    }
    const int h = rowHeight();
    if (moved > 0)
        viewport()->scroll(0, -static_cast<int>(moved) * h);
    // A row only partly on screen was drawn only in part: once moved up it
    // is drawn again.
    const qint64 drawnEnd = std::min(oldEnd, oldTop + rows + (moved > 0 ? 0 : 1));
    const qint64 firstNew = std::max<qint64>(0, drawnEnd - m_topId);
    if (m_shownEnd > drawnEnd && firstNew <= rows) {
        const int y = static_cast<int>(firstNew) * h;
        viewport()->update(QRect(0, y, viewport()->width(), viewport()->height() - y));
    }
}

void LogView::repaintAll() {
    m_shownEnd = m_lines.totalAdded();
    viewport()->update();
}

void LogView::syncBars() {
    m_barSync.stop();
    m_sinceBars.start();
    QScrollBar* v = verticalScrollBar();
    m_adjusting = true;
    v->setPageStep(visibleRows());
    v->setRange(0, std::max(0, rowCount() - visibleRows()));
    v->setValue(topRow());
    QScrollBar* h = horizontalScrollBar();
    const int width = m_lines.longest() * fontMetrics().horizontalAdvance(QLatin1Char('M')) + 8;
    h->setPageStep(viewport()->width());
    h->setRange(0, std::max(0, width - viewport()->width()));
    m_adjusting = false;
}

int LogView::topRow() const {
    return static_cast<int>(
        std::clamp<qint64>(m_topId - m_lines.firstId(), 0, std::max(0, rowCount() - 1)));
}

void LogView::scrollContentsBy(int dx, int) {
    if (!m_adjusting) {
        m_follow = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
        m_topId = m_lines.firstId() + verticalScrollBar()->value();
    }
    // The lines are drawn from m_topId: a vertical bar brought up to date
    // with them changes nothing they show.
    if (!m_adjusting || dx != 0)
        repaintAll();
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_sinceBars.invalidate();
    refresh();
    repaintAll(); // rows of another height or count
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    // In bands: Qt's raster engine hands a fill of more than about a hundred
    // rows to its thread pool, and waking it costs more than the fill.
    const QRect area = event->rect();
    for (int y = area.top(); y <= area.bottom(); y += kFillBand)
        p.fillRect(QRect(area.left(), y, area.width(), std::min(kFillBand, area.bottom() + 1 - y)),
                   palette().base());
    const int h = rowHeight();
    const int x = 4 - horizontalScrollBar()->value();
    const qint64 selLo = std::min(m_selAnchor, m_selEnd);
    const qint64 selHi = std::max(m_selAnchor, m_selEnd);
    const QPalette& pal = palette();
    // Only the rows the paint covers, from the line at m_topId.
    const int rows = visibleRows() + 1;
    const int firstRow = std::clamp(area.top() / h, 0, rows);
    const int endRow = std::clamp(area.bottom() / h + 1, firstRow, rows);
    for (int r = firstRow; r < endRow; ++r) {
        const qint64 id = m_topId + r;
        if (id < m_lines.firstId() || id >= m_lines.totalAdded())
            continue;
        const LogLines::Line& line = m_lines.at(static_cast<int>(id - m_lines.firstId()));
        const int y = r * h;
        auto cached = m_layoutCache.find(id);
        if (cached == m_layoutCache.end())
            cached = m_layoutCache.insert(id, layoutFor(line.text));
        const Layout& layout = *cached;
        const bool selected = m_selAnchor >= 0 && id >= selLo && id <= selHi;
        if (selected) {
            p.fillRect(0, y, viewport()->width(), h, pal.highlight());
            p.setPen(pal.highlightedText().color());
        } else {
            p.setPen(QColor(line.color));
        }
        if (!layout.glyphs.glyphIndexes().isEmpty())
            p.drawGlyphRun(QPointF(x, y + m_ascent), layout.glyphs);
        else if (!line.text.isEmpty())
            p.drawStaticText(x, y, layout.text);
    }
    // Lines that scrolled out of view give their layouts up.
    for (auto it = m_layoutCache.begin(); it != m_layoutCache.end();) {
        if (it.key() < m_topId || it.key() >= m_topId + rows)
            it = m_layoutCache.erase(it);
        else
            ++it;
    }
}

qint64 LogView::idAt(int y) const {
    const int row = std::max(0, y) / rowHeight();
    const int index = std::clamp(topRow() + row, 0, std::max(0, rowCount() - 1));
    return m_lines.firstId() + index;
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rowCount() > 0) {
        const qint64 id = idAt(event->position().toPoint().y());
        if (!(event->modifiers() & Qt::ShiftModifier) || m_selAnchor < 0)
            m_selAnchor = id;
        m_selEnd = id;
        viewport()->update();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && m_selAnchor >= 0) {
        m_selEnd = idAt(event->position().toPoint().y());
        viewport()->update();
    }
}

void LogView::selectAll() {
    if (rowCount() == 0)
        return;
    m_selAnchor = m_lines.firstId();
    m_selEnd = m_lines.totalAdded() - 1;
    viewport()->update();
}

QString LogView::selectedText() const {
    if (m_selAnchor < 0)
        return {};
    const qint64 lo = std::max(std::min(m_selAnchor, m_selEnd), m_lines.firstId());
    const qint64 hi = std::min(std::max(m_selAnchor, m_selEnd), m_lines.totalAdded() - 1);
    // A wrapped line is copied as the one line it was.
    QString text;
    for (qint64 id = lo; id <= hi; ++id) {
        const LogLines::Line& line = m_lines.at(static_cast<int>(id - m_lines.firstId()));
        if (id > lo && !line.continued)
            text += QLatin1Char('\n');
        text += line.text;
    }
    return text;
}

void LogView::copySelection() const {
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Копировать"), this, &LogView::copySelection)->setEnabled(m_selAnchor >= 0);
    menu.addAction(tr("Выделить всё"), this, &LogView::selectAll);
    menu.exec(event->globalPos());
}
