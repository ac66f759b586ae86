#pragma once
// The workshop board: every machine on one broker in one read-only window,
// a row each, sorted by name, with a filter. It has no serial port, publishes
// nothing (no will, no command) and subscribes to the four patterns of
// fleet::kPatterns only.
// Road of a message: BrokerConnection's network thread -> fleet::Inbox ->
// once a frame: fleet::Board::take for the whole batch -> BoardTable says
// which rows changed -> the view paints what it shows. A row is live while
// its console and its port say online through a broker that is up; otherwise
// it takes the read-outs' muted look, with why and when it was last heard in
// its tooltip.
#include "fleet/Board.h"
#include "fleet/Inbox.h"
#include "mqtt/BrokerConnection.h"
#include "mqtt/MqttOptions.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QGlyphRun>
#include <QHash>
#include <QPixmap>
#include <QRawFont>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <array>
#include <bitset>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

// The rows the filter lists, as the board holds them.
class BoardTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Name,
        State,
        Port,
        X,
        Y,
        Z,
        C,
        E,
        Heater,
        Heater1,
        EndStops,
        Age,
        Event,
        Columns
    };

    explicit BoardTable(const fleet::Board& board, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setFilter(const QString& filter);
    // Brings the rows up to the board: the listed set when it changed, the
    // changed rows, and every age once `now` moved a second. Only the rows
    // from first to last signalled say which of their cells moved (the ones
    // a view shows; it paints the others from what they hold when it shows them).
    void refresh(const QDateTime& now, int firstSignalled = 0,
                 int lastSignalled = std::numeric_limits<int>::max());
    const fleet::Machine* machineAt(int row) const { return m_rows.at(size_t(row)); }
    // What a row says in its state column and tooltip.
    QString stateText(const fleet::Machine& m) const;
    QString whyMuted(const fleet::Machine& m) const;
    // What a cell shows as of the last refresh: the texts the view paints.
    const QString& shownText(int row, int column) const {
        return m_shown[size_t(row)].texts[size_t(column)];
    }
    bool shownMuted(int row) const { return m_shown[size_t(row)].muted; }

private:
    // What a row's cells paint: a cell is redrawn only when this moved.
    struct Shown {
        std::array<QString, Columns> texts;
        bool muted = false;
        int stops = -1; // the end-stop picture's key
        bool made = false;
        // What the texts were made from.
        struct From {
            int state = -1;
            QString port;
            bool portOpen = false;
            int baud = 0;
            std::array<std::optional<double>, fleet::kPositions + 4>
                numbers{}; // and t, t set, t1...
            qint64 age = -2;
            QString event;
            QDateTime eventTime;
        } from;
    };

    QString ageText(const QDateTime& then) const;
    QString displayText(const fleet::Machine& m, int column) const;
    QPixmap endStopPicture(const fleet::Machine& m, bool muted) const;
    qint64 ageKey(const QDateTime& then) const;
    int stateKey(const fleet::Machine& m) const;
    // Brings `shown` up to `m`: the cells whose text or look moved.
    std::bitset<Columns> reshow(const fleet::Machine& m, Shown& shown) const;
    void redrawMoved(int row, bool signalled);

    const fleet::Board& m_board;
    QString m_filter;
    std::vector<const fleet::Machine*> m_rows;
    std::vector<std::uint64_t> m_drawn; // each row's changes when last drawn
    std::vector<Shown> m_shown;         // and what it painted then
    std::uint64_t m_seen = ~std::uint64_t(0);
    bool m_brokerUp = false;
    QDateTime m_now;
    mutable QHash<int, QPixmap> m_pictures;
};

// Paints a cell's text as the table last made it. A text is laid out once
// and kept (most cells show one of a few texts again and again); a number,
// whose text moves with nearly every message, is drawn from its characters'
// glyphs, which need no layout. A selected or focused cell, the end-stop
// picture and a text that does not fit are the ordinary delegate's.
class BoardCells : public QStyledItemDelegate {
public:
    explicit BoardCells(const BoardTable& table, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    static constexpr int kMaxKept = 4096; // laid-out texts kept, then begun afresh
    static constexpr char16_t kGlyphChars[] = u"0123456789.-+ /\u2014";

    // A number's glyphs in a row, and how wide: false when the font lacks one.
    bool layGlyphs(const QString& text, qreal& width) const;
    void drawGlyphs(QPainter* painter, const QRectF& rect, qreal width) const; // right-aligned
    void prepareGlyphs(const QFont& font) const;

    const BoardTable& m_table;
    mutable QHash<QString, QStaticText> m_kept;
    mutable std::optional<QFont> m_font; // what the kept texts and glyphs were made for
    mutable QRawFont m_raw;
    mutable std::array<quint32, std::size(kGlyphChars) - 1> m_glyphs{};
    mutable std::array<qreal, std::size(kGlyphChars) - 1> m_advances{};
    mutable QList<quint32> m_runGlyphs;
    mutable QList<QPointF> m_runPositions;
};

class BoardWindow : public QWidget {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFrame{40};

    // Starts connecting at once; the password is wiped from `settings` here.
    explicit BoardWindow(mqtt::Settings settings, QWidget* parent = nullptr);
    ~BoardWindow() override;

    const fleet::Board& board() const { return m_board; }
    BoardTable& table() { return m_table; }
    QTableView* view() const { return m_view; }
    QLineEdit* filter() const { return m_filter; }
    QLabel* status() const { return m_status; }
    // Messages the inbox and the connection dropped besides the board's own.
    std::int64_t droppedBefore() const;
    // Told of each message once its row is drawn, and when: the benchmark's hook.
    using DrawnHook = std::function<void(const fleet::Inbox::Message&, Clock::time_point drawn)>;
    void onDrawn(DrawnHook drawn) { m_drawnHook = std::move(drawn); }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void frame();
    void connected();
    void disconnected(const mqtt::Failure& failure);
    void refreshStatus();

    mqtt::Settings m_settings;
    fleet::Board m_board;
    fleet::Inbox m_inbox;
    fleet::Inbox::Batch m_batch;
    BoardTable m_table{m_board};
    QLineEdit* m_filter = nullptr;
    QLabel* m_status = nullptr;
    QTableView* m_view = nullptr;
    BoardCells m_cells{m_table};
    QTimer m_frame;
    QString m_headline;
    DrawnHook m_drawnHook;
    std::unique_ptr<mqtt::BrokerConnection> m_connection; // last: its thread ends first
};
