#pragma once
// The graph window "График": the heaters' reported temperatures with their
// last set-points as flat lines on one tab, the reported axis positions on the
// other, each over the last ten minutes. It only reads GraphData. While shown,
// a timer redraws the current tab at most kRedrawPeriod apart, and only when
// there is something new or the time axis has moved on; hidden, it does
// nothing at all.
#include "GraphData.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <vector>

class QChart;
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

    void showTab(GraphTab tab);
    GraphTab currentTab() const;
    // Redraws the current tab now, whatever the timer says.
    void redraw();
    // Redraws of either tab since the window was made.
    int redrawCount() const { return m_redraws; }
    QChartView* chartView(GraphTab tab) const;
    // The series of a trace (a row of kTraces) and of a heater's set-point.
    QLineSeries* traceSeries(std::size_t row) const { return m_traceSeries.at(row); }
    QLineSeries* setPointSeries(std::size_t heater) const { return m_setPointSeries.at(heater); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Plot {
        QChartView* view = nullptr;
        QChart* chart = nullptr;
        QValueAxis* time = nullptr;
        QValueAxis* value = nullptr;
    };

    Plot makePlot(const QString& valueTitle);
    QLineSeries* addSeries(Plot& plot, const QString& name, const QColor& color,
                           Qt::PenStyle style);
    void tick();
    const Plot& plot(GraphTab tab) const;

    const GraphData& m_data;
    QTabWidget* m_tabs = nullptr;
    Plot m_heaters;
    Plot m_positions;
    std::vector<QLineSeries*> m_traceSeries;
    std::vector<QLineSeries*> m_setPointSeries;
    QTimer m_timer;
    std::uint64_t m_drawnRevision = 0;
    GraphTab m_drawnTab = GraphTab::Heaters;
    GraphData::Millis m_drawnAt{0};
    bool m_drawn = false;
    int m_redraws = 0;
};
