/*
 * Shows a board of machines as a table that is brought up to date at a fixed frame rate. The
 * subscription's callback only puts messages into the inbox; a timer calls frame(), which empties
 * it into the board and asks the table to refresh. The table remembers what each row's texts were
 * made from, makes again those whose source moved, and signals the cells that came out different.
 * The delegate paints from these kept texts and not through data(), so a new value reaches the
 * screen only after a refresh. Muting runs through all of it: a row that is not live keeps its
 * last values and changes its look.
 */
#include "app/BoardWindow.h"

#include "app/Palette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kStopSize = 12; // one end-stop's picture, pixels
// Stands before each picture, so six of them take 3 + 6 * 15 = 93 pixels, and the column's width
// adds 8 to that.
constexpr int kStopGap = 3;

// A value that is absent, infinite or not a number gives the dash; 12.5 with two decimals gives
// "12.50". The digits, the point, the minus and the dash are all in BoardCells::kGlyphChars, which
// lets the delegate draw them without a layout.
QString numberText(const std::optional<double>& v, int decimals) {
    return v && std::isfinite(*v) ? QString::number(*v, 'f', decimals) : QStringLiteral("—");
}

// Column widths that fit all thirteen in 1366 pixels with the window's frame.
constexpr int kWidths[BoardTable::Columns] = {
    130, 130, 130, 64, 64, 64, 64, 64, 100, 100, kStopGap + 6 * (kStopSize + kStopGap) + 8,
    70,  200};

} // namespace

BoardTable::BoardTable(const fleet::Board& board, QObject* parent)
    : QAbstractTableModel(parent), m_board(board) {}

// A valid parent means a cell is asked for its children, and a flat table has none.
int BoardTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BoardTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant BoardTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("Станок");
    case State:
        return tr("Состояние");
    case Port:
        return tr("Порт");
    case X:
        return QStringLiteral("X");
    case Y:
        return QStringLiteral("Y");
    case Z:
        return QStringLiteral("Z");
    case C:
        return QStringLiteral("C");
    case E:
        return QStringLiteral("E");
    case Heater:
        return tr("T (задано)");
    case Heater1:
        return tr("T1 (задано)");
    case EndStops:
        return tr("Концевики");
    case Age:
        return tr("Отчёт");
    case Event:
        return tr("Последнее событие");
    default:
        return {};
    }
}

// The order of the tests is the rule: the first thing broken on the way from the broker to the
// port names the state. The console is an optional: the test for false catches only a reported
// false, so the test after it is left with the console that has reported nothing.
QString BoardTable::stateText(const fleet::Machine& m) const {
    if (!m_board.brokerUp())
        return tr("нет брокера");
    if (m.console == false)
        return tr("консоль вышла");
    if (m.console != true)
        return tr("консоль не слышна");
    if (m.link == true)
        return tr("на связи");
    // Reached when the link is reported false or not reported at all; the port then tells a silent
    // machine from a closed one.
    return m.portOpen ? tr("нет отчётов") : tr("порт закрыт");
}

// Empty for a live row. The causes are tried in the same order as in stateText(), so the tooltip
// and the state column agree on which one is named.
QString BoardTable::whyMuted(const fleet::Machine& m) const {
    if (m_board.live(m))
        return {};
    const QString heard =
        m.lastHeard.isValid()
            ? tr("последний раз слышна %1")
                  .arg(m.lastHeard.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            : tr("с запуска доски не слышна");
    QString why;
    if (!m_board.brokerUp())
        why = tr("Нет связи с брокером: значения как были");
    else if (m.console == false)
        why = tr("Консоль станка вышла или пропала");
    else if (m.console != true)
        why = tr("Консоль станка не сказала, на связи ли она");
    else
        why = tr("Порт станка закрыт или не присылает отчётов");
    return why + QStringLiteral("; ") + heard;
}

// Units are cut down, not rounded: 59 gives seconds, 119 gives 1 minute, 7300 gives 2 hours. The
// age is measured to m_now, the time of the last tick, so all rows are aged against the same
// moment.
QString BoardTable::ageText(const QDateTime& then) const {
    if (!then.isValid() || !m_now.isValid())
        return QStringLiteral("—");
    // A report stamped later than m_now counts as 0 seconds old and not as a negative age.
    const qint64 s = std::max<qint64>(0, then.secsTo(m_now));
    if (s < 60)
        return tr("%1 с").arg(s);
    if (s < 3600)
        return tr("%1 мин").arg(s / 60);
    if (s < 86400)
        return tr("%1 ч").arg(s / 3600);
    return tr("%1 дн").arg(s / 86400);
}

namespace {

// Packs the look of the whole picture into one number: a leading 1 for muted, then a base-3 digit
// for each stop (0 not reported, 1 clear, 2 tripped). With two stops, the first tripped and the
// second clear, it is (0 * 3 + 2) * 3 + 1 = 7, and 16 when muted. It serves both as the cache key
// and as the test for a changed cell, so anything new that alters the picture has to enter it.
int endStopKey(const fleet::Machine& m, bool muted) {
    int key = muted ? 1 : 0;
    for (const std::optional<bool>& s : m.endStops)
        key = key * 3 + (s ? (*s ? 2 : 1) : 0);
    return key;
}

} // namespace

// Each look is drawn once and then served from m_pictures, shared by all rows. The cache is not
// trimmed, but its keys are bounded: six stops allow 2 * 3^6 = 1458 of them.
QPixmap BoardTable::endStopPicture(const fleet::Machine& m, bool muted) const {
    const int key = endStopKey(m, muted);
    const auto cached = m_pictures.constFind(key);
    if (cached != m_pictures.constEnd())
        return *cached;
    QPixmap picture(kStopGap + int(m.endStops.size()) * (kStopSize + kStopGap), kStopSize + 2);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < m.endStops.size(); ++i) {
        // The half pixel puts the one-pixel outline on pixel centres, so antialiasing does not
        // smear it over two. The left edges fall at 3.5, 18.5, 33.5 and so on.
        const QRectF r(kStopGap + int(i) * (kStopSize + kStopGap) + 0.5, 1.5, kStopSize - 1,
                       kStopSize - 1);
        const std::optional<bool>& s = m.endStops[i];
        // A stop that was not reported stays hollow with a grey edge, so it can't be taken for a
        // clear one. Muting leaves that look alone and only takes the red and green out of the
        // reported ones.
        QColor fill = !s ? QColor(Qt::transparent) : *s ? QColor(220, 0, 0) : QColor(0, 160, 0);
        QColor edge = !s ? QColor(160, 160, 160) : fill.darker(140);
        if (muted && s) {
            fill = *s ? QColor(palette::kMutedText) : QColor(palette::kMutedGround).darker(115);
            edge = QColor(palette::kMutedText);
        }
        p.setPen(edge);
        p.setBrush(fill);
        // A minimum a circle, a maximum a square: the pair of an axis side by side.
        if (i % 2 == 0)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    // The painter must let go of the pixmap before it is copied into the cache and returned.
    p.end();
    m_pictures.insert(key, picture);
    return picture;
}

// Answers from the machine itself and not from the kept texts. The view uses it for tooltips, and
// the ordinary delegate for the cells that BoardCells::paint() hands over to it.
QVariant BoardTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const fleet::Machine& m = *m_rows[size_t(index.row())];
    const bool muted = !m_board.live(m);
    switch (role) {
    case Qt::ForegroundRole:
        return muted ? QVariant(QColor(palette::kMutedText)) : QVariant();
    case Qt::BackgroundRole:
        return muted ? QVariant(QColor(palette::kMutedGround)) : QVariant();
    case Qt::ToolTipRole:
        if (index.column() == EndStops) {
            // Runs in step with m.endStops and needs a name for each of its elements: even places
            // are minima and odd ones maxima, as in the picture's circles and squares.
            static const char* const kNames[] = {"X min", "X max", "Y min",
                                                 "Y max", "Z min", "Z max"};
            QStringList lines;
            for (size_t i = 0; i < m.endStops.size(); ++i)
                lines << QStringLiteral("%1: %2").arg(QLatin1String(kNames[i]),
                                                      !m.endStops[i] ? tr("не сообщался")
                                                      : *m.endStops[i] ? tr("сработал")
                                                                       : tr("свободен"));
            if (muted)
                lines << whyMuted(m);
            return lines.join(QLatin1Char('\n'));
        }
        // The event's tooltip gives its text even in a muted row, since the column may cut it
        // short; the reason for the muting is then found on the other cells.
        if (index.column() == Event && !m.event.isEmpty())
            return fleet::shownText(m.event);
        return muted ? QVariant(whyMuted(m)) : QVariant();
    case Qt::DecorationRole:
        return index.column() == EndStops ? QVariant(endStopPicture(m, muted)) : QVariant();
    // The range relies on the order of the Column enum, and BoardCells::paint() aligns by the same
    // one. A column put between X and Heater1 is right-aligned and drawn as a number.
    case Qt::TextAlignmentRole:
        return index.column() >= X && index.column() <= Heater1
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    const QString text = displayText(m, index.column());
    return text.isNull() ? QVariant() : QVariant(text);
}

// The single source of a cell's text, for data() as well as for the texts reshow() keeps, so both
// ways of painting show the same. A null string means there is no text, as for the end-stops and a
// machine without an event.
QString BoardTable::displayText(const fleet::Machine& m, int column) const {
    switch (column) {
    case Name:
        return fleet::shownText(m.name);
    case State:
        return stateText(m);
    case Port:
        if (m.port.isEmpty())
            return QStringLiteral("—");
        return m.portOpen ? QStringLiteral("%1 %2").arg(fleet::shownText(m.port)).arg(m.baud)
                          : tr("%1 закрыт").arg(fleet::shownText(m.port));
    case X:
    case Y:
    case Z:
    case C:
    case E:
        // The positions must be stored in the order of the enum from X on: column Z reads element
        // 2.
        return numberText(m.positions[size_t(column - X)], 2);
    case Heater:
    case Heater1: {
        // Heater reads element 0 and Heater1 element 1 of both arrays. A reading of 199.5 with a
        // set point of 200 gives "199.5 / 200"; either half may be a dash by itself.
        const size_t h = size_t(column - Heater);
        return QStringLiteral("%1 / %2").arg(numberText(m.heaters[h], 1),
                                             numberText(m.setPoints[h], 0));
    }
    case Age:
        return ageText(m.lastReport);
    case Event:
        if (m.event.isEmpty())
            return {};
        return m.eventTime.isValid()
                   ? QStringLiteral("%1 %2").arg(
                         m.eventTime.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                         fleet::shownText(m.event))
                   : fleet::shownText(m.event);
    default:
        return {};
    }
}

// Lists nothing by itself. It makes m_seen differ from the board's count, which sends the next
// refresh() through the listing even when no message came, so a refresh has to follow.
void BoardTable::setFilter(const QString& filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_seen = ~std::uint64_t(0); // the listed set may change
}

// The age in whole seconds, or -1 where ageText() gives the dash. Shown::From starts at -2, which
// this does not return. Past a minute the key still moves each second while the text mostly stays,
// and reshow() then marks nothing.
qint64 BoardTable::ageKey(const QDateTime& then) const {
    return then.isValid() && m_now.isValid() ? std::max<qint64>(0, then.secsTo(m_now)) : -1;
}

// Packs everything stateText() looks at into one number, each part in its own range. With the
// broker up, the console true, the link unknown and the port open it is ((1 * 3 + 2) * 3 + 0) * 2
// + 1 = 31. An input added to stateText() must be added here too, or the state column goes stale.
int BoardTable::stateKey(const fleet::Machine& m) const {
    const auto three = [](const std::optional<bool>& b) { return b ? (*b ? 2 : 1) : 0; };
    return ((m_board.brokerUp() * 3 + three(m.console)) * 3 + three(m.link)) * 2 + m.portOpen;
}

std::bitset<BoardTable::Columns> BoardTable::reshow(const fleet::Machine& m, Shown& shown) const {
    // Each text is made again only when what it is made from moved: a
    // message moves a value or two of the dozen a row shows.
    std::bitset<Columns> moved;
    // A moved input is not yet a moved cell: a position going from 12.341 to 12.342 is formatted
    // again, still reads 12.34 and is not marked. Until shown.made is set the flag is ignored, so
    // the first pass makes each text.
    const auto make = [&](int column, bool inputMoved) {
        if (!inputMoved && shown.made)
            return;
        QString text = displayText(m, column);
        if (text != shown.texts[size_t(column)]) {
            shown.texts[size_t(column)] = std::move(text);
            moved.set(size_t(column));
        }
    };
    const bool muted = !m_board.live(m);
    if (muted != shown.muted && shown.made)
        moved.set(); // every cell takes the other look
    shown.muted = muted;
    // The end-stop cell has no text, so its picture's key stands in for one.
    const int stops = endStopKey(m, muted);
    if (stops != shown.stops)
        moved.set(EndStops);
    shown.stops = stops;

    Shown::From& from = shown.from;
    // Made on the first pass only: a row stays with one machine until a reset gives it a fresh
    // Shown.
    make(Name, false);
    const int state = stateKey(m);
    make(State, state != from.state);
    from.state = state;
    make(Port, m.port != from.port || m.portOpen != from.portOpen || m.baud != from.baud);
    from.port = m.port;
    from.portOpen = m.portOpen;
    from.baud = m.baud;
    // Each input is stored right after it is compared; one left out would look moved on every
    // pass. A NaN differs from itself and is formatted each time, but gives the same dash and
    // marks nothing.
    for (size_t i = 0; i < fleet::kPositions; ++i) {
        make(X + int(i), m.positions[i] != from.numbers[i]);
        from.numbers[i] = m.positions[i];
    }
    for (size_t h = 0; h < 2; ++h) {
        // After the positions come pairs of reading and set point: the first heater at kPositions
        // and the next place, the second two places further. This is why the array has kPositions
        // + 4 elements.
        const size_t at = fleet::kPositions + 2 * h;
        make(Heater + int(h),
             m.heaters[h] != from.numbers[at] || m.setPoints[h] != from.numbers[at + 1]);
        from.numbers[at] = m.heaters[h];
        from.numbers[at + 1] = m.setPoints[h];
    }
    const qint64 age = ageKey(m.lastReport);
    make(Age, age != from.age);
    from.age = age;
    // The time is part of the text, so the same event raised again still counts as a change.
    make(Event, m.event != from.event || m.eventTime != from.eventTime);
    from.event = m.event;
    from.eventTime = m.eventTime;
    shown.made = true;
    return moved;
}

// The kept texts are brought up to date even for a row that is not signalled; the view reads them
// when the row scrolls into sight.
void BoardTable::redrawMoved(int row, bool signalled) {
    const std::bitset<Columns> moved = reshow(*m_rows[size_t(row)], m_shown[size_t(row)]);
    if (!signalled)
        return;
    // Cell by cell: the view repaints a changed cell's own rectangle, and
    // the whole of itself for a range.
    for (int c = 0; c < Columns; ++c)
        if (moved.test(size_t(c))) {
            const QModelIndex cell = index(row, c);
            Q_EMIT dataChanged(cell, cell);
        }
}

void BoardTable::refresh(const QDateTime& now, int firstSignalled, int lastSignalled) {
    // Time moves on here only by whole seconds, so at 40 ms a frame most calls with no news from
    // the board end at the return below. The first call always ticks, because m_now is not yet
    // valid.
    const bool tick = !m_now.isValid() || m_now.secsTo(now) >= 1;
    if (tick)
        m_now = now;
    const bool changed = m_board.changes() != m_seen;
    if (!changed && !tick)
        return;
    bool brokerChanged = false;
    if (changed) {
        // The rows are addresses of the board's own entries, in the order machines() gives them.
        // The board must therefore not move or remove a listed machine while m_rows points at it.
        std::vector<const fleet::Machine*> rows;
        rows.reserve(m_board.machines().size());
        for (const auto& [name, machine] : m_board.machines())
            if (fleet::listed(machine, m_filter))
                rows.push_back(&machine);
        // The broker's state enters the look of each row, so a flip has all rows compared again,
        // whatever their own change counts say.
        brokerChanged = m_brokerUp != m_board.brokerUp();
        m_brokerUp = m_board.brokerUp();
        m_seen = m_board.changes();
        // The model is reset only when the listed machines or their order differ, as a reset costs
        // the view its selection. The kept texts are made before endResetModel(), because the
        // delegate reads m_shown by row and it must match m_rows by then. The view starts afresh
        // after a reset, so no cell needs a signal of its own.
        if (rows != m_rows) {
            beginResetModel();
            m_rows = std::move(rows);
            m_drawn.assign(m_rows.size(), 0);
            m_shown.assign(m_rows.size(), Shown{});
            for (size_t i = 0; i < m_rows.size(); ++i) {
                m_drawn[i] = m_rows[i]->changes;
                reshow(*m_rows[i], m_shown[i]);
            }
            endResetModel();
            return;
        }
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // A tick visits each row because the ages depend on m_now and not on the machine's change
        // count; reshow() then finds the cells that really differ.
        if (brokerChanged || tick || m_rows[i]->changes != m_drawn[i]) {
            m_drawn[i] = m_rows[i]->changes;
            redrawMoved(int(i), int(i) >= firstSignalled && int(i) <= lastSignalled);
        }
    }
}

BoardCells::BoardCells(const BoardTable& table, QObject* parent)
    : QStyledItemDelegate(parent), m_table(table) {}

// Must run before anything is drawn in a new font. The laid-out texts are keyed by text alone, so
// those of the old font have to go along with the glyphs.
void BoardCells::prepareGlyphs(const QFont& font) const {
    m_font = font;
    m_kept.clear();
    m_raw = QRawFont::fromFont(font);
    for (size_t i = 0; i < m_glyphs.size(); ++i) {
        // 0: the font lacks it, and a text holding it is laid out as ever.
        const QList<quint32> glyph =
            m_raw.isValid() ? m_raw.glyphIndexesForString(QString(QChar(kGlyphChars[i])))
                            : QList<quint32>();
        m_glyphs[i] = glyph.size() == 1 ? glyph[0] : 0;
        m_advances[i] = m_glyphs[i] ? m_raw.advancesForGlyphIndexes(glyph).value(0).x() : 0;
    }
}

// Puts each glyph where the ones before it end: with advances of 7, "-1.5" gets positions 0, 7, 14
// and 21 and a width of 28. The run is left in member buffers for drawGlyphs(). After a false the
// buffers and the width hold only a part and must not be used.
bool BoardCells::layGlyphs(const QString& text, qreal& width) const {
    m_runGlyphs.clear();
    m_runPositions.clear();
    width = 0;
    // The array of advances is one shorter than kGlyphChars, so this end leaves out the closing
    // zero of the literal.
    const auto* end = kGlyphChars + m_glyphs.size();
    for (const QChar c : text) {
        const auto* at = std::find(kGlyphChars, end, c.unicode());
        if (at == end || !m_glyphs[size_t(at - kGlyphChars)])
            return false;
        m_runGlyphs.append(m_glyphs[size_t(at - kGlyphChars)]);
        m_runPositions.append(QPointF(width, 0));
        width += m_advances[size_t(at - kGlyphChars)];
    }
    return true;
}

// Draws the run the last layGlyphs() left, so nothing may lay another one in between. The rounding
// keeps the text on whole pixels: in a cell 22 high a font of 14.2 counts as 15 and starts 3 below
// the top. The glyph positions refer to the baseline, hence the added ascent.
void BoardCells::drawGlyphs(QPainter* painter, const QRectF& rect, qreal width) const {
    const qreal height = std::ceil(m_raw.ascent() + m_raw.descent());
    const qreal top = rect.top() + std::floor((rect.height() - height) / 2);
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(m_runGlyphs);
    run.setPositions(m_runPositions);
    painter->drawGlyphRun(QPointF(rect.right() - width, top + m_raw.ascent()), run);
}

// Each case that goes to the ordinary delegate is settled before anything is painted here,
// background included, so no cell is drawn twice over.
void BoardCells::paint(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    const int row = index.row();
    const int column = index.column();
    const QStyle::State own =
        QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    // The row is checked against the table because shownMuted() and shownText() index without a
    // check.
    if (column == BoardTable::EndStops || (option.state & own) || row < 0 ||
        row >= m_table.rowCount() || option.direction != Qt::LeftToRight) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (!m_font || option.font != *m_font)
        prepareGlyphs(option.font);
    const bool muted = m_table.shownMuted(row);
    const QString& text = m_table.shownText(row, column);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The same margin the ordinary delegate's style gives an item's text, so a text does not shift
    // sideways when its cell is selected and painted the other way.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRectF rect = QRectF(option.rect).adjusted(margin, 0, -margin, 0);
    const Qt::Alignment align =
        column >= BoardTable::X && column <= BoardTable::Heater1 ? Qt::AlignRight : Qt::AlignLeft;

    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QColor pen =
        muted ? QColor(palette::kMutedText) : option.palette.color(group, QPalette::Text);

    // A cell without text still needs its muted ground, or the row would show a gap.
    if (text.isEmpty()) {
        if (muted)
            painter->fillRect(option.rect, QColor(palette::kMutedGround));
        return;
    }
    // A number's cell: its glyphs, when the font has them all and they fit.
    if (align & Qt::AlignRight) {
        qreal width = 0;
        if (!layGlyphs(text, width) || width > rect.width()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        if (muted)
            painter->fillRect(option.rect, QColor(palette::kMutedGround));
        painter->setPen(pen);
        drawGlyphs(painter, rect, width);
        return;
    }
    auto kept = m_kept.constFind(text);
    if (kept == m_kept.constEnd()) {
        // The whole store is dropped when full, with no record of which texts were used last;
        // those on screen are laid out again as they are painted. The insert below sets the
        // iterator anew, since clearing makes the old one useless.
        if (m_kept.size() >= kMaxKept)
            m_kept.clear();
        QStaticText laying(text);
        // Without this QStaticText guesses the format, and an event or name that looks like markup
        // would be shown as rich text.
        laying.setTextFormat(Qt::PlainText);
        laying.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out with the cell's font now, because the size read below decides whether the text
        // fits.
        laying.prepare(QTransform(), option.font);
        kept = m_kept.insert(text, laying);
    }
    const QSizeF size = kept->size();
    if (size.width() > rect.width()) {
        QStyledItemDelegate::paint(painter, option, index); // elided as ever
        return;
    }
    if (muted)
        painter->fillRect(option.rect, QColor(palette::kMutedGround));
    painter->setPen(pen);
    painter->setFont(option.font);
    const qreal top = rect.top() + std::floor((rect.height() - std::ceil(size.height())) / 2);
    painter->drawStaticText(QPointF(rect.left(), top), *kept);
}

// The order matters: the widgets and the first status line exist before the connection is made, as
// its handlers reach into them and it starts at once.
BoardWindow::BoardWindow(mqtt::Settings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {
    setWindowTitle(tr("Доска цеха — %1").arg(m_settings.address()));
    auto* layout = new QVBoxLayout(this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(tr("Отбор: часть имени, порта или события"));
    m_filter->setClearButtonEnabled(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("machines"));
    // The model and the delegate are members of the window; neither of these calls hands them to
    // the view.
    m_view->setModel(&m_table);
    m_view->setItemDelegate(&m_cells);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < BoardTable::Columns; ++c)
        m_view->setColumnWidth(c, kWidths[c]);
    layout->addWidget(m_filter);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    resize(1340, 700);
    // The frame is run at once, so the list follows the typing without waiting for the timer.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_table.setFilter(text);
        frame();
    });

    m_headline = tr("Подключение к %1…").arg(m_settings.address());
    refreshStatus();
    m_frame.setInterval(kFrame);
    connect(&m_frame, &QTimer::timeout, this, &BoardWindow::frame);
    m_frame.start();

    mqtt::BrokerConnection::Subscription subscription;
    for (const char* pattern : fleet::kPatterns)
        subscription.patterns.emplace_back(pattern);
    subscription.message = [this](const char* topic, const char* payload, int length,
                                  bool retained) {
        m_inbox.put(topic, payload, length, retained); // network thread: hand over only
    };
    mqtt::BrokerConnection::Handlers handlers;
    handlers.connected = [this] { connected(); };
    handlers.disconnected = [this](const mqtt::Failure& f, const std::vector<QByteArray>&) {
        disconnected(f);
    };
    handlers.drained = [] {};
    // No will: the board leaves nothing on the broker.
    m_connection = std::make_unique<mqtt::BrokerConnection>(m_settings, QByteArray(), QByteArray(),
                                                            std::move(handlers), "cncboard",
                                                            std::move(subscription));
    // Has to come after the connection is made, which is given m_settings with the password still
    // in it. From here on the window reads only the address.
    m_settings.password.fill('\0');
    m_settings.password.clear();
}

// The callbacks hold this window's address and write to its inbox, so the connection is finished
// while all members still stand.
BoardWindow::~BoardWindow() {
    if (m_connection)
        m_connection->finish();
}

void BoardWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

std::int64_t BoardWindow::droppedBefore() const {
    return m_inbox.dropped() + (m_connection ? m_connection->oversized() : 0);
}

// The steps depend on each other: the board takes the batch, the table compares itself with the
// board, and only then can the hook be told that the rows are drawn. One time is read for the
// whole batch, so its messages are all stamped alike.
void BoardWindow::frame() {
    m_inbox.takeAll(m_batch);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const fleet::Inbox::Message& message : m_batch.messages())
        m_board.take(message.topic, message.payload, message.retained, now);
    // Rows out of sight are brought up to date without a word to the view:
    // it asks for their cells when it paints them.
    const int first = m_view->rowAt(0);
    // rowAt() gives -1 where no row lies. Ten rows of 22 pixels in a viewport 600 high leave its
    // bottom empty, so the last row becomes the largest int and all rows down to the end are
    // signalled.
    const int last = m_view->rowAt(m_view->viewport()->height() - 1);
    m_table.refresh(now, std::max(first, 0), last < 0 ? std::numeric_limits<int>::max() : last);
    // Drops can grow while the batch is empty, so once there has been one the line is built again
    // each frame.
    if (!m_batch.empty() || m_board.dropped().total() || droppedBefore())
        refreshStatus();
    if (m_drawnHook && !m_batch.empty()) {
        // The view paints the cells that changed now, not at the next turn
        // of the loop: the update the table asked for, sent at once.
        QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
        // One time for the whole batch, read after the paint.
        const Clock::time_point drawn = Clock::now();
        for (const fleet::Inbox::Message& message : m_batch.messages())
            m_drawnHook(message, drawn);
    }
}

// The rows are left to the next timer tick, while disconnected() runs a frame itself to mute them
// without that wait.
void BoardWindow::connected() {
    m_board.setBrokerUp(true);
    m_headline = tr("Брокер %1 на связи").arg(m_settings.address());
    refreshStatus();
}

void BoardWindow::disconnected(const mqtt::Failure& f) {
    m_board.setBrokerUp(false);
    const QString address = m_settings.address();
    QString what;
    switch (f.kind) {
    case mqtt::Failure::Kind::Unusable:
        what = tr("клиент не запускается (%1)").arg(f.detail);
        break;
    case mqtt::Failure::Kind::Denied:
        what = tr("%1 отказал во входе (%2)").arg(address, f.detail);
        break;
    case mqtt::Failure::Kind::Tls:
        what = tr("ошибка TLS с %1 (%2), проверьте --mqtt-cafile").arg(address, f.detail);
        break;
    case mqtt::Failure::Kind::Rogue:
        what = tr("%1 прислал пакет, которого доска не ждёт; связь разорвана").arg(address);
        break;
    default:
        what = tr("нет связи с %1 (%2)").arg(address, f.detail);
        break;
    }
    // A wait of zero seconds or less means no retry is announced, and the line leaves it out.
    m_headline = f.retryIn.count() > 0
                     ? tr("Нет брокера: %1; повтор через %2 с; все строки приглушены")
                           .arg(what)
                           .arg(f.retryIn.count())
                     : tr("Нет брокера: %1; все строки приглушены").arg(what);
    refreshStatus();
    frame();
}

void BoardWindow::refreshStatus() {
    const fleet::Dropped& d = m_board.dropped();
    QString line =
        m_headline + QStringLiteral(" · ") + tr("станков: %1").arg(m_board.machines().size());
    // Oversized messages are counted in two places, the board and the connection, and the
    // connection is still null when the constructor first comes here. With d.oversized 2,
    // d.total() 3, 4 dropped by the inbox and 5 by the connection, the line says 12 dropped, 7 of
    // them oversized.
    const std::int64_t oversized = d.oversized + (m_connection ? m_connection->oversized() : 0);
    const std::int64_t dropped =
        d.total() + m_inbox.dropped() + (m_connection ? m_connection->oversized() : 0);
    if (dropped > 0)
        line += QStringLiteral(" · ") +
                tr("отброшено сообщений: %1 (больше 16 КиБ: %2, чужих тем: %3, непонятных: %4, "
                   "сверх %5 станков: %6, не успела прочесть: %7)")
                    .arg(dropped)
                    .arg(oversized)
                    .arg(d.foreign)
                    .arg(d.malformed)
                    .arg(fleet::kMaxMachines)
                    .arg(d.tooMany)
                    .arg(m_inbox.dropped());
    if (m_status->text() != line)
        m_status->setText(line);
}
