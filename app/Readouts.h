#pragma once
// The read-outs and end-stop indicators as the operator sees them, by
// quantity (a row of quantities::kQuantities): what the next frame draws,
// when each value was last reported, and whether it is live.
// Report road: TForm1::ExecCmd -> take(quantity, reading, source) -> once a
// frame drawFrame() -> the controls. A value is live from its first report
// after its source began until that source ends (a close, a loss, a dropped
// link) or, with a bound set, until the controller has been silent that
// long; meanwhile it keeps its text or picture in a muted look, and its
// tooltip says when it was last reported and why it is not live. A value
// never reported since start has that look from the start.
#include "protocol/Quantities.h"
#include "protocol/Reports.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QTimer>
#include <array>
#include <bitset>
#include <chrono>
#include <optional>

class Readout;
class SpeedButton;

class Readouts : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // Where report lines come from.
    enum class Source { Port, Uplink };
    static constexpr std::size_t kSources = 2;
    // Why a value is not live.
    enum class Why { NeverReported, PortClosed, PortLost, LinkDropped, Silent };

    explicit Readouts(QObject* parent = nullptr);

    // The control of a quantity: a read-out, or an end-stop indicator with
    // the button whose picture is its normal state. Each starts muted.
    void showIn(std::size_t quantity, Readout* readout);
    void showIn(std::size_t quantity, SpeedButton* indicator, const SpeedButton* normalPicture);
    Readout* readout(std::size_t quantity) const { return m_readouts.at(quantity); }
    SpeedButton* indicator(std::size_t quantity) const { return m_indicators.at(quantity); }

    // A report line of `source`, whose bytes came at `since`, gave the
    // quantity its value: shown from the next frame on, live if its source is.
    void take(const reports::Reading& reading, Source source, Clock::time_point since);
    // A report line of any kind came from `source` at `since`: the
    // controller is not silent.
    void lineCame(Source source, Clock::time_point since);
    // A source began (the port opened, the link connected), or ended: its
    // values are shown as they stand, muted at once.
    void sourceBegan(Source source);
    void sourceEnded(Source source, Why why);
    // With a bound, the port's values are muted when no report line has come
    // for that long while the port is open; zero for none (the default).
    void setStaleAfter(std::chrono::milliseconds bound);
    std::chrono::milliseconds staleAfter() const { return m_staleAfter; }
    bool silent() const { return m_silent; }
    bool sourceUp(Source source) const { return m_sourceUp.at(std::size_t(source)); }

    // Draws what the lines since the last frame left pending, now, or when
    // the frame is due.
    void drawFrame();
    void drawFrameIfDue();
    bool framePending() const { return m_frame.isActive(); }

    bool live(std::size_t quantity) const { return m_values.at(quantity).live; }
    // What the control's tooltip says of its value, below what it shows.
    QString ageText(std::size_t quantity) const;

Q_SIGNALS:
    // A frame has been drawn (the window draws its receive view with it).
    void frameDrawn();
    // Values that were live are no longer: the graph leaves a gap.
    void interrupted();
    // The port's controller has been silent past the bound since `since`
    // (wall clock), or a report has come again.
    void silenceChanged(bool silent, const QDateTime& since);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Value {
        bool live = false;
        bool shownLive = true; // the look the control has now; set at start-up
        Source source = Source::Port;
        std::optional<Clock::time_point> reported;
        Why why = Why::NeverReported;
        Clock::time_point whyAt{};
    };
    // An end-stop's last report of the frame, and whether a release came
    // before it: the picture is worked out once, when the frame is drawn.
    struct PendingStop {
        bool tripped = false;
        bool released = false;
    };

    void mute(std::size_t quantity, Why why, Clock::time_point at);
    void showLook(std::size_t quantity);
    void showToolTip(std::size_t quantity);
    void checkSilence();
    const QImage& trippedPicture(const QImage& picture);
    const QImage& mutedPicture(const QImage& picture);

    std::array<Readout*, quantities::kCount> m_readouts{};
    std::array<SpeedButton*, quantities::kCount> m_indicators{};
    std::array<const SpeedButton*, quantities::kCount> m_normalPictures{};
    // The indicator's picture as it would be live; the muted one is made from it.
    std::array<QImage, quantities::kCount> m_livePictures{};
    std::array<QPalette, quantities::kCount> m_livePalettes{};
    std::array<QString, quantities::kCount> m_baseToolTips{};
    std::array<Value, quantities::kCount> m_values{};
    std::array<bool, kSources> m_sourceUp{};

    // What the next frame draws: the newest text per read-out and state per
    // indicator, where `pending` says so. Lines come faster than the display
    // shows them, so only the last value of a burst is laid out and painted.
    // Kept by quantity, not in a table of what came: a line costs a store.
    std::array<QString, quantities::kCount> m_pendingTexts{};
    std::array<PendingStop, quantities::kCount> m_pendingStops{};
    std::bitset<quantities::kCount> m_pending;
    // Pictures made from others, by the cacheKey of the picture they were
    // made from: an end-stop may turn every frame.
    QHash<qint64, QImage> m_trippedPictures;
    QHash<qint64, QImage> m_mutedPictures;
    QTimer m_frame;
    // When the bytes of the frame's first change came: a frame is drawn
    // within its bound of them, however long the reader gathered.
    Clock::time_point m_frameSince{};

    std::chrono::milliseconds m_staleAfter{0};
    QTimer m_silence;
    Clock::time_point m_lastLine{};
    bool m_silent = false;
};
