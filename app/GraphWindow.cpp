#include "GraphWindow.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An empty plot still shows a sensible scale.
constexpr double kEmptyHeaterTop = 100;
constexpr double kEmptyPositionTop = 10;
constexpr double kSpanMinutes =
    std::chrono::duration<double, std::ratio<60>>(TimeSeries::kSpan).count();

struct Scale {
    double bottom, top, step;
};

// A range that takes in [low, high] with a little room, in round steps of 1, 2
// or 5 times a power of ten.
Scale niceScale(double low, double high) {
    const double room = (high - low) * 0.05;
    low -= room;
    high += room;
    const double rough = (high - low) / 5;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    double step = magnitude;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= rough)
            break;
    }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

} // namespace

GraphWindow::GraphWindow(const GraphData& data, QWidget* parent)
    : QWidget(parent, Qt::Window), m_data(data) {
    setObjectName(QStringLiteral("GraphWindow"));
    setWindowTitle(tr("График"));
    resize(900, 540);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("GraphTabs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_tabs);

    m_heaters = makePlot(tr("Температура"));
    m_positions = makePlot(tr("Положение"));
    m_heaters.view->setObjectName(QStringLiteral("HeaterChart"));
    m_positions.view->setObjectName(QStringLiteral("PositionChart"));
    m_tabs->addTab(m_heaters.view, tr("Нагреватели"));
    m_tabs->addTab(m_positions.view, tr("Положения"));

    for (const TraceRow& row : kTraces) {
        Plot& p = row.tab == GraphTab::Heaters ? m_heaters : m_positions;
        m_traceSeries.push_back(
            addSeries(p, QString::fromLatin1(row.name), QColor::fromRgb(row.rgb), Qt::SolidLine));
    }
    for (const TraceRow& row : kTraces) {
        if (row.tab != GraphTab::Heaters)
            continue;
        QLineSeries* s = addSeries(m_heaters, tr("%1, задано").arg(QLatin1String(row.name)),
                                   QColor::fromRgb(row.rgb), Qt::DashLine);
        s->setVisible(false);
        m_setPointSeries.push_back(s);
    }

    m_timer.setInterval(kRedrawPeriod);
    connect(&m_timer, &QTimer::timeout, this, &GraphWindow::tick);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (isVisible())
            redraw();
    });
}

GraphWindow::~GraphWindow() = default;

GraphWindow::Plot GraphWindow::makePlot(const QString& valueTitle) {
    Plot p;
    p.chart = new QChart;
    p.chart->legend()->setAlignment(Qt::AlignBottom);
    p.chart->setMargins(QMargins(4, 4, 4, 4));
    // Minutes before now: a fixed axis, so moving on in time redraws the
    // traces but never relays the axes out.
    p.time = new QValueAxis;
    p.time->setRange(-kSpanMinutes, 0);
    p.time->setTickCount(int(kSpanMinutes) + 1);
    p.time->setLabelFormat(QStringLiteral("%g"));
    p.time->setTitleText(tr("Минут назад"));
    p.value = new QValueAxis;
    p.value->setTitleText(valueTitle);
    p.value->setLabelFormat(QStringLiteral("%g"));
    p.value->setTickType(QValueAxis::TicksDynamic);
    p.value->setTickAnchor(0);
    p.chart->addAxis(p.time, Qt::AlignBottom);
    p.chart->addAxis(p.value, Qt::AlignLeft);
    p.view = new QChartView(p.chart); // the view owns the chart, the chart its axes and series
    p.view->setRenderHint(QPainter::Antialiasing);
    return p;
}

QLineSeries* GraphWindow::addSeries(Plot& plot, const QString& name, const QColor& color,
                                    Qt::PenStyle style) {
    auto* series = new QLineSeries;
    series->setName(name);
    QPen pen(color);
    pen.setWidthF(style == Qt::SolidLine ? 2 : 1.5);
    pen.setStyle(style);
    series->setPen(pen);
    plot.chart->addSeries(series);
    series->attachAxis(plot.time);
    series->attachAxis(plot.value);
    return series;
}

void GraphWindow::showTab(GraphTab tab) {
    m_tabs->setCurrentIndex(tab == GraphTab::Heaters ? 0 : 1);
}

GraphTab GraphWindow::currentTab() const {
    return m_tabs->currentIndex() == 0 ? GraphTab::Heaters : GraphTab::Positions;
}

QChartView* GraphWindow::chartView(GraphTab tab) const {
    return plot(tab).view;
}

const GraphWindow::Plot& GraphWindow::plot(GraphTab tab) const {
    return tab == GraphTab::Heaters ? m_heaters : m_positions;
}

void GraphWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    redraw();
    m_timer.start();
}

void GraphWindow::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void GraphWindow::tick() {
    if (isMinimized())
        return; // drawn afresh once it is back
    const bool fresh = m_drawn && currentTab() == m_drawnTab &&
                       m_data.revision() == m_drawnRevision &&
                       m_data.now() - m_drawnAt < kScrollPeriod;
    if (!fresh)
        redraw();
}

void GraphWindow::redraw() {
    const GraphTab tab = currentTab();
    const GraphData::Millis now = m_data.now();
    const auto minutesAgo = [&](GraphData::Millis at) {
        return std::chrono::duration<double, std::ratio<60>>(at - now).count();
    };
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const auto take = [&](double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    };

    for (std::size_t i = 0; i < kTraces.size(); ++i) {
        if (kTraces[i].tab != tab)
            continue;
        const std::vector<TimeSeries::Point> points = m_data.trace(i).points(now);
        QList<QPointF> line;
        line.reserve(qsizetype(points.size()));
        for (const TimeSeries::Point& p : points) {
            line.append(QPointF(minutesAgo(p.at), p.value));
            take(p.value);
        }
        m_traceSeries[i]->replace(line);
    }
    if (tab == GraphTab::Heaters) {
        for (std::size_t h = 0; h < kHeaters; ++h) {
            const std::optional<double> sp = m_data.setPoint(h);
            m_setPointSeries[h]->setVisible(sp.has_value());
            if (!sp)
                continue;
            m_setPointSeries[h]->replace({QPointF(-kSpanMinutes, *sp), QPointF(0, *sp)});
            take(*sp);
        }
    }

    if (low > high) {
        low = 0;
        high = tab == GraphTab::Heaters ? kEmptyHeaterTop : kEmptyPositionTop;
    } else if (low == high) {
        low -= 1;
        high += 1;
    }
    // Only a changed range relays the plot out.
    const Scale scale = niceScale(low, high);
    const Plot& p = plot(tab);
    if (p.value->min() != scale.bottom || p.value->max() != scale.top ||
        p.value->tickInterval() != scale.step) {
        p.value->setTickInterval(scale.step);
        p.value->setRange(scale.bottom, scale.top);
    }

    m_drawn = true;
    m_drawnTab = tab;
    m_drawnRevision = m_data.revision();
    m_drawnAt = now;
    ++m_redraws;
}
