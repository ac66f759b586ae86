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
    if (quantities::kQuantities[reading->quantity].family == quantities::Family::Text)
        return reading->text;
    return reading->tripped ? QStringLiteral("1") : QStringLiteral("0");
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
    QList<QLineEdit*> readouts;
    for (std::size_t i = 0; i < quantities::kCount; ++i) {
        const layout::ShownRow& shown =
            layout::kShown[layout::shownRow(quantities::kQuantities[i].name)];
        if (!shown.normalPicture) {
            m_readouts[i] = requireControl<QLineEdit>(*this, shown.control);
            readouts << m_readouts[i];
            continue;
        }
        auto* indicator = requireControl<SpeedButton>(*this, shown.control);
        // It paints what lies beneath it itself, so a new picture repaints the
        // button alone and not its group and the form.
        indicator->setBackgroundRole(QPalette::Window);
        indicator->setAutoFillBackground(true);
        m_indicators[i] = indicator;
        m_normalPictures[i] = requireControl<SpeedButton>(*this, shown.normalPicture);
    }
    clipOverlaps(readouts);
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
        it.key()->setGlyph(stop.tripped ? trippedPicture(base) : stop.source->glyph());
    }
    m_pendingTexts.clear();
    m_pendingStops.clear();
    RichEdit1->flush();
}

const QImage& TForm1::trippedPicture(const QImage& picture) {
    // A few pictures per indicator; the bound only guards against a source
    // whose picture keeps changing.
    constexpr qsizetype kKept = 64;
    auto found = m_trippedPictures.find(picture.cacheKey());
    if (found == m_trippedPictures.end()) {
        if (m_trippedPictures.size() >= kKept)
            m_trippedPictures.clear();
        found = m_trippedPictures.insert(picture.cacheKey(), monochrome(picture));
    }
    return *found;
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
    const auto reading = reports::interpret(line);
    if (reading) {
        const std::size_t q = reading->quantity;
        if (m_readouts[q]) {
            m_graphSamples.add(q, reading->text);
            m_pendingTexts.insert(m_readouts[q], reading->text);
        } else {
            PendingStop& stop = m_pendingStops[m_indicators[q]];
            stop.source = m_normalPictures[q];
            stop.tripped = reading->tripped;
            stop.released = stop.released || !reading->tripped;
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
