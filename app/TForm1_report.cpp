// Report road inside the window: LineBuf -> ReplyText -> view (codes, then the
// line) -> read-outs and end-stop indicators -> graph data -> relay watchers.
#include "Controls.h"
#include "Cp1251.h"
#include "Glyphs.h"
#include "LogView.h"
#include "Palette.h"
#include "Reports.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>

namespace {

// What the read-out or indicator that the line set shows now.
QString shownValue(const std::optional<reports::Action>& action) {
    if (!action)
        return {};
    if (action->kind == reports::Action::Kind::SetText)
        return action->text;
    return action->tripped ? QStringLiteral("1") : QStringLiteral("0");
}

// One frame of the display: read-outs follow the newest line at most this
// often (about 30 a second). A chunk that comes once the frame is due draws
// it, so a steady stream costs the window no wake-ups of its own; the timer
// draws it a little later when the lines have stopped. Both count from when
// the bytes came, so a reader that gathered a frame's worth before handing
// them over adds nothing to the 50 ms from the port to a read-out. Both come
// before the receive view's own refresh, so that the frame draws the view too
// and the window repaints once, not twice.
constexpr auto kFrame = std::chrono::milliseconds(33);
constexpr auto kFrameLatest = std::chrono::milliseconds(38);
static_assert(kFrame < kFrameLatest && kFrameLatest < LogView::kRefreshPeriod);

} // namespace

void TForm1::setupReports() {
    for (const auto& key : reports::kTextKeys)
        m_readouts.insert(key.target, requireControl<QLineEdit>(*this, key.target));
    for (const auto& key : reports::kNumberKeys)
        m_readouts.insert(key.target, requireControl<QLineEdit>(*this, key.target));
    for (const auto& key : reports::kEndStops) {
        auto* indicator = requireControl<SpeedButton>(*this, key.indicator);
        // It paints what lies beneath it itself, so a new picture repaints the
        // button alone and not its group and the form.
        indicator->setBackgroundRole(QPalette::Window);
        indicator->setAutoFillBackground(true);
        m_indicators.insert(key.indicator, indicator);
        m_indicators.insert(key.source, requireControl<SpeedButton>(*this, key.source));
    }
    clipOverlaps(m_readouts.values());
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &TForm1::drawFrame);
}

void TForm1::drawFrameIfDue() {
    if (m_frame.isActive() && std::chrono::steady_clock::now() - m_frameSince >= kFrame)
        drawFrame();
}

void TForm1::drawFrame() {
    m_frame.stop();
    for (auto it = m_pendingTexts.cbegin(); it != m_pendingTexts.cend(); ++it) {
        // Controllers repeat unchanged positions; skip the relayout then.
        if (it.key()->text() != it.value())
            it.key()->setText(it.value());
    }
    for (auto it = m_pendingStops.cbegin(); it != m_pendingStops.cend(); ++it) {
        // A trip turns the picture shown monochrome; a release brings back
        // the source's picture. Sources are never report targets: their own
        // glyph is current.
        const PendingStop& stop = it.value();
        const QImage& base = stop.released ? stop.source->glyph() : it.key()->glyph();
        it.key()->setGlyph(stop.tripped ? monochrome(base) : stop.source->glyph());
    }
    m_pendingTexts.clear();
    m_pendingStops.clear();
    RichEdit1->flush();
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
    const auto action = reports::interpret(line);
    if (action) {
        if (action->kind == reports::Action::Kind::SetText) {
            m_graphs.reported(action->target, action->text);
            m_pendingTexts.insert(m_readouts.value(action->target), action->text);
        } else {
            PendingStop& stop = m_pendingStops[m_indicators.value(action->target)];
            stop.source = m_indicators.value(action->source);
            stop.tripped = action->tripped;
            stop.released = stop.released || !action->tripped;
        }
        if (!m_frame.isActive()) {
            const auto now = std::chrono::steady_clock::now();
            m_frameSince = m_linesSince.value_or(now);
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(m_frameSince + kFrameLatest - now);
            m_frame.start(std::max(left, std::chrono::milliseconds(0)));
        }
    }
    if (m_hub.watched())
        m_hub.broadcast(ReplyText);
    Q_EMIT reportInterpreted(ReplyText, action ? QLatin1String(action->target) : QLatin1String(),
                             shownValue(action));
    LineLen = 0;
    ++m_reportLines;
}
