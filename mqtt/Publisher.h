#pragma once
// Publishes one console to an MQTT broker (topics in Topics.h). It subscribes
// to nothing and takes no commands.
// Road of the report lines: the window hands over each chunk it took in from
// the port or the client link (reports::Chunk) -> reportsTaken -> the lines
// made into one buffer of messages (FrameMessages: the chunk's lines in one
// message of the reports topic, or, with reportLines, a message a line on the
// report topic) -> the network thread straight away, all of them under one
// lock of BrokerConnection's, or the bounded queue of lines, in their order,
// while there is no connection (or the network thread is behind) -> broker.
// A message a frame rather than a line: libmosquitto costs an allocation, a
// queue entry and two system calls a message. What the chunk left each quantity showing ->
// RetainedState -> its state topic, at most 10 times a second. The heaters' set-points come from
// the window's presses, into the state message.
// Every new connection republishes status, all state and the port before the
// queued lines, so no subscriber keeps a stale value after an outage.
// Events (events/Events.h) go to the event topic as they come, not retained;
// those of an outage, at most kHeldEvents, follow the state when it is over.
#include "events/Events.h"
#include "mqtt/BrokerConnection.h"
#include "mqtt/LineQueue.h"
#include "mqtt/MqttOptions.h"
#include "mqtt/RetainedState.h"
#include "mqtt/Topics.h"
#include "protocol/Commands.h"
#include "protocol/ReportChunk.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace mqtt {

class Publisher : public QObject {
    Q_OBJECT
public:
    // Starts connecting at once; the password is wiped from `settings` here.
    explicit Publisher(Settings settings, QObject* parent = nullptr);
    // A clean goodbye: "offline" and a disconnect, bounded in time.
    ~Publisher() override;

    // The report lines of one chunk as the window took them in, and what the
    // quantities they set show now.
    void reportsTaken(const reports::Chunk& chunk);
    // What a quantity's read-out or indicator shows, without a report line.
    void setShown(size_t quantity, const QString& shown);
    void setPort(bool open, const QString& name, int baud);
    // The values are live: the port is open and, with a bound on silence,
    // reports arrive. The link topic says so.
    void setLink(bool live);
    // One message on the event topic, now or once connected.
    void publishEvent(const events::Event& event);
    // The newest events an outage holds for the next connection.
    static constexpr size_t kHeldEvents = 100;
    // A press of the window's command buttons: a heater press sets the
    // heaters' set-points in the state message.
    void pressed(const commands::Press& press);

    bool connected() const { return m_connected; }
    // The broker's state, queued and dropped lines: the operator's tooltip.
    const QString& status() const { return m_status; }
    size_t queued() const { return m_queue.size(); }
    std::int64_t dropped() const { return m_queue.dropped() + m_connection->refused(); }
    int attempts() const { return m_connection->attempts(); }
    const Settings& settings() const { return m_settings; }

Q_SIGNALS:
    // The connection's state changed, or lines began to be dropped: one line.
    void stateChanged(const QString& line);
    // status() changed; for counts alone at most once a second.
    void statusChanged(const QString& status);

private:
    using Clock = RetainedState::Clock;

    static constexpr size_t kJsonTopic = kStateTopicCount; // after the state topics

    void publishReports(const reports::Chunk& chunk);
    // The chunk's first lines handed to the network thread, as many as it
    // has room for; how many.
    size_t publishLines(const reports::Chunk& chunk);
    size_t publishFrames(const reports::Chunk& chunk);
    // m_spans of `payloads` to the network thread; false: the connection is ending.
    bool handOver(const QByteArray& topic, const QByteArray& payloads);
    // Messages the network thread takes before its backlog is full.
    std::int64_t room() const;
    void jsonChanged();
    void refreshJson();
    void drain();
    void publishState(size_t topic, Clock::time_point now);
    void publishDueState();
    void armStateTimer();
    void brokerConnected();
    void connectLive();
    void brokerDisconnected(const Failure& failure, const std::vector<QByteArray>& unsent);
    QString failureText(const Failure& failure) const;
    void setHeadline(const QString& headline);
    void countsChanged();
    void refreshStatus();

    Settings m_settings;
    QByteArray m_statusTopic;
    QByteArray m_linkTopic;
    QByteArray m_reportTopic;  // a message a line
    QByteArray m_reportsTopic; // a message a frame
    QByteArray m_portTopic;
    QByteArray m_droppedTopic;
    QByteArray m_eventTopic;
    std::deque<QByteArray> m_heldEvents;
    std::vector<QByteArray> m_stateTopics;
    RetainedState m_state;
    QByteArray m_port;
    StateValues m_values;            // what the state message tells; its shown values when made
    JsonObject m_stateMembers;       // the state message but its time, as last made
    bool m_jsonDirty = true;         // the JSON state is older than a value it holds
    std::int64_t m_droppedSent = -1; // what the dropped topic holds from us
    LineQueue m_queue;
    // A chunk's payloads one after the other, and where each lies; kept, so
    // that a chunk costs one allocation, not one a line.
    QByteArray m_payloads;
    std::vector<BrokerConnection::Span> m_spans;
    FrameMessages m_frames;           // the same for the reports topic
    std::int64_t m_droppedBefore = 0; // dropped() when the last connection began
    bool m_connected = false;
    bool m_linkUp = false;        // between the link's connected and disconnected notices
    bool m_live = false;          // what the link topic says
    bool m_liveConnected = false; // the link topic's own connection is up
    bool m_dropping = false;      // said that lines are being dropped
    QString m_headline;
    QString m_status;
    QTimer m_stateTimer;  // waiting state changes
    QTimer m_statusTimer; // counts in the status, once a second
    // The link topic's own connection, for its will: a connection has one, and
    // the status topic has the other's. Its failures are the other's too.
    std::unique_ptr<BrokerConnection> m_liveConnection;
    std::optional<Settings> m_liveSettings;         // until it is made: the password with it
    std::unique_ptr<BrokerConnection> m_connection; // last: its thread ends before the rest goes
};

} // namespace mqtt
