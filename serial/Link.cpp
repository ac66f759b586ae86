#include "serial/Link.h"

#include "protocol/Cp1251.h"
#include "serial/PortStatus.h"

#include <utility>

namespace serial {

QString openFailure(Open step) {
    switch (step) {
    case Open::NoSettings:
        return status::noSettings();
    case Open::LineNotSet:
        return status::lineNotSet();
    case Open::TimeoutsNotSet:
        return status::timeoutsNotSet();
    case Open::Opened:
    case Open::NoDevice:
        break;
    }
    return QString();
}

Link::Link(QObject* parent) : QObject(parent) {
    m_queueWatch.setInterval(kQueueWatchPeriod);
    connect(&m_queueWatch, &QTimer::timeout, this, &Link::watchQueue);
}

Link::~Link() = default;

Open Link::open(const QString& name, int baud) {
    finishClosing(); // the previous opening lets go of the device first
    m_port = std::make_unique<Port>();
    m_port->setObserver(m_observer);
    m_refused = Refused{};
    if (!m_port->open(name.toStdString())) {
        m_refused = m_port->refused();
        m_port.reset();
        return Open::NoDevice;
    }
    const auto failed = [this](Open step) {
        m_refused = m_port->refused();
        close();
        return step;
    };
    if (!m_port->readSettings())
        return failed(Open::NoSettings);
    if (!m_port->applyLine(baud))
        return failed(Open::LineNotSet);
    if (!m_port->applyTimeouts())
        return failed(Open::TimeoutsNotSet);
    m_port->purgeInput();
    m_name = name;
    const unsigned opening = ++m_opening;
    RxThread = std::make_unique<ReadThread>(
        *m_port, this, opening,
        ReadThread::Callbacks{
            [this](const ReadThread::Chunk& chunk) {
                // A chunk read before a close is still taken in, but
                // never after the next open, where it would land amid
                // the new opening's bytes.
                if (chunk.opening == m_opening)
                    Q_EMIT received(std::string_view(chunk.data.data(), chunk.len), chunk.since);
            },
            [this, opening] {
                if (opening == m_opening && m_port)
                    Q_EMIT lost();
            }},
        m_prompt);
    TxThread = std::make_unique<WriteThread>(*m_port, this, [this, opening](bool ok) {
        if (opening == m_opening)
            Q_EMIT written(ok);
    });
    // Bytes of a cut line are still with this controller: say so again before
    // anything is sent, since the next line would be glued to them.
    QStringList notes{status::opened()};
    QStringList warnings;
    m_held.reset();
    if (!m_cutPort.isEmpty() && m_cutPort == name) {
        notes << status::lineCut();
        warnings << m_cutWarning;
        if (!m_cutFragment.isEmpty())
            m_held = m_cutFragment;
        m_heldWarning = m_cutWarning;
        m_cutPort.clear();
        m_cutWarning.clear();
        m_cutFragment.clear();
    }
    if (m_unsentUntold > 0) {
        notes << status::unsent(m_unsentUntold);
        warnings << status::unsent(m_unsentUntold);
    }
    m_unsentUntold = 0;
    if (m_notTakenUntold > 0) {
        notes << status::notTakenIn(m_notTakenUntold);
        warnings << status::notTakenIn(m_notTakenUntold);
    }
    m_notTakenUntold = 0;
    m_openedText = status::joined(notes);
    for (const QString& text : warnings)
        Q_EMIT warning(text);
    return Open::Opened;
}

void Link::close(const QString& cause) {
    m_queueWatch.stop();
    m_queueTold = false;
    // The reader ends at once: its wait is woken and its hand-over released;
    // whatever came before the close is taken in now.
    const std::size_t notTaken = RxThread ? RxThread->finish() : 0;
    RxThread.reset();
    if (!TxThread) {
        m_port.reset(); // a failed open: nothing was ever sent
        return;
    }
    // Nothing went out after the fragment: the controller still holds it
    // at the next opening.
    if (m_held) {
        m_cutPort = m_name;
        m_cutFragment = *m_held;
        m_cutWarning = m_heldWarning;
        m_held.reset();
    }
    // The writer takes no further line; the one in flight may still finish,
    // off the UI thread, before the device closes.
    TxThread->close();
    finishClosing(); // never more than one opening ending at a time
    m_closingCause = cause;
    m_closingNotTaken = notTaken;
    m_closingName = m_name;
    m_closing = std::make_unique<Closing>(
        std::move(m_port), std::move(TxThread), [this, opening = m_opening] {
            QMetaObject::invokeMethod(
                this, [this, opening] { closingDone(opening); }, Qt::QueuedConnection);
        });
}

// The previous opening has closed its device: say what did not go out.
void Link::closingDone(unsigned opening) {
    if (!m_closing || opening != m_opening)
        return;
    const WriteThread::Report report = m_closing->wait();
    const std::size_t notTaken = std::exchange(m_closingNotTaken, 0) + m_closing->thrownAway();
    m_closing.reset();
    keepCut(report);
    tellLeft(report);
    QStringList notes;
    if (!m_closingCause.isEmpty())
        notes << m_closingCause;
    if (report.lineCut)
        notes << status::lineCut();
    if (report.unsent > 0)
        notes << status::unsent(report.unsent);
    if (notTaken > 0)
        notes << status::notTakenIn(notTaken);
    if (report.lineCut || report.unsent > 0 || notTaken > 0)
        Q_EMIT status(status::joined(notes));
    if (report.lineCut)
        Q_EMIT warning(m_cutWarning);
    if (report.unsent > 0)
        Q_EMIT warning(status::unsent(report.unsent));
    if (notTaken > 0)
        Q_EMIT warning(status::notTakenIn(notTaken));
}

void Link::keepCut(const WriteThread::Report& report) {
    if (!report.lineCut)
        return;
    m_cutPort = m_closingName;
    m_cutFragment = report.cutLine.left(qsizetype(report.cutWritten));
    QByteArray line = report.cutLine;
    if (line.endsWith('\n'))
        line.chop(1);
    m_cutWarning = status::lineCutWhole(
        report.cutWritten, static_cast<std::size_t>(report.cutLine.size()), cp1251::decode(line));
}

// An open that follows a close at once cuts the close short; what it left
// unsaid is told with the open.
void Link::finishClosing() {
    if (!m_closing)
        return;
    m_closing->hurry();
    const WriteThread::Report report = m_closing->wait();
    m_notTakenUntold += std::exchange(m_closingNotTaken, 0) + m_closing->thrownAway();
    m_closing.reset();
    keepCut(report);
    tellLeft(report);
    m_unsentUntold += report.unsent;
}

void Link::tellLeft(const WriteThread::Report& report) {
    if (report.lineCut) {
        QByteArray line = report.cutLine;
        if (line.endsWith('\n'))
            line.chop(1);
        const QByteArray received = line.left(qsizetype(report.cutWritten));
        Q_EMIT cutAtClose(cp1251::decode(received), cp1251::decode(line));
    }
    if (report.unsent > 0)
        Q_EMIT unsentAtClose(report.unsent);
}

// Runs only while lines wait, so that an idle port costs no wake-up.
void Link::watchQueue() {
    if (!TxThread || TxThread->pending() == 0) {
        m_queueWatch.stop();
        m_queueTold = false;
        return;
    }
    const auto since = TxThread->waitingSince();
    if (!since || WriteThread::Clock::now() - *since < kQueueShownAfter)
        return;
    const QString text = status::queued(TxThread->pending());
    Q_EMIT status(text);
    if (!std::exchange(m_queueTold, true))
        Q_EMIT warning(text);
}

void Link::setDtr(bool on) {
    if (m_port)
        m_port->setDtr(on);
}

void Link::setRts(bool on) {
    if (m_port)
        m_port->setRts(on);
}

void Link::send(const QByteArray& line) {
    if (!TxThread)
        return;
    TxThread->send(line);
    if (!m_queueWatch.isActive())
        m_queueWatch.start();
}

void Link::setPrompt(bool prompt) {
    m_prompt = prompt;
    if (RxThread)
        RxThread->setPrompt(prompt);
}

std::size_t Link::pending() const {
    return TxThread ? TxThread->pending() : 0;
}

} // namespace serial
