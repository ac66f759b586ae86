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
// be saved as a picture (PNG) or as its points (CSV).
#include "graphdata/GraphData.h"

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <vector>

class Dialogs;
class QChart;
class QComboBox;
class QLabel;
class QPushButton;
class QChartView;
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
};
