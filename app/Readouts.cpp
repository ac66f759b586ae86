#include "app/Readouts.h"

#include "app/Palette.h"
#include "protocol/Timings.h"
#include "widgets/Glyphs.h"
#include "widgets/Widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Readouts)
};

// A frame (protocol/Timings.h): a chunk that comes once it is due draws it,
// so a steady stream costs the window no wake-ups of its own; the timer draws
// it a little later when the lines have stopped. Both count from when the
// bytes came, so a reader that gathered a frame's worth before handing them
// over adds nothing to the 50 ms from the port to a read-out.
using timing::kFrame;
using timing::kFrameLatest;

std::size_t index(Readouts::Source source) {
    return static_cast<std::size_t>(source);
}

// The wall-clock time of a steady one, to the second, as the operator reads it.
QString clockText(Readouts::Clock::time_point at) {
    const auto ago =
        std::chrono::duration_cast<std::chrono::milliseconds>(Readouts::Clock::now() - at);
    return QDateTime::currentDateTime().addMSecs(-ago.count()).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

Readouts::Readouts(QObject* parent) : QObject(parent) {
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &Readouts::drawFrame);
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &Readouts::checkSilence);
}

void Readouts::showIn(std::size_t quantity, Readout* readout) {
    m_readouts.at(quantity) = readout;
    m_livePalettes[quantity] = readout->palette();
    m_baseToolTips[quantity] = readout->baseToolTip();
    readout->installEventFilter(this);
    showLook(quantity);
}

void Readouts::showIn(std::size_t quantity, SpeedButton* indicator,
                      const SpeedButton* normalPicture) {
    m_indicators.at(quantity) = indicator;
    m_normalPictures[quantity] = normalPicture;
    m_livePictures[quantity] = indicator->glyph();
    m_baseToolTips[quantity] = indicator->toolTip();
    indicator->installEventFilter(this);
    showLook(quantity);
}

void Readouts::take(const reports::Reading& reading, Source source, Clock::time_point since) {
    const std::size_t q = reading.quantity;
    Value& value = m_values[q];
    value.reported = since;
    value.source = source;
    // A line of a source that has ended (read before its close) is shown,
    // but not as live.
    value.live = m_sourceUp[index(source)] && !(source == Source::Port && m_silent);
    if (m_readouts[q]) {
        m_pendingTexts[q] = reading.text;
    } else {
        PendingStop& stop = m_pendingStops[q];
        stop.tripped = reading.tripped;
        stop.released = (m_pending[q] && stop.released) || !reading.tripped;
    }
    m_pending[q] = true;
    if (!m_frame.isActive()) {
        const auto now = Clock::now();
        m_frameSince = std::min(since, now);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_frameSince + kFrameLatest - now);
        m_frame.start(std::max(left, std::chrono::milliseconds(0)));
    }
}

void Readouts::lineCame(Source source, Clock::time_point since) {
    if (source != Source::Port || !m_sourceUp[index(source)])
        return;
    m_lastLine = std::max(m_lastLine, since);
    if (m_staleAfter.count() == 0)
        return;
    if (m_silent) {
        m_silent = false;
        Q_EMIT silenceChanged(false, QDateTime());
    }
    // Rearmed from its end, not a line: a flood costs one wake-up a bound.
    if (!m_silence.isActive())
        m_silence.start(m_staleAfter);
}

void Readouts::sourceBegan(Source source) {
    m_sourceUp[index(source)] = true;
    if (source != Source::Port)
        return;
    m_lastLine = Clock::now();
    m_silent = false;
    if (m_staleAfter.count() > 0)
        m_silence.start(m_staleAfter);
}

void Readouts::sourceEnded(Source source, Why why) {
    if (!m_sourceUp[index(source)])
        return;
    m_sourceUp[index(source)] = false;
    if (source == Source::Port) {
        m_silence.stop();
        if (m_silent) {
            m_silent = false;
            Q_EMIT silenceChanged(false, QDateTime());
        }
    }
    drawFrame(); // what came before the end is shown, then muted
    const auto now = Clock::now();
    bool any = false;
    for (std::size_t q = 0; q < quantities::kCount; ++q) {
        if (m_values[q].live && m_values[q].source == source) {
            mute(q, why, now);
            any = true;
        }
    }
    if (any)
        Q_EMIT interrupted();
}

void Readouts::setStaleAfter(std::chrono::milliseconds bound) {
    m_staleAfter = std::max(bound, std::chrono::milliseconds(0));
    m_silence.stop();
    if (m_staleAfter.count() > 0 && m_sourceUp[index(Source::Port)])
        m_silence.start(m_staleAfter);
}

void Readouts::checkSilence() {
    if (m_staleAfter.count() == 0 || !m_sourceUp[index(Source::Port)] || m_silent)
        return;
    const auto quiet = Clock::now() - m_lastLine;
    if (quiet < m_staleAfter) {
        m_silence.start(std::chrono::ceil<std::chrono::milliseconds>(m_staleAfter - quiet));
        return;
    }
    m_silent = true;
    drawFrame();
    bool any = false;
    for (std::size_t q = 0; q < quantities::kCount; ++q) {
        if (m_values[q].live && m_values[q].source == Source::Port) {
            mute(q, Why::Silent, m_lastLine);
            any = true;
        }
    }
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(quiet);
    Q_EMIT silenceChanged(true, QDateTime::currentDateTime().addMSecs(-ago.count()));
    if (any)
        Q_EMIT interrupted();
}

void Readouts::mute(std::size_t quantity, Why why, Clock::time_point at) {
    Value& value = m_values[quantity];
    value.live = false;
    value.why = why;
    value.whyAt = at;
    showLook(quantity);
}

void Readouts::drawFrameIfDue() {
    if (m_frame.isActive() && Clock::now() - m_frameSince >= kFrame)
        drawFrame();
}

void Readouts::drawFrame() {
    m_frame.stop();
    for (std::size_t q = 0; q < quantities::kCount && m_pending.any(); ++q) {
        if (!m_pending[q])
            continue;
        m_pending[q] = false;
        if (Readout* readout = m_readouts[q]) {
            // Controllers repeat unchanged positions; skip the relayout then.
            if (readout->text() != m_pendingTexts[q])
                readout->setText(m_pendingTexts[q]);
            if (m_values[q].shownLive != m_values[q].live)
                showLook(q);
            continue;
        }
        // A trip turns the picture shown monochrome; a release brings back
        // the source's picture. Sources are never report targets: their own
        // glyph is current.
        const PendingStop& stop = m_pendingStops[q];
        const QImage& source = m_normalPictures[q]->glyph();
        const QImage& base = stop.released ? source : m_livePictures[q];
        m_livePictures[q] = stop.tripped ? trippedPicture(base) : source;
        showLook(q);
    }
    Q_EMIT frameDrawn();
}

void Readouts::showLook(std::size_t quantity) {
    Value& value = m_values[quantity];
    const bool changed = value.shownLive != value.live;
    value.shownLive = value.live;
    if (Readout* readout = m_readouts[quantity]; readout && changed) {
        QPalette look = m_livePalettes[quantity];
        if (!value.live) {
            look.setColor(QPalette::Text, QColor(palette::kMutedText));
            look.setColor(QPalette::Base, QColor(palette::kMutedGround));
        }
        readout->setPalette(look);
    }
    if (SpeedButton* indicator = m_indicators[quantity])
        indicator->setGlyph(value.live ? m_livePictures[quantity]
                                       : mutedPicture(m_livePictures[quantity]));
    if (changed)
        showToolTip(quantity);
}

QString Readouts::ageText(std::size_t quantity) const {
    const Value& value = m_values.at(quantity);
    QString reported;
    if (value.reported)
        reported = Texts::tr("Последний отчёт: %1").arg(clockText(*value.reported));
    if (value.live)
        return reported;
    QString why;
    switch (value.why) {
    case Why::NeverReported:
        why = Texts::tr("нет данных");
        break;
    case Why::PortClosed:
        why = Texts::tr("порт закрыт в %1").arg(clockText(value.whyAt));
        break;
    case Why::PortLost:
        why = Texts::tr("связь потеряна в %1").arg(clockText(value.whyAt));
        break;
    case Why::LinkDropped:
        why = Texts::tr("связь с другим пультом прервана в %1").arg(clockText(value.whyAt));
        break;
    case Why::Silent:
        why = Texts::tr("контроллер молчит с %1").arg(clockText(value.whyAt));
        break;
    }
    const QString notLive = Texts::tr("Не обновляется: %1").arg(why);
    return reported.isEmpty() ? notLive : notLive + QLatin1Char('\n') + reported;
}

void Readouts::showToolTip(std::size_t quantity) {
    const QString text = m_baseToolTips[quantity] + QLatin1Char('\n') + ageText(quantity);
    if (Readout* readout = m_readouts[quantity])
        readout->setBaseToolTip(text);
    else if (SpeedButton* indicator = m_indicators[quantity])
        indicator->setToolTip(text);
}

// A live value's report time changes with every line: its tooltip is worked
// out when it is asked for, not a line.
bool Readouts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        for (std::size_t q = 0; q < quantities::kCount; ++q) {
            if (watched == m_readouts[q] || watched == m_indicators[q])
                showToolTip(q);
        }
    }
    return QObject::eventFilter(watched, event);
}

const QImage& Readouts::trippedPicture(const QImage& picture) {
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

const QImage& Readouts::mutedPicture(const QImage& picture) {
    constexpr qsizetype kKept = 64;
    auto found = m_mutedPictures.find(picture.cacheKey());
    if (found == m_mutedPictures.end()) {
        if (m_mutedPictures.size() >= kKept)
            m_mutedPictures.clear();
        found = m_mutedPictures.insert(picture.cacheKey(), faded(picture, palette::kMutedGround));
    }
    return *found;
}
