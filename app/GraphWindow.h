#pragma once
// The graph window "График": the heaters' reported temperatures with their
// set-points as step traces from when each was sent on one tab, the reported
// axis positions on the other, over the last 1, 10 or 60 minutes. It only
// reads GraphData. While shown, a timer redraws the current tab at most
// kRedrawPeriod apart, and only when there is something new or the time axis
// has moved on; where the window's time takes longer than that to move a
// trace by a pixel (the 60-minute window, the 10-minute one on a narrow
// plot), at most once in that time, up to kScrollPeriod. Hidden, it does
// nothing at all. A drag with the left button
// zooms into a rectangle, the wheel zooms, a drag with the middle button (or
// Shift and the left) pans; while zoomed the picture holds still, until
// "Сбросить масштаб" (or Esc) goes back to the whole window. What is shown can
// be saved as a picture (PNG) or as its points (CSV). "Открыть запись…" (or
// openRecord) shows a traffic record's traces instead of the port's, read by
// a RecordLoader off the UI thread with its progress and a cancel button;
// the time axis is then in the record's clock time, and nothing moves on.
#include "graphdata/GraphData.h"
#include "graphdata/RecordGraph.h"

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

class Dialogs;
class QChart;
class QComboBox;
class QLabel;
class QLayout;
class QPushButton;
class QCategoryAxis;
class QChartView;
class QProgressBar;
class QLineSeries;
class QTabWidget;
class QValueAxis;

class GraphWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedrawPeriod{500};
    // With nothing new, the time axis still moves on this often.
    static constexpr std::chrono::milliseconds kScrollPeriod{1000};

    explicit GraphWindow(const GraphData& data, QWidget* parent = nullptr);
    ~GraphWindow() override;

    // The time windows to choose from, in minutes; kWindows[1] at first.
    static constexpr int kWindows[] = {1, 10, 60};

    void setDialogs(Dialogs* dialogs);
    // The tabs, heaters and positions (a table in GraphWindow.cpp).
    static constexpr std::size_t kTabCount = 2;
    void showTab(GraphTab tab);
    GraphTab currentTab() const;
    // The minutes the plots span.
    int windowMinutes() const { return m_windowMinutes; }
    bool isZoomed() const { return m_zoomed; }
    // Back to the whole window, and drawn anew.
    void resetZoom();
    // The current tab as a picture, or its visible traces as CSV; false when
    // the file could not be written (the error box has said why).
    bool savePicture(const QString& path);
    bool saveCsv(const QString& path);
    // Redraws the current tab now, whatever the timer says.
    void redraw();
    // Redraws of either tab since the window was made.
    int redrawCount() const { return m_redraws; }
    QChartView* chartView(GraphTab tab) const;
    // The series of a plotted quantity (a row of kQuantities; nullptr for
    // one not plotted) and of a heater's set-point.
    // A trace that breaks (its value was not live for a while) is drawn as
    // one series a piece: traceSeries() the newest, with the legend entry,
    // earlierPieces() the ones before, oldest first (empty ones hidden).
    QLineSeries* traceSeries(std::size_t quantity) const { return m_traceSeries.at(quantity); }
    const std::vector<QLineSeries*>& earlierPieces(std::size_t quantity) const {
        return m_earlierPieces.at(quantity);
    }
    QLineSeries* setPointSeries(std::size_t heater) const { return m_setPointSeries.at(heater); }
    // How the axes write numbers: the interface's language's decimal sign.
    static QLocale numberLocale();

    // Reads the record at `path` (its part, or the last hour of it) into the
    // traces in place of the port's; false, with the error box, when the
    // file cannot be opened as a record. The reading goes on off the UI
    // thread; recordRead() says when it has ended.
    bool openRecord(const QString& path, const RecordPart& part = {});
    void cancelLoading();
    bool isLoading() const { return m_loader.running(); }
    // The record shown, or null while the port's traces are.
    const RecordGraph* shownRecord() const { return m_record.get(); }
    // Back to the port's traces.
    void showLive();
    // The time axis's labels: the record's clock times while one is shown.
    QStringList clockLabels(GraphTab tab) const;

Q_SIGNALS:
    // A reading has ended: shown, cancelled or failed.
    void recordRead();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Plot {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QValueAxis* time = nullptr;
        QValueAxis* value = nullptr;
    };

    Plot makePlot(const QString& valueTitle);
    void setWindowMinutes(int minutes);
    void zoomed();
    void exportPicture();
    void exportCsv();
    QLineSeries* addSeries(Plot& plot, const QString& name, const QColor& color,
                           Qt::PenStyle style);
    void drawPieces(std::size_t quantity, std::vector<QList<QPointF>>& pieces);
    void tick();
    std::chrono::milliseconds pixelPeriod() const;
    const Plot& plot(GraphTab tab) const;
    QLayout* recordBar();
    void chooseRecord();
    void recordLoaded(const std::shared_ptr<RecordGraph>& graph);
    const GraphData& shown() const { return m_record ? m_record->data : m_data; }
    GraphData::Millis shownNow() const;
    void showClock(bool shown);
    void updateClock(std::size_t plot);

    const GraphData& m_data;
    Dialogs* m_dialogs = nullptr;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_window = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_held = nullptr;
    int m_windowMinutes = kWindows[1];
    bool m_zoomed = false;
    std::array<Plot, kTabCount> m_plots{}; // one a tab, in the order of kTabs (GraphWindow.cpp)
    std::vector<QLineSeries*> m_traceSeries;
    std::vector<std::vector<QLineSeries*>> m_earlierPieces;
    std::vector<QLineSeries*> m_setPointSeries;
    QTimer m_timer;
    std::uint64_t m_drawnRevision = 0;
    GraphTab m_drawnTab = GraphTab::Heaters;
    GraphData::Millis m_drawnAt{0};
    bool m_drawn = false;
    int m_redraws = 0;
    RecordLoader m_loader;
    std::shared_ptr<RecordGraph> m_record;
    QString m_recordName;
    QPushButton* m_openRecord = nullptr;
    QPushButton* m_cancelLoad = nullptr;
    QPushButton* m_live = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_recordInfo = nullptr;
    // The record's clock under each plot, made when first needed.
    std::array<QCategoryAxis*, kTabCount> m_clock{};
};
