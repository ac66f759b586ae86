#pragma once
// The serial link to the controller: the port, its reader and writer threads
// and the queue of command lines, from the open to the bounded close.
// Receive road: port -> ReadThread (one chunk a pass) -> hand-over ->
// received(), for the chunks of the current opening only.
// Transmit road: send() -> WriteThread queue -> write and drain -> hand-over
// -> written(ok).
// Close: the reader stops, the writer takes no further line, and a Closing
// ends the opening off the UI thread; once the device is closed, status()
// says what did not go out, and the next open says it again when the
// controller still holds part of a line.
// No widgets: what the operator reads comes as texts (PortStatus.h).
#include "serial/Closing.h"
#include "serial/SerialPort.h"
#include "serial/SerialThreads.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace serial {

// The open step that failed, in the order they run.
enum class Open { Opened, NoDevice, NoSettings, LineNotSet, TimeoutsNotSet };
// What the port panel says about a failed step; empty for none.
QString openFailure(Open step);

class Link : public QObject {
    Q_OBJECT
public:
    // Bytes of a command line, its LF included.
    static constexpr int kLineMax = 255;
    // Lines that wait this long behind the line in flight are counted.
    static constexpr std::chrono::seconds kQueueShownAfter{1};
    static constexpr std::chrono::milliseconds kQueueWatchPeriod{250};

    explicit Link(QObject* parent = nullptr);
    // Ends an opening still under way, within the close's bound.
    ~Link() override;

    // Opens the named port at `baud` and starts the workers. An earlier
    // opening still closing lets go of the device first.
    Open open(const QString& name, int baud);
    // Why the last open failed, whole, with what to do; empty after a good one.
    QString refusal() const { return refusalText(m_refused); }
    const Refused& refused() const { return m_refused; }
    // What the port panel says of the current opening: that it is open, and
    // what an earlier close left unsaid.
    const QString& openedText() const { return m_openedText; }
    // Ends the opening; `cause` comes first in what is said about it.
    void close(const QString& cause = QString());
    bool isOpen() const { return m_port != nullptr; }
    // The port of the current opening; while closed, one that was never opened.
    const Port& port() const { return m_port ? *m_port : m_noPort; }

    void setDtr(bool on);
    void setRts(bool on);
    // Queues one line; nothing happens while closed.
    void send(const QByteArray& line);
    // The start of a line that a close of this port cut, which the
    // controller still holds: the next line sent would be glued to it. Kept
    // from opening to opening of the port until the operator lets a line
    // follow it (releaseFragment).
    const std::optional<QByteArray>& heldFragment() const { return m_held; }
    void releaseFragment() { m_held.reset(); }
    // Whether someone needs each report within 10 ms (ReadThread::setPrompt);
    // kept for every opening. Today's bound until told otherwise.
    void setPrompt(bool prompt);
    bool prompt() const { return m_prompt; }
    // Lines not yet out, the one in flight included.
    std::size_t pending() const;

    // Given to every port opened from now on (tests only).
    void setPortObserver(PortObserver* observer) { m_observer = observer; }

Q_SIGNALS:
    // Bytes read from the controller, in order; none of them came before `since`.
    void received(std::string_view bytes, std::chrono::steady_clock::time_point since);
    // A line has left the device whole (ok), or failed.
    void written(bool ok);
    // The device went away under an open port.
    void lost();
    // A text for the port panel that the link has to say by itself.
    void status(const QString& text);
    // A warning the port panel cannot show whole (a cut line, lines not
    // sent, lines that wait), said whole for the receive view: when it
    // happens, and a cut line again at the next open of that port.
    void warning(const QString& text);
    // What a close left undone, once a close, when the device is closed (or
    // the next open cut the close short): the start of a cut line that the
    // controller got, `received` of `line` (without its LF); and how many
    // queued lines went out not at all.
    void cutAtClose(const QString& received, const QString& line);
    void unsentAtClose(std::size_t lines);

private:
    void closingDone(unsigned opening);
    void finishClosing();
    void takeReport(const WriteThread::Report& report);
    void watchQueue();
    // Keeps what a close reports of a cut line, for the next open of the port.
    void keepCut(const WriteThread::Report& report);
    void tellLeft(const WriteThread::Report& report);

    PortObserver* m_observer = nullptr;
    // Each successful open has its own number, carried by everything its
    // workers hand over, so nothing of an earlier opening reaches a later one.
    unsigned m_opening = 0;
    bool m_prompt = true;
    QString m_name;
    QString m_openedText;
    Refused m_refused;
    // The port outlives its threads: they are declared after it, so they end first.
    std::unique_ptr<Port> m_port;
    Port m_noPort;
    std::unique_ptr<ReadThread> RxThread;
    std::unique_ptr<WriteThread> TxThread;
    // The previous opening while it ends off the UI thread, and what will be
    // said about it.
    std::unique_ptr<Closing> m_closing;
    QString m_closingCause;
    std::size_t m_closingNotTaken = 0; // bytes the reader's end threw away
    std::size_t m_notTakenUntold = 0;  // the same, of a close cut short by an open
    QString m_closingName;
    // The port whose controller holds the start of a cut line, until it is
    // next opened; and lines of a close cut short by an open, not yet told.
    QString m_cutPort;
    QString m_cutWarning;
    QByteArray m_cutFragment;
    // The current opening's: what the controller holds, and its warning.
    std::optional<QByteArray> m_held;
    QString m_heldWarning;
    std::size_t m_unsentUntold = 0;
    QTimer m_queueWatch;
    bool m_queueTold = false; // the lines waiting now have had their warning
};

} // namespace serial
