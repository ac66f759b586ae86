// Report road inside the window: LineBuf -> ReplyText -> view (codes, then the
// line) -> the quantity's read-out or end-stop indicator -> relay watchers;
// the plotted value, the line and what the quantity shows are gathered for
// the chunk's end, which hands them to the graph data and the broker.
#include "app/Controls.h"
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "protocol/Cp1251.h"
#include "protocol/Quantities.h"
#include "protocol/Reports.h"
#include "widgets/Glyphs.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>

namespace {

// What the read-out or indicator that the line set shows now.
QString shownValue(const std::optional<reports::Reading>& reading) {
    if (!reading)
        return {};
    if (quantities::kQuantities[reading->quantity].family() == quantities::Family::Text)
        return reading->text;
    return reading->tripped ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void TForm1::setupReports() {
    QList<QLineEdit*> readouts;
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        const layout::ShownRow& shown =
            layout::kShown[layout::shownRow(quantities::kQuantities[i].name)];
        if (!shown.normalPicture) {
            auto* readout = requireControl<Readout>(*this, shown.control);
            m_shown.showIn(i, readout);
            readouts << readout;
            continue;
        }
        auto* indicator = requireControl<SpeedButton>(*this, shown.control);
        // It paints what lies beneath it itself, so a new picture repaints the
        // button alone and not its group and the form.
        indicator->setBackgroundRole(QPalette::Window);
        indicator->setAutoFillBackground(true);
        m_shown.showIn(i, indicator, requireControl<SpeedButton>(*this, shown.normalPicture));
    }
    clipOverlaps(readouts);
    connect(&m_shown, &Readouts::frameDrawn, RichEdit1, &LogView::flush);
    connect(&m_shown, &Readouts::interrupted, this, [this] { m_graphs.interrupted(); });
    connect(&m_shown, &Readouts::silenceChanged, this, &TForm1::showSilence);
}

void TForm1::setStaleAfter(std::chrono::milliseconds bound) {
    m_shown.setStaleAfter(bound);
}

void TForm1::showSilence(bool silent, const QDateTime& since) {
    const QString text =
        tr("Контроллер молчит с %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
    if (silent) {
        m_beforeSilence = StatusBar1->panelText(StatusBar::Panel::Port);
        StatusBar1->setPanelText(StatusBar::Panel::Port, text);
    } else if (StatusBar1->panelText(StatusBar::Panel::Port).startsWith(tr("Контроллер молчит"))) {
        StatusBar1->setPanelText(StatusBar::Panel::Port, m_beforeSilence);
    }
    Q_EMIT controllerSilent(silent, since);
    if (m_link.isOpen())
        Q_EMIT portLive(!silent);
}

void TForm1::ExecCmd() {
    const std::string_view line(LineBuf.data(), std::min<size_t>(LineLen, LineBuf.size()));
    // Into the buffer of the line before, which nobody holds by now: no heap
    // traffic a line.
    ReplyText.resize(static_cast<qsizetype>(line.size()));
    std::copy(line.begin(), line.end(), ReplyText.data());
    if (CheckBox3->isChecked()) {
        if (CheckBox4->isChecked()) {
            RichEdit1->setColor(palette::kReportCodes);
            RichEdit1->addLine(reports::codesText(line));
        }
        RichEdit1->setColor(palette::kReportLine);
        RichEdit1->addLine(cp1251::decode(line));
    }
    // The chunk's time, read once for all its lines (value_or would read the
    // clock a line all the same).
    const auto since = m_linesSince ? *m_linesSince : std::chrono::steady_clock::now();
    m_shown.lineCame(m_linesFrom, since);
    // A line begun in an earlier opening of the port holds two sessions'
    // bytes: the view shows it, nothing takes it for a report.
    const auto reading = m_lineFromEarlier ? std::nullopt : reports::interpret(line);
    m_lineFromEarlier = false;
    if (reading) {
        if (m_shown.readout(reading->quantity))
            m_graphSamples.add(reading->quantity, reading->text);
        m_shown.take(*reading, m_linesFrom, since);
    }
    if (reading && events::Watch::watches(reading->quantity))
        m_events.reading(reading->quantity, reading->text, reading->tripped, since);
    if (m_hub.watched())
        m_hub.broadcast(ReplyText);
    m_chunk.addLine(std::string_view(ReplyText.constData(), size_t(ReplyText.size())));
    if (reading)
        m_chunk.setShown(reading->quantity, shownValue(reading));
    LineLen = 0;
    ++m_reportLines;
}

void TForm1::handOverChunk() {
    // One clock read and one add a trace for the chunk: its lines are taken
    // in within the same moment, so each value falls into the second it
    // would one by one.
    if (!m_graphSamples.empty()) {
        m_graphs.reported(m_graphSamples);
        m_graphSamples.clear();
    }
    if (!m_chunk.empty()) {
        Q_EMIT reportsTaken(m_chunk);
        m_chunk.clear();
    }
}
