#include "GraphWindow.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace {

struct TraceStyle {
    const char* readout;
    QColor color;
};
// The x read-out is navy in the main window; its trace is too.
const TraceStyle kStyles[] = {
    {"Edit30", QColor(192, 57, 43)}, {"Edit63", QColor(230, 126, 34)},
    {"Edit7", QColor(0, 0, 128)},    {"Edit8", QColor(46, 125, 50)},
    {"Edit9", QColor(198, 40, 40)},  {"Edit28", QColor(106, 27, 154)},
    {"Edit29", QColor(121, 85, 72)},
};

QColor colorOf(const char* readout) {
    for (const TraceStyle& s : kStyles) {
        if (qstrcmp(s.readout, readout) == 0)
            return s.color;
    }
    return Qt::black;
}

// An empty plot still shows a sensible scale.
constexpr double kEmptyHeaterTop = 100;
constexpr double kEmptyPositionTop = 10;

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
            addSeries(p, QString::fromLatin1(row.name), colorOf(row.readout), Qt::SolidLine));
    }
    for (const TraceRow& row : kTraces) {
        if (row.tab != GraphTab::Heaters)
            continue;
        QLineSeries* s = addSeries(m_heaters, tr("%1, задано").arg(QLatin1String(row.name)),
                                   colorOf(row.readout), Qt::DashLine);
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
    p.time = new QDateTimeAxis;
    p.time->setFormat(QStringLiteral("hh:mm:ss"));
    p.time->setTickCount(6);
    p.time->setTitleText(tr("Время"));
    p.value = new QValueAxis;
    p.value->setTitleText(valueTitle);
    p.value->setLabelFormat(QStringLiteral("%g"));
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
    const bool fresh = m_drawn && currentTab() == m_drawnTab &&
                       m_data.revision() == m_drawnRevision &&
                       m_data.now() - m_drawnAt < kScrollPeriod;
    if (!fresh)
        redraw();
}

void GraphWindow::redraw() {
    const GraphTab tab = currentTab();
    const GraphData::Millis now = m_data.now();
    // The traces count a steady clock; the axis shows the wall clock.
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    const auto wallAt = [&](GraphData::Millis at) { return double(wallNow - (now - at).count()); };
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
            line.append(QPointF(wallAt(p.at), p.value));
            take(p.value);
        }
        m_traceSeries[i]->replace(line);
    }
    const double wallFrom = wallAt(now - TimeSeries::kSpan);
    if (tab == GraphTab::Heaters) {
        for (std::size_t h = 0; h < kHeaters; ++h) {
            const std::optional<double> sp = m_data.setPoint(h);
            m_setPointSeries[h]->setVisible(sp.has_value());
            if (!sp)
                continue;
            m_setPointSeries[h]->replace({QPointF(wallFrom, *sp), QPointF(double(wallNow), *sp)});
            take(*sp);
        }
    }

    const Plot& p = plot(tab);
    p.time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(wallFrom)),
                     QDateTime::fromMSecsSinceEpoch(wallNow));
    if (low > high) {
        low = 0;
        high = tab == GraphTab::Heaters ? kEmptyHeaterTop : kEmptyPositionTop;
    } else if (low == high) {
        low -= 1;
        high += 1;
    }
    const double margin = (high - low) * 0.05;
    p.value->setRange(low - margin, high + margin);
    p.value->applyNiceNumbers();

    m_drawn = true;
    m_drawnTab = tab;
    m_drawnRevision = m_data.revision();
    m_drawnAt = now;
    ++m_redraws;
}
