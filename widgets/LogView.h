#pragma once
// A read-only view of coloured text lines (LogLines: bounded in count and
// bytes, oldest dropped first). Adding a line only stores it; the view shows
// new lines on a coalescing timer, so a controller that reports a thousand
// lines a second costs a few microseconds a line. While it follows a filling
// log, a refresh moves the painted lines up and draws only the new ones.
// A line in the wrap colour (the windows' red: a refusal's reason, a warning,
// a failure, which the operator must read whole) is wrapped to the view's
// width as it is added; every other line keeps one row however long it is,
// reached with the horizontal bar, so the reports cost no more. The window
// is of fixed size: rows wrapped once stay as they are.
#include "widgets/LogLines.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // How often added lines are shown, and how often at most while a page of
    // lines or more comes between two refreshes (a refresh that replaces
    // every row shows nothing anyone can read). The owner's timings.
    struct Periods {
        std::chrono::milliseconds refresh;
        std::chrono::milliseconds flood;
    };
    LogView(QWidget* parent, Periods periods, int capacity = LogLines::kDefaultCapacity,
            qint64 byteCapacity = LogLines::kDefaultByteCapacity);

    // Colour for lines added from now on (the rich-edit's insertion colour).
    void setColor(const QColor& color) { m_color = color.rgb(); }
    static constexpr QRgb kWrapColor = qRgb(255, 0, 0);
    void setWrapColor(const QColor& color) { m_wrapColor = color.rgb(); }
    // Characters of a row that fits the view's width.
    int columns() const;

    void addLine(const QString& text);
    void clear();
    // Shows now the lines that wait for the next refresh, if any.
    void flush();
    // How long until the view's own timer refreshes it; none while nothing waits.
    std::optional<std::chrono::milliseconds> refreshDue() const;
    const Periods& periods() const { return m_periods; }

    const LogLines& lines() const { return m_lines; }
    // Lines as added, a wrapped one whole; index 0 is the oldest still kept.
    int lineCount() const;
    QString lineText(int index) const;
    QColor lineColor(int index) const;
    QString lastLine() const { return lineCount() ? lineText(lineCount() - 1) : QString(); }
    // Lines added since construction or the last clear(), dropped ones included.
    qint64 totalAdded() const { return m_lines.linesAdded(); }
    // The rows shown: a wrapped line is several.
    int rowCount() const { return m_lines.count(); }
    QString rowText(int index) const { return m_lines.at(index).text; }
    QColor rowColor(int index) const { return QColor(m_lines.at(index).color); }

    void selectAll();
    QString selectedText() const;
    bool atBottom() const { return m_follow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    // While the view follows a filling log, the scroll bars move by less than
    // a pixel a refresh; they are brought up to date at most this often.
    static constexpr std::chrono::milliseconds kBarPeriod{250};
    static constexpr int kFillBand = 64; // rows

    int rowHeight() const;
    int visibleRows() const;
    // Index of the line shown at the top.
    int topRow() const;
    qint64 idAt(int y) const;
    void refresh();
    void refreshWhenDue();
    // Lines come too fast to be read: the next refresh waits out kFloodPeriod.
    bool heldBack() const;
    // When the timer refreshes a view held back, should no frame come first.
    std::chrono::milliseconds refreshAfterHold() const;
    // The whole viewport is drawn anew from the lines shown now.
    void repaintAll();
    void syncBars();
    void copySelection() const;

    Periods m_periods;
    LogLines m_lines;
    qint64 m_topId = 0; // absolute number of the line at the top of the view
    // Lines from this number on were not there at the last refresh: rows
    // below them may hold anything, and are drawn again once moved.
    qint64 m_shownEnd = 0;
    QRgb m_color = qRgb(0, 0, 0);
    QRgb m_wrapColor = kWrapColor;
    bool m_follow = true; // keep the newest line in view until the operator scrolls up
    bool m_adjusting = false;
    qint64 m_selAnchor = -1; // absolute line numbers, so dropping lines keeps the selection
    qint64 m_selEnd = -1;
    QTimer m_refresh;
    QTimer m_barSync;          // the bars' update held back by kBarPeriod
    QElapsedTimer m_sinceBars; // since the bars were last brought up to date
    QElapsedTimer m_sinceRefresh;
    // A line as it is drawn. With a fixed-pitch font every character is one
    // glyph one advance wide, so a line is placed without text shaping, the way
    // a terminal does it; anything else falls back to a laid-out text.
    struct Layout {
        QGlyphRun glyphs;
        QStaticText text;
    };
    Layout layoutFor(const QString& text);
    quint32 glyphFor(char16_t c);
    void resetFont();

    // Laid-out lines on screen, by absolute number: a repaint lays out only the
    // lines that scrolled into view.
    QHash<qint64, Layout> m_layoutCache;
    QRawFont m_rawFont;
    qreal m_advance = 0;
    qreal m_ascent = 0;
    // Glyph of each character below kGlyphTable (Latin and Cyrillic cover
    // everything a Windows-1251 line holds but a few signs); kUnknown until
    // first asked for.
    static constexpr char16_t kGlyphTable = 0x2200;
    static constexpr quint32 kUnknown = 0xFFFFFFFF;
    std::vector<quint32> m_glyphs;
};
