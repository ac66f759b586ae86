/*
 * Plots the recorded values as line traces on tabs, from the running console or from a loaded
 * traffic record, and saves the view as a picture or CSV. A timer that runs while the window is
 * shown lets tick decide whether the picture is out of date; redraw then turns the current tab's
 * points into minutes before a reference moment. That moment is the live clock or the record's
 * end, and m_drawnAt keeps it for later ticks and for the CSV times. A zoom or pan sets m_zoomed,
 * which stops the timed redraws until setWindowMinutes clears it. Records load in the background:
 * openRecord starts the reading and recordLoaded swaps m_record in, after which the time-dependent
 * methods follow the record.
 */
#include "app/GraphWindow.h"

#include "app/Dialogs.h"
#include "graphdata/AxisScale.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// An empty plot still shows a sensible scale.
// The tabs, in their order: each plots the quantities whose row names it.
struct TabRow {
    GraphTab tab;
    const char* caption; // marked for translation, as the value axis' title
    const char* valueTitle;
    const char* chartName; // the chart view's object name
    double emptyTop;       // the value axis' top while nothing is drawn
};
constexpr TabRow kTabs[] = {
    {GraphTab::Heaters, QT_TRANSLATE_NOOP("GraphWindow", "Нагреватели"),
     QT_TRANSLATE_NOOP("GraphWindow", "Температура, °C"), "HeaterChart", 100},
    {GraphTab::Positions, QT_TRANSLATE_NOOP("GraphWindow", "Положения"),
     QT_TRANSLATE_NOOP("GraphWindow", "Положение"), "PositionChart", 10},
};

// Constexpr so that the assertions below can run it. A tab without a row falls back to 0, and the
// comparison of the row's own tab then fails the build.
constexpr std::size_t tabIndex(GraphTab tab) {
    for (std::size_t i = 0; i < std::size(kTabs); ++i)
        if (kTabs[i].tab == tab)
            return i;
    return 0;
}
static_assert(kTabs[tabIndex(GraphTab::Heaters)].tab == GraphTab::Heaters &&
                  kTabs[tabIndex(GraphTab::Positions)].tab == GraphTab::Positions,
              "kTabs: one row a tab");
// m_plots is filled and read by the index of a kTabs row, so the two sizes must agree.
static_assert(std::size(kTabs) == GraphWindow::kTabCount);
constexpr double kWheelZoom = 1.25; // one wheel step

// A chart view the mouse zooms and pans; `changed` is called once the
// operator has moved the picture away from the whole window.
class ZoomView : public QChartView {
public:
    ZoomView(QChart* chart, std::function<void()> changed)
        : QChartView(chart), m_changed(std::move(changed)) {
        setRubberBand(QChartView::RectangleRubberBand);
        // The series' markers reach past the area the chart tells the view to
        // repaint, so a pan or a reset left pieces of them behind; the whole
        // picture is painted each time instead (at most twice a second, and
        // while the operator drags).
        setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Qt counts 120 for one wheel notch. A delta of 240 is two steps and zooms by 1.25
        // squared, 1.5625; -120 gives a factor of 0.8, whose rectangle is larger than the plot
        // area.
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0)
            return;
        const double factor = std::pow(kWheelZoom, steps);
        // Around the pointer: the point under it stays where it is.
        const QRectF area = chart()->plotArea();
        const QPointF at = event->position();
        QRectF r(0, 0, area.width() / factor, area.height() / factor);
        // In a plot 400 wide with its centre at 200, a pointer at 300 and a factor of 2 give a
        // rectangle 200 wide centred on 250, that is 150 to 350. The pointer is three quarters
        // along both, so its point keeps its place.
        r.moveCenter(area.center() + (at - area.center()) * (1 - 1 / factor));
        chart()->zoomIn(r);
        m_changed();
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        const bool pan =
            event->button() == Qt::MiddleButton ||
            (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
        // A press that starts a pan is kept from QChartView, which would otherwise begin a zoom
        // rectangle with the left button.
        if (pan) {
            m_panFrom = event->position();
            m_panning = true;
            event->accept();
            return;
        }
        m_rubber = event->button() == Qt::LeftButton;
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_panning) {
            const QPointF d = event->position() - m_panFrom;
            // Moved along with the pointer, so each event scrolls by the distance since the last
            // one; a fixed start would add the whole way again every time.
            m_panFrom = event->position();
            // Screen y grows downwards while values grow upwards, hence the opposite signs of the
            // two distances.
            chart()->scroll(-d.x(), d.y());
            m_changed();
            event->accept();
            return;
        }
        QChartView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_panning) {
            m_panning = false;
            event->accept();
            return;
        }
        // The base class applies the rectangle first, so the owner hears of the change when the
        // axes already show it.
        QChartView::mouseReleaseEvent(event);
        if (m_rubber && event->button() == Qt::LeftButton)
            m_changed(); // the rectangle is zoomed into
        m_rubber = false;
    }

private:
    // Runs in the middle of mouse handling, once for every wheel step and pan move, so it has to
    // be cheap and bear repetition.
    std::function<void()> m_changed;
    QPointF m_panFrom;
    bool m_panning = false;
    bool m_rubber = false;
};

// About this many intervals between the ticks of the time axis, and of the
// value axis once zoomed into.
constexpr int kTimeTicks = 10;
constexpr int kValueTicks = 8;

// Ticks at round steps of what the axis shows now, labelled with the
// decimals that step needs: called whenever its range changes (a redraw, a
// zoom, a pan, a reset).
void fitTicks(QValueAxis* axis, int wanted) {
    // The step comes from the visible span alone, so a pan keeps it and a zoom may change it. Both
    // setters are skipped when nothing differs, which spares the chart a new layout on every range
    // change.
    const double step = roundStep(axis->max() - axis->min(), wanted);
    if (axis->tickInterval() != step)
        axis->setTickInterval(step);
    const QString format = tickFormat(step);
    if (axis->labelFormat() != format)
        axis->setLabelFormat(format);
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
    auto* bar = new QHBoxLayout;
    auto* windowLabel = new QLabel(tr("Окно:"), this);
    m_window = new QComboBox(this);
    m_window->setObjectName(QStringLiteral("GraphWindowSpan"));
    // The minutes travel as item data, so the handler never has to parse the translated text.
    for (const int minutes : kWindows)
        m_window->addItem(tr("%n мин", nullptr, minutes), minutes);
    // Set before the signal is connected: the handler reaches into m_plots, whose charts do not
    // exist yet. m_windowMinutes therefore keeps its initial value, which belongs together with
    // the second entry of kWindows.
    m_window->setCurrentIndex(1);
    m_window->setToolTip(tr("Сколько минут показывает график"));
    windowLabel->setBuddy(m_window);
    m_reset = new QPushButton(tr("Сбросить масштаб"), this);
    m_reset->setObjectName(QStringLiteral("GraphResetZoom"));
    m_reset->setToolTip(tr("Снова всё окно времени (Esc). Масштаб меняют: рамка левой кнопкой "
                           "мыши, колесо; сдвиг: средняя кнопка или Shift и левая"));
    m_reset->setEnabled(false);
    m_held = new QLabel(tr("масштаб изменён: график стоит"), this);
    m_held->setObjectName(QStringLiteral("GraphHeld"));
    m_held->setVisible(false);
    auto* png = new QPushButton(tr("Сохранить PNG…"), this);
    png->setObjectName(QStringLiteral("GraphSavePng"));
    png->setToolTip(tr("Сохранить видимый график как картинку"));
    auto* csv = new QPushButton(tr("Сохранить CSV…"), this);
    csv->setObjectName(QStringLiteral("GraphSaveCsv"));
    csv->setToolTip(tr("Сохранить точки видимых кривых: время, кривая, значение"));
    bar->addWidget(windowLabel);
    bar->addWidget(m_window);
    bar->addWidget(m_reset);
    bar->addWidget(m_held);
    bar->addStretch();
    bar->addWidget(png);
    bar->addWidget(csv);
    layout->addLayout(bar);
    layout->addLayout(recordBar());
    layout->addWidget(m_tabs);
    connect(m_window, &QComboBox::currentIndexChanged, this,
            [this](int index) { setWindowMinutes(m_window->itemData(index).toInt()); });
    connect(m_reset, &QPushButton::clicked, this, &GraphWindow::resetZoom);
    connect(png, &QPushButton::clicked, this, &GraphWindow::exportPicture);
    connect(csv, &QPushButton::clicked, this, &GraphWindow::exportCsv);

    // Tabs are added in the order of kTabs, which lets currentTab and showTab use the tab's index
    // as the row's index.
    for (std::size_t i = 0; i < std::size(kTabs); ++i) {
        m_plots[i] = makePlot(tr(kTabs[i].valueTitle));
        m_plots[i].view->setObjectName(QLatin1String(kTabs[i].chartName));
        m_tabs->addTab(m_plots[i].view, tr(kTabs[i].caption));
    }

    // One slot per quantity, null where nothing is plotted, so that a quantity's index finds its
    // series directly. m_earlierPieces is indexed the same way.
    m_traceSeries.assign(quantities::kCount, nullptr);
    m_earlierPieces.resize(quantities::kCount);
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        const quantities::Quantity& q = quantities::kQuantities[i];
        if (!q.plotted)
            continue;
        // A plotted quantity must name a tab, since the value is dereferenced without a check; the
        // heaters below need one too.
        Plot& p = m_plots[tabIndex(*q.tab)];
        m_traceSeries[i] =
            addSeries(p, QString::fromLatin1(q.name), QColor::fromRgb(q.rgb), Qt::SolidLine);
    }
    for (std::size_t h = 0; h < quantities::kHeaters; ++h) {
        const quantities::Quantity& q = quantities::kQuantities[quantities::heater(h)];
        QLineSeries* s =
            addSeries(m_plots[tabIndex(*q.tab)], tr("%1, задано").arg(QLatin1String(q.name)),
                      QColor::fromRgb(q.rgb), Qt::DashLine);
        // Points at its steps, and a legend entry drawn from the series: a
        // dashed line with markers, where the measurement is a solid line.
        s->setPointsVisible(true);
        s->setMarkerSize(7);
        // Hidden until redraw finds a set-point in the window, which also keeps an empty trace out
        // of the CSV.
        s->setVisible(false);
        m_setPointSeries.push_back(s);
    }

    // Only configured here; showEvent starts it.
    m_timer.setInterval(kRedrawPeriod);
    connect(&m_timer, &QTimer::timeout, this, &GraphWindow::tick);
    // Redraw fills the current tab alone, so the tab switched to still holds an old picture, or
    // none, until it is drawn here.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (isVisible())
            redraw();
    });
}

GraphWindow::~GraphWindow() = default;

QLocale GraphWindow::numberLocale() {
    // Named by the catalogue of the interface's language, so the axes follow
    // the windows' language and not the machine's locale.
    QLocale locale(tr("ru_RU", "the locale of the graphs' numbers"));
    // Without this a value such as 12000 would be grouped by thousands on the axis.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The pointer is kept, not owned, and must stay valid while the window may show a box. Null brings
// back the default boxes, because every use tests it first.
void GraphWindow::setDialogs(Dialogs* dialogs) {
    m_dialogs = dialogs;
}

GraphWindow::Plot GraphWindow::makePlot(const QString& valueTitle) {
    Plot p;
    p.chart = new QChart;
    p.chart->legend()->setAlignment(Qt::AlignBottom);
    p.chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    p.chart->setMargins(QMargins(4, 4, 4, 4));
    // Minutes before now, counted up from now at the right: a fixed axis, so
    // moving on in time redraws the traces but never relays the axes out.
    p.time = new QValueAxis;
    p.time->setReverse(true);
    p.time->setTitleText(tr("Минут назад"));
    p.value = new QValueAxis;
    p.value->setTitleText(valueTitle);
    for (QValueAxis* axis : {p.time, p.value}) {
        // Dynamic ticks stand at whole multiples of the step counted from the anchor, not at the
        // ends of the range: with a step of 2, a view from 3 to 9 has ticks at 4, 6 and 8.
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        const int wanted = axis == p.time ? kTimeTicks : kValueTicks;
        connect(axis, &QValueAxis::rangeChanged, this, [axis, wanted] { fitTicks(axis, wanted); });
    }
    // Comes after the connection above, so that this first range already fits the ticks.
    p.time->setRange(0, m_windowMinutes);
    // The numbers in the interface's own way: a decimal comma in Russian.
    p.chart->setLocalizeNumbers(true);
    p.chart->setLocale(numberLocale());
    p.chart->addAxis(p.time, Qt::AlignBottom);
    p.chart->addAxis(p.value, Qt::AlignLeft);
    // The view owns the chart, the chart its axes and series.
    p.view = new ZoomView(p.chart, [this] { zoomed(); });
    p.view->setRenderHint(QPainter::Antialiasing);
    return p;
}

// The chart takes the series over. It must be in the chart before an axis is attached, and
// makePlot has added both axes by then; an unattached series would not follow the zoom or the
// range.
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

// Spreads a trace's unbroken pieces, oldest first, over line series: the last goes to the
// quantity's main series, the others to extra ones made on demand and reused later. Three pieces
// need two extras; if the next redraw has one piece, both extras are emptied and hidden. The list
// must hold at least one piece, even an empty one, as back() is read at the end.
void GraphWindow::drawPieces(std::size_t quantity, std::vector<QList<QPointF>>& pieces) {
    // A bound for a trace that keeps breaking: its oldest pieces go first.
    constexpr std::size_t kMaxPieces = 64;
    // Of 70 pieces the first 6 are dropped, so a quantity never has more than 63 extra series.
    if (pieces.size() > kMaxPieces)
        pieces.erase(pieces.begin(), pieces.end() - kMaxPieces);
    std::vector<QLineSeries*>& earlier = m_earlierPieces[quantity];
    QLineSeries* newest = m_traceSeries[quantity];
    const quantities::Quantity& q = quantities::kQuantities[quantity];
    Plot& p = m_plots[tabIndex(*q.tab)];
    // Written as a sum because the sizes are unsigned.
    while (earlier.size() + 1 < pieces.size()) {
        // Takes the main series' name and colour, so the pieces look like one trace and their CSV
        // rows carry one name.
        QLineSeries* piece = addSeries(p, newest->name(), newest->pen().color(), Qt::SolidLine);
        for (QLegendMarker* marker : p.chart->legend()->markers(piece))
            marker->setVisible(false);
        earlier.push_back(piece);
    }
    for (std::size_t k = 0; k < earlier.size(); ++k) {
        const bool drawn = k + 1 < pieces.size();
        earlier[k]->replace(drawn ? pieces[k] : QList<QPointF>());
        earlier[k]->setVisible(drawn);
    }
    newest->replace(pieces.back());
}

// Chooses the time span for both plots and ends any zoom or pan; it also serves as the common way
// back to a running graph. A hidden window skips the drawing, since showEvent does it.
void GraphWindow::setWindowMinutes(int minutes) {
    m_windowMinutes = minutes;
    for (Plot& p : m_plots) {
        // Has to precede setRange: zoomReset brings back the range from before the zoom and would
        // undo the new one.
        p.chart->zoomReset();
        p.time->setRange(0, minutes);
    }
    m_zoomed = false;
    m_reset->setEnabled(false);
    m_held->setVisible(false);
    if (isVisible())
        redraw();
}

// Called by a plot's view after each zoom or pan. The flag is what holds the graph, as tick
// returns early while it is set.
void GraphWindow::zoomed() {
    m_zoomed = true;
    m_reset->setEnabled(true);
    m_held->setVisible(true);
}

void GraphWindow::resetZoom() {
    for (Plot& p : m_plots)
        p.chart->zoomReset();
    // Passing the span already in force is enough: this clears the flag, hides the notice and
    // redraws.
    setWindowMinutes(m_windowMinutes);
}

void GraphWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is taken only when there is a zoom to undo; otherwise the key goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && m_zoomed) {
        resetZoom();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool GraphWindow::savePicture(const QString& path) {
    // Grabs the view as it is painted now, at its present size, with the zoom and the legend in
    // the picture.
    const QPixmap picture = plot(currentTab()).view->grab();
    if (picture.save(path, "PNG"))
        return true;
    Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
    boxes.error(this, tr("Не удалось записать файл «%1»").arg(path));
    return false;
}

bool GraphWindow::saveCsv(const QString& path) {
    // What the picture shows: the visible series, within the visible time.
    const Plot& p = plot(currentTab());
    const double from = p.time->min();
    const double to = p.time->max();
    std::vector<CsvTrace> traces;
    for (const QAbstractSeries* abstract : p.chart->series()) {
        // The cast relies on addSeries, which puts nothing but QLineSeries into the charts.
        const auto* series = static_cast<const QLineSeries*>(abstract);
        // Passes over set-point traces without steps and the extra pieces not in use.
        if (!series->isVisible())
            continue;
        CsvTrace trace{series->name(), {}};
        for (const QPointF& point : series->points())
            if (point.x() >= from && point.x() <= to)
                trace.points.push_back({point.x(), point.y()});
        traces.push_back(std::move(trace));
    }
    // Drawn at m_drawnAt on the data's clock; the wall clock of that moment.
    const QDateTime drawnAt =
        m_record ? QDateTime::fromMSecsSinceEpoch(m_drawnAt.count(), Qt::OffsetFromUTC,
                                                  m_record->offsetMinutes * 60)
                 : QDateTime::currentDateTime().addMSecs(-(m_data.now() - m_drawnAt).count());
    // Writes go to a temporary file that commit() renames over the target, so a failure leaves an
    // existing file as it was. An earlier write error makes commit() fail too.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(tracesCsv(traces, drawnAt).toUtf8());
        if (file.commit())
            return true;
    }
    Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
    boxes.error(this, tr("Не удалось записать файл «%1»: %2").arg(path, file.errorString()));
    return false;
}

void GraphWindow::exportPicture() {
    Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
    // An empty answer means the operator cancelled, and nothing is written.
    if (const auto path =
            boxes.saveFile(this, QStringLiteral("graph.png"), tr("Картинки PNG (*.png)")))
        savePicture(*path);
}

void GraphWindow::exportCsv() {
    Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
    if (const auto path =
            boxes.saveFile(this, QStringLiteral("graph.csv"), tr("Таблицы CSV (*.csv)")))
        saveCsv(*path);
}

void GraphWindow::showTab(GraphTab tab) {
    m_tabs->setCurrentIndex(int(tabIndex(tab)));
}

GraphTab GraphWindow::currentTab() const {
    const int index = m_tabs->currentIndex();
    // QTabWidget gives -1 when it has no current tab; the first row then stands in.
    return index >= 0 && std::size_t(index) < std::size(kTabs) ? kTabs[index].tab : kTabs[0].tab;
}

QChartView* GraphWindow::chartView(GraphTab tab) const {
    return plot(tab).view;
}

const GraphWindow::Plot& GraphWindow::plot(GraphTab tab) const {
    return m_plots[tabIndex(tab)];
}

void GraphWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing is drawn on the timer while the window is hidden, so the picture is brought up to
    // date before the first tick.
    redraw();
    m_timer.start();
}

void GraphWindow::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void GraphWindow::tick() {
    if (isMinimized() || m_zoomed || m_record)
        return; // drawn afresh once it is back, or the zoom is reset; a record stands still
    // The timer may come a little early; such a tick counts as on time.
    const GraphData::Millis since = m_data.now() - m_drawnAt + kRedrawPeriod / 10;
    // A picture may stay for two reasons: nothing new has come and kScrollPeriod has not passed,
    // or the traces would move by less than a pixel, new values or not. The first has a time limit
    // because traces drift with the clock even when no value arrives. A different tab or a cleared
    // m_drawn forces a redraw.
    const bool fresh =
        m_drawn && currentTab() == m_drawnTab &&
        ((m_data.revision() == m_drawnRevision && since < kScrollPeriod) || since < pixelPeriod());
    if (!fresh)
        redraw();
}

// How long the time axis takes to move the traces by a pixel, between
// kRedrawPeriod and kScrollPeriod: a redraw sooner than that changes only the
// newest second's column, which nobody can tell from the one before.
std::chrono::milliseconds GraphWindow::pixelPeriod() const {
    const double pixels = plot(currentTab()).chart->plotArea().width();
    const std::chrono::milliseconds window = std::chrono::minutes(m_windowMinutes);
    // A plot not laid out yet may have no width, and the division below needs one.
    if (pixels < 1)
        return kRedrawPeriod;
    // Ten minutes across 800 pixels are 600000 / 800 = 750 ms a pixel, before the limits are
    // applied.
    const auto perPixel = std::chrono::milliseconds(qRound64(double(window.count()) / pixels));
    return std::clamp(perPixel, kRedrawPeriod, kScrollPeriod);
}

// Rebuilds the current tab's series from the data, fits the value axis to what was drawn and notes
// what the picture shows. One reading of the time serves the whole pass, so all traces share the
// same zero.
void GraphWindow::redraw() {
    const GraphTab tab = currentTab();
    const GraphData::Millis now = shownNow();
    const GraphData::Millis window = std::chrono::minutes(m_windowMinutes);
    // A value reported 90000 ms before the reference moment lands at x = 1.5.
    const auto minutesAgo = [&](GraphData::Millis at) {
        return std::chrono::duration<double, std::ratio<60>>(now - at).count();
    };
    // Starting from the infinities, the first value sets both limits; if none comes, low stays
    // above high, which marks an empty plot further down.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const auto take = [&](double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    };

    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        if (!quantities::kQuantities[i].plotted || quantities::kQuantities[i].tab != tab)
            continue;
        const TimeSeries& trace = shown().trace(i);
        const std::vector<TimeSeries::Point> points = trace.points(now, window);
        // No line across a gap: each piece between two is a series of its own.
        std::vector<QList<QPointF>> pieces(1);
        // Gaps and points both run forward in time, so one pass through the gaps is enough and
        // each is used up once. Those older than the window are consumed at the first point.
        auto gap = trace.gaps().cbegin();
        for (const TimeSeries::Point& p : points) {
            bool broken = false;
            for (; gap != trace.gaps().cend() && *gap < p.at; ++gap)
                broken = true;
            // With points at 1, 2, 5 and 6 s, a gap at 3 s gives the pieces 1 to 2 and 5 to 6. A
            // gap ahead of the first point, or a second one with no point between, opens no empty
            // piece.
            if (broken && !pieces.back().isEmpty())
                pieces.emplace_back();
            pieces.back().append(QPointF(minutesAgo(p.at), p.value));
            take(p.value);
        }
        drawPieces(i, pieces);
    }
    // The first heater's tab stands for all heaters, so their quantities have to share one tab.
    if (quantities::kQuantities[quantities::heater(0)].tab == tab) { // the set-points
        for (std::size_t h = 0; h < quantities::kHeaters; ++h) {
            const std::vector<StepPoint> steps = setPointSteps(shown().setPoints(h), now, window);
            m_setPointSeries[h]->setVisible(!steps.empty());
            QList<QPointF> line;
            line.reserve(qsizetype(steps.size()));
            for (const StepPoint& step : steps) {
                line.append(QPointF(step.minutesAgo, step.value));
                take(step.value);
            }
            m_setPointSeries[h]->replace(line);
        }
    }

    if (low > high) {
        low = 0;
        high = kTabs[tabIndex(tab)].emptyTop;
    } else if (low == high) {
        // A level trace would give a range of no height; a steady 25 is shown between 24 and 26.
        low -= 1;
        high += 1;
    }
    // Only a changed range relays the plot out.
    const AxisScale scale = valueScale(low, high);
    const Plot& p = plot(tab);
    if (p.value->min() != scale.bottom || p.value->max() != scale.top)
        p.value->setRange(scale.bottom, scale.top);

    m_drawn = true;
    m_drawnTab = tab;
    m_drawnRevision = shown().revision();
    // Stores the moment the points were counted from, not a fresh clock reading; saveCsv turns
    // minutes back into times with it.
    m_drawnAt = now;
    ++m_redraws;
}

// ---- a traffic record in place of the port ---------------------------------

QLayout* GraphWindow::recordBar() {
    auto* bar = new QHBoxLayout;
    m_openRecord = new QPushButton(tr("Открыть запись…"), this);
    m_openRecord->setObjectName(QStringLiteral("GraphOpenRecord"));
    m_openRecord->setToolTip(tr("Показать графики записи обмена (--capture) вместо порта: "
                                "последний час записи"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("GraphLoadProgress"));
    // The loader reports a share from 0 to 1, which the handler below multiplies by 1000: 0.25
    // becomes 250.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(160);
    m_progress->setVisible(false);
    m_cancelLoad = new QPushButton(tr("Отменить"), this);
    m_cancelLoad->setObjectName(QStringLiteral("GraphLoadCancel"));
    m_cancelLoad->setToolTip(tr("Прекратить чтение записи"));
    m_cancelLoad->setVisible(false);
    m_recordInfo = new QLabel(this);
    m_recordInfo->setObjectName(QStringLiteral("GraphRecordInfo"));
    m_recordInfo->setWordWrap(true);
    m_live = new QPushButton(tr("К порту"), this);
    m_live->setObjectName(QStringLiteral("GraphLive"));
    m_live->setToolTip(tr("Снова показывать то, что приходит из порта"));
    m_live->setVisible(false);
    bar->addWidget(m_openRecord);
    bar->addWidget(m_progress);
    bar->addWidget(m_cancelLoad);
    bar->addWidget(m_recordInfo, 1);
    bar->addWidget(m_live);
    connect(m_openRecord, &QPushButton::clicked, this, &GraphWindow::chooseRecord);
    connect(m_cancelLoad, &QPushButton::clicked, this, &GraphWindow::cancelLoading);
    connect(m_live, &QPushButton::clicked, this, &GraphWindow::showLive);
    connect(&m_loader, &RecordLoader::progressed, this,
            [this](double share) { m_progress->setValue(int(share * 1000)); });
    connect(&m_loader, &RecordLoader::loaded, this, &GraphWindow::recordLoaded);
    return bar;
}

void GraphWindow::chooseRecord() {
    Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
    if (const auto path = boxes.openFile(this, tr("Записи обмена (*.txt *.log);;Все файлы (*)")))
        openRecord(*path);
}

// Returns once reading has started; the outcome arrives in recordLoaded, and until then the
// current graph stays. If the start fails, a box tells why and neither the bar nor the stored name
// changes. The open button is disabled meanwhile, so it cannot start a second reading.
bool GraphWindow::openRecord(const QString& path, const RecordPart& part) {
    QString error;
    if (!m_loader.start(path, part, error)) {
        Dialogs& boxes = m_dialogs ? *m_dialogs : defaultDialogs();
        boxes.error(this, tr("Не удалось открыть запись «%1»: %2").arg(path, error));
        return false;
    }
    m_recordName = QFileInfo(path).fileName();
    m_progress->setValue(0);
    m_progress->setVisible(true);
    m_cancelLoad->setVisible(true);
    m_openRecord->setEnabled(false);
    m_recordInfo->setText(tr("Чтение записи %1…").arg(m_recordName));
    return true;
}

// Only asks the loader to stop; the bar's controls are put back in recordLoaded.
void GraphWindow::cancelLoading() {
    m_loader.cancel();
}

void GraphWindow::recordLoaded(const std::shared_ptr<RecordGraph>& graph) {
    m_progress->setVisible(false);
    m_cancelLoad->setVisible(false);
    m_openRecord->setEnabled(true);
    // m_record is left alone here, so a cancelled reading keeps whatever was shown before, live
    // data or an earlier record.
    if (graph->cancelled) {
        m_recordInfo->setText(tr("Чтение записи %1 отменено").arg(m_recordName));
        Q_EMIT recordRead();
        return;
    }
    // From here on shownNow gives the record's end, and tick leaves the picture standing. It must
    // be set before showClock, as updateClock does nothing without a record.
    m_record = graph;
    // Shows times in the record's own UTC offset, not this machine's: an offset of 180 minutes
    // becomes 10800 seconds.
    const auto clock = [&](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, graph->offsetMinutes * 60)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const std::int64_t span = graph->lastMs - graph->firstMs;
    QString info = graph->plotted == 0 && graph->firstMs == 0
                       ? tr("Запись %1: отчётов нет").arg(m_recordName)
                       : tr("Запись %1: %2 — %3, отчётов: %4")
                             .arg(m_recordName, clock(graph->firstMs), clock(graph->lastMs))
                             .arg(graph->plotted);
    if (span > TimeSeries::kSpan.count())
        info += tr("; показан последний час");
    if (graph->malformed > 0)
        info += tr("; непонятных строк: %1 (первая — строка %2), пропущены")
                    .arg(graph->malformed)
                    .arg(graph->firstMalformed);
    if (!graph->readError.empty())
        info += tr("; чтение прервано: %1").arg(QString::fromLocal8Bit(graph->readError));
    m_recordInfo->setText(info);
    m_live->setVisible(true);
    // The shortest window that takes the whole record in.
    int index = int(std::size(kWindows)) - 1;
    for (int i = 0; i < int(std::size(kWindows)); ++i)
        if (span <= std::chrono::milliseconds(std::chrono::minutes(kWindows[i])).count()) {
            index = i;
            break;
        }
    showClock(true);
    // The box signals only a real change of index. When the right window is already selected,
    // setWindowMinutes has to be called directly, or the new record would not be drawn.
    if (m_window->currentIndex() != index)
        m_window->setCurrentIndex(index); // redraws
    else
        setWindowMinutes(m_windowMinutes);
    Q_EMIT recordRead();
}

void GraphWindow::showLive() {
    // A reading still under way is stopped as well, so that it does not replace the live view
    // later.
    m_loader.cancel();
    m_record.reset();
    m_live->setVisible(false);
    m_recordInfo->clear();
    showClock(false);
    // m_drawnAt still holds a time since the epoch, far ahead of the live clock. Without this,
    // tick would find a negative age and take the record's picture for a fresh one.
    m_drawn = false;
    if (isVisible())
        redraw();
}

// A record's minutes count back from its end, which does not move, while live minutes count back
// from the running clock.
GraphData::Millis GraphWindow::shownNow() const {
    return m_record ? GraphData::Millis(m_record->lastMs) : m_data.now();
}

// Makes the clock axes when a record is first shown and afterwards only shows or hides them, so
// the range connection is made once per plot. The minutes axis loses its labels and title but
// stays in the chart, because the series are attached to it.
void GraphWindow::showClock(bool shown) {
    for (std::size_t i = 0; i < m_clock.size(); ++i) {
        Plot& p = m_plots[i];
        if (!m_clock[i] && shown) {
            // Beside the minutes, not instead of them: the traces stay on the
            // minutes axis, which zooms and pans; the clock follows its range.
            m_clock[i] = new QCategoryAxis;
            m_clock[i]->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
            m_clock[i]->setReverse(true);
            m_clock[i]->setTitleText(tr("Время записи"));
            p.chart->addAxis(m_clock[i], Qt::AlignBottom);
            connect(p.time, &QValueAxis::rangeChanged, this, [this, i] { updateClock(i); });
        }
        if (!m_clock[i])
            continue;
        m_clock[i]->setVisible(shown);
        p.time->setLabelsVisible(!shown);
        p.time->setTitleVisible(!shown);
        updateClock(i);
    }
}

// Rebuilds the clock labels for the time axis's present range, after every zoom, pan or change of
// window.
void GraphWindow::updateClock(std::size_t index) {
    QCategoryAxis* clock = m_clock[index];
    if (!clock || !m_record)
        return;
    const QValueAxis* time = m_plots[index].time;
    const double from = time->min();
    const double to = time->max();
    // The old labels go first: a category axis takes new categories only in rising order after
    // those it has.
    for (const QString& label : clock->categoriesLabels())
        clock->remove(label);
    clock->setRange(from, to);
    clock->setStartValue(from);
    // A label at each of the minutes axis's ticks: the clock time that many
    // minutes before the record's end.
    const int ticks = std::max(2, time->tickCount());
    const double step = (to - from) / (ticks - 1);
    // Below one second between labels, whole seconds would give neighbours the same text.
    const bool millis = step * 60 < 1;
    const QString format = millis ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss");
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(m_record->lastMs, Qt::OffsetFromUTC,
                                                         m_record->offsetMinutes * 60);
    for (int k = 0; k < ticks; ++k) {
        const double minutes = from + step * k;
        // Minutes are rounded to whole milliseconds: 1.5 takes 90000 ms off, so a record ending at
        // 12:00:00 gets 11:58:30 there.
        const QString label = end.addMSecs(-qint64(std::llround(minutes * 60000))).toString(format);
        // The axis identifies a category by its label, so a text already present is passed over.
        if (!clock->categoriesLabels().contains(label))
            clock->append(label, minutes);
    }
}

// Empty both before the first record and after the return to the port, when the axis exists but is
// hidden.
QStringList GraphWindow::clockLabels(GraphTab tab) const {
    QCategoryAxis* clock = m_clock[tabIndex(tab)];
    return clock && clock->isVisible() ? clock->categoriesLabels() : QStringList();
}
