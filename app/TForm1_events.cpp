// The window's side of the events (events::Watch): the report road gives
// each reading (ExecCmd), the read-outs a silence, the port its loss and its
// close, the link what a close left undone, the panel the heaters' set-points; each event said is a
// red line in the receive view and the newest in the status bar (its tooltip
// lists the last ten), never a box, and goes on to eventRaised (the desktop,
// the broker). A condition held for its quiet is said when the timer comes.
#include "app/Palette.h"
#include "app/TForm1.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QLabel>

namespace {

// The status bar's room after its panels, which the jog keys' note shares:
// the newer of the two is on top.
constexpr int kNoteLeft = 590;

} // namespace

void TForm1::setupEvents() {
    m_eventNote = new QLabel(StatusBar1);
    m_eventNote->setObjectName(QStringLiteral("EventNote"));
    m_eventNote->setGeometry(kNoteLeft, 0, StatusBar1->width() - kNoteLeft, StatusBar::kHeight);
    m_eventNote->setIndent(StatusBar::kIndent);
    m_eventNote->setAutoFillBackground(true);
    QPalette look = m_eventNote->palette();
    look.setColor(QPalette::WindowText, QColor(palette::kEvent));
    m_eventNote->setPalette(look);
    m_eventNote->hide();

    m_events.setOnHeld([this] { armEventsDue(); });
    m_eventsDue.setSingleShot(true);
    connect(&m_eventsDue, &QTimer::timeout, this, [this] {
        m_events.due(events::Watch::Clock::now());
        armEventsDue();
    });
    connect(this, &TForm1::controllerSilent, this, [this](bool silent) {
        m_events.silence(silent, m_shown.staleAfter(), events::Watch::Clock::now());
    });
    connect(&m_link, &serial::Link::cutAtClose, this,
            [this](const QString& received, const QString& line) {
                m_events.commandCut(received, line, events::Watch::Clock::now());
            });
    connect(&m_link, &serial::Link::unsentAtClose, this, [this](std::size_t lines) {
        m_events.linesUnsent(lines, events::Watch::Clock::now());
    });
    // The set-points as the graph took them from the press.
    connect(this, &TForm1::commandPressed, this, [this](const commands::Press& press) {
        if (press.refused() || press.to != commands::Destination::Controller || !press.row ||
            !press.row->heaterSetPoints)
            return;
        for (std::size_t h = 0; h < quantities::kHeaters && press.row->edits[h]; ++h)
            m_events.setPoint(h, m_graphs.setPoint(h));
    });
}

void TForm1::setHeaterLimit(std::optional<double> celsius) {
    m_events.setHeaterLimit(celsius);
}

void TForm1::sayEvent(const events::Event& event) {
    // What a close left undone is in the view already, whole, as the link's
    // warning: one red line for it, not two.
    if (event.kind != events::Kind::CommandCut && event.kind != events::Kind::LinesUnsent) {
        RichEdit1->setColor(palette::kEvent);
        RichEdit1->addLine(event.text);
    }
    m_recentEvents.add(event);
    const QString shown = m_eventNote->fontMetrics().elidedText(
        event.text, Qt::ElideRight, m_eventNote->contentsRect().width() - 2 * StatusBar::kIndent);
    m_eventNote->setText(shown);
    m_eventNote->setToolTip(m_recentEvents.text());
    m_eventNote->show();
    m_eventNote->raise();
    Q_EMIT eventRaised(event);
}

void TForm1::armEventsDue() {
    const auto next = m_events.nextDue();
    if (!next) {
        m_eventsDue.stop();
        return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*next - events::Watch::Clock::now());
    m_eventsDue.start(std::max(wait, std::chrono::milliseconds(0)));
}
