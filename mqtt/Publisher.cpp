/*
 * Feeds report lines, shown values, the port and events to the broker, and repeats what it must
 * after an outage. Report lines go straight to the connection while nothing older waits, otherwise
 * into m_queue, which drain() empties as room appears. Values pass through m_state, where one
 * timer serves the text topics and the JSON message alike. brokerConnected() sets m_connected and
 * republishes the state; brokerDisconnected() or a refused hand-over clears it, and the data then
 * stays here. The second connection, for the link topic, is made only after the first is up.
 */
#include "mqtt/Publisher.h"

#include "mqtt/Discovery.h"
#include "mqtt/Topics.h"

#include <algorithm>

namespace mqtt {

namespace {

// QoS 0 throughout: the console then never has a message in flight, and the
// library reads one packet of the broker's at a time, which Inbound.h relies
// on. The will stays QoS 1, kept by the broker.
constexpr int kStatusQos = 0;
constexpr int kDataQos = 0;
constexpr std::chrono::seconds kStatusRefresh{1};

// The cases are the CONNACK return codes of MQTT 3.1.1. A free function has no tr() of its own, so
// Publisher's translation context is borrowed.
QString connackText(const Failure& f) {
    switch (f.connack) {
    case 1:
        return Publisher::tr("версия протокола не поддерживается");
    case 2:
        return Publisher::tr("идентификатор клиента отклонён");
    case 3:
        return Publisher::tr("брокер недоступен");
    case 4:
        return Publisher::tr("неверное имя или пароль");
    case 5:
        return Publisher::tr("нет права входа, проверьте имя и пароль");
    default:
        return f.detail;
    }
}

} // namespace

// m_settings is declared first, so the topics can be built from it after the move. The extra entry
// in m_state is kJsonTopic, the JSON message.
Publisher::Publisher(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_statusTopic(m_settings.topic(kStatusLeaf)), m_linkTopic(m_settings.topic(kLinkLeaf)),
      m_reportTopic(m_settings.topic(kReportLeaf)), m_reportsTopic(m_settings.topic(kReportsLeaf)),
      m_portTopic(m_settings.topic(kPortLeaf)), m_droppedTopic(m_settings.topic(kDroppedLeaf)),
      m_eventTopic(m_settings.topic(kEventLeaf)), m_state(kStateTopicCount + 1, kInitialState),
      m_port(portPayload(false, QString(), 0)) {
    // publishState() finds a topic by its index in m_state, so the order must stay: quantities
    // first, the JSON message last.
    for (const quantities::Quantity& q : quantities::kQuantities)
        m_stateTopics.push_back(m_settings.topic(q.leaf));
    m_stateTopics.push_back(m_settings.topic(kStateLeaf));
    refreshJson();
    m_stateTimer.setSingleShot(true);
    connect(&m_stateTimer, &QTimer::timeout, this, &Publisher::publishDueState);
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(kStatusRefresh);
    connect(&m_statusTimer, &QTimer::timeout, this, &Publisher::refreshStatus);

    m_connection = std::make_unique<BrokerConnection>(
        m_settings, m_statusTopic, kOffline,
        BrokerConnection::Handlers{[this] { brokerConnected(); },
                                   [this](const Failure& f, const std::vector<QByteArray>& unsent) {
                                       brokerDisconnected(f, unsent);
                                   },
                                   [this] { drain(); }});
    // Copied before the wipe below, since connectLive() still needs the password later.
    m_liveSettings = m_settings;
    // The library keeps its own copy for reconnecting.
    m_settings.password.fill('\0');
    m_settings.password.clear();
    // Must follow the making of m_connection: setHeadline() reaches refreshStatus(), where
    // dropped() asks the connection for its refused count.
    setHeadline(tr("MQTT: подключение к %1").arg(m_settings.address()));
}

// Once the console's own connection is up: a broker that serves one client
// at a time serves that one first, and its failures are the ones told.
void Publisher::connectLive() {
    // brokerConnected() calls this on every new connection, but only the first call makes
    // anything; after it the settings are gone.
    if (m_liveConnection || !m_liveSettings)
        return;
    m_liveConnection = std::make_unique<BrokerConnection>(
        *m_liveSettings, m_linkTopic, kOffline,
        BrokerConnection::Handlers{
            [this] {
                // setLink() only records m_live while this connection is down, so the present
                // value is published whenever it comes up.
                m_liveConnected = true;
                m_liveConnection->publish(m_linkTopic, m_live ? kOnline : kOffline, kStatusQos,
                                          true);
            },
            [this](const Failure&, const std::vector<QByteArray>&) { m_liveConnected = false; },
            [] {}},
        "cnl");
    m_liveSettings->password.fill('\0');
    m_liveSettings.reset();
}

// The broker discards the will of a client that disconnects cleanly, so both offline messages are
// published by hand before either connection is told to finish.
Publisher::~Publisher() {
    if (m_liveConnected)
        m_liveConnection->publish(m_linkTopic, kOffline, kStatusQos, true);
    if (m_connected)
        m_connection->publish(m_statusTopic, kOffline, kStatusQos, true);
    if (m_liveConnection)
        m_liveConnection->beginFinish();
    m_connection->finish();
    if (m_liveConnection)
        m_liveConnection->finish();
    if (m_liveSettings)
        m_liveSettings->password.fill('\0');
}

void Publisher::setLink(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    if (m_liveConnected)
        m_liveConnection->publish(m_linkTopic, m_live ? kOnline : kOffline, kStatusQos, true);
}

// setShown() marks the JSON message stale even when the text is the same as before, so a repeated
// reading still carries its new report time out.
void Publisher::reportsTaken(const reports::Chunk& chunk) {
    if (chunk.lineCount() > 0)
        publishReports(chunk);
    if (!chunk.changed().empty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc(); // one clock read a chunk
        for (const size_t quantity : chunk.changed())
            m_values.reported[quantity] = now;
    }
    for (const size_t quantity : chunk.changed())
        setShown(quantity, chunk.shown(quantity));
}

void Publisher::publishReports(const reports::Chunk& chunk) {
    // Straight out unless older lines wait: the order is the report's order.
    size_t sent = 0;
    if (m_connected && m_queue.empty())
        sent = m_settings.reportLines ? publishLines(chunk) : publishFrames(chunk);
    if (sent == chunk.lineCount())
        return;
    // A full queue drops its oldest lines, so a count that moved during the pushes means an
    // overflow. m_dropping keeps the notice to one until the next connection.
    const std::int64_t before = m_queue.dropped();
    for (size_t i = sent; i < chunk.lineCount(); ++i)
        m_queue.push(reportPayload(chunk.line(i)));
    if (m_connected)
        m_connection->wantDrain();
    if (m_queue.dropped() != before && !m_dropping) {
        m_dropping = true;
        Q_EMIT stateChanged(tr("MQTT: очередь заполнена (%1 строк), самые старые "
                               "строки отбрасываются")
                                .arg(LineQueue::kCapacity));
    }
    countsChanged();
}

// Never below zero, because the callers cast it to size_t: a backlog 3 over the limit would
// otherwise become a huge count instead of no room.
std::int64_t Publisher::room() const {
    return std::max<std::int64_t>(BrokerConnection::kMaxBacklog - m_connection->backlog(), 0);
}

size_t Publisher::publishLines(const reports::Chunk& chunk) {
    // The buffer of the chunk before, unless its messages still wait for the
    // network thread: then a new one the same size.
    if (m_payloads.isDetached()) {
        m_payloads.resize(0);
    } else {
        const qsizetype size = m_payloads.size();
        m_payloads = QByteArray();
        m_payloads.reserve(size);
    }
    m_spans.clear();
    const size_t now = std::min(chunk.lineCount(), size_t(room()));
    for (size_t i = 0; i < now; ++i) {
        const qsizetype offset = m_payloads.size();
        appendReportPayload(m_payloads, chunk.line(i));
        m_spans.push_back({offset, m_payloads.size() - offset, 1});
    }
    return handOver(m_reportTopic, m_payloads) ? now : 0;
}

// Room is counted in messages, the result in lines, since publishReports() goes on from a line.
// Messages of 10, 10 and 4 lines with room for two return 20.
size_t Publisher::publishFrames(const reports::Chunk& chunk) {
    m_frames.clear();
    for (size_t i = 0; i < chunk.lineCount(); ++i)
        m_frames.addLine(chunk.line(i));
    const size_t now = std::min(m_frames.messages().size(), size_t(room()));
    m_spans.clear();
    size_t lines = 0;
    for (size_t i = 0; i < now; ++i) {
        const FrameMessages::Message& m = m_frames.messages()[i];
        m_spans.push_back({m.offset, m.length, std::int64_t(m.lines)});
        lines += m.lines;
    }
    return handOver(m_reportsTopic, m_frames.bytes()) ? lines : 0;
}

bool Publisher::handOver(const QByteArray& topic, const QByteArray& payloads) {
    // Nothing to send counts as success. With a full backlog the spans are empty, and a failure
    // here would mark a working connection as ended.
    if (m_spans.empty())
        return true;
    if (m_connection->publishReports(topic, payloads, m_spans.data(), m_spans.size(), kDataQos))
        return true;
    m_connected = false; // the connection is ending; its notice is on the way
    return false;
}

void Publisher::drain() {
    if (!m_connected || m_queue.empty())
        return;
    // The backlog is checked once a round, not once a message: kFrameBytes may split a round's
    // lines into several messages, which go in one hand-over.
    while (!m_queue.empty() && m_connection->backlog() < BrokerConnection::kMaxBacklog) {
        // A line a message, or as many as a message of the reports topic holds.
        std::vector<QByteArray> lines;
        const size_t most = m_settings.reportLines ? 1 : kFrameLines;
        m_frames.clear();
        while (!m_queue.empty() && lines.size() < most) {
            lines.push_back(m_queue.pop());
            if (!m_settings.reportLines)
                m_frames.addPayload(
                    std::string_view(lines.back().constData(), size_t(lines.back().size())));
        }
        bool taken = false;
        if (m_settings.reportLines) {
            taken = m_connection->publish(m_reportTopic, lines.front(), kDataQos, false, true);
        } else {
            m_spans.clear();
            for (const FrameMessages::Message& m : m_frames.messages())
                m_spans.push_back({m.offset, m.length, std::int64_t(m.lines)});
            taken = handOver(m_reportsTopic, m_frames.bytes());
        }
        if (!taken) {
            // Last line first, so that the oldest is at the front again: of a, b, c the queue gets
            // c, then b, then a.
            for (auto line = lines.rbegin(); line != lines.rend(); ++line)
                m_queue.putBack(std::move(*line));
            m_connected = false;
            break;
        }
    }
    if (m_connected && !m_queue.empty())
        m_connection->wantDrain();
    countsChanged();
}

void Publisher::setShown(size_t topic, const QString& shown) {
    // Keeps callers off kJsonTopic too, an entry that only refreshJson() may set.
    if (topic >= kStateTopicCount)
        return;
    m_state.set(topic, shown.toUtf8());
    jsonChanged();
    if (!m_connected)
        return; // the next connection republishes everything
    const Clock::time_point now = Clock::now();
    // A topic quiet for a whole interval goes out at once. A sooner change waits for
    // publishDueState(), and a newer value simply replaces the waiting one.
    if (m_state.due(topic, now))
        publishState(topic, now);
    else
        armStateTimer();
}

void Publisher::jsonChanged() {
    // Made again when it may go out, not for every report line.
    m_jsonDirty = true;
    if (m_connected && !m_stateTimer.isActive()) {
        const Clock::time_point now = Clock::now();
        // With the interval already over the delay is 0, so the message is built on a later turn
        // of the event loop, after the whole chunk is in. Rounding up keeps the timer from firing
        // just before the interval ends.
        m_stateTimer.start(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(m_state.intervalOver(kJsonTopic), now) - now));
    }
}

void Publisher::refreshJson() {
    if (!m_jsonDirty)
        return;
    m_jsonDirty = false;
    m_values.shown.clear();
    for (size_t i = 0; i < kStateTopicCount; ++i)
        m_values.shown.push_back(m_state.value(i));
    m_stateMembers = stateMembers(m_values);
    // Stored without the send time, which would make every rebuild differ from the last one sent.
    // publishState() adds it on the way out.
    m_state.set(kJsonTopic, m_stateMembers.members());
}

void Publisher::publishState(size_t topic, Clock::time_point now) {
    m_connection->publish(m_stateTopics[topic],
                          topic == kJsonTopic
                              ? statePayload(m_stateMembers, QDateTime::currentDateTimeUtc())
                              : textPayload(m_state.value(topic)),
                          kDataQos, true);
    m_state.published(topic, now);
}

void Publisher::publishDueState() {
    if (!m_connected)
        return;
    const Clock::time_point now = Clock::now();
    // Changes within one interval cost a single rebuild. The loop below then sends the message
    // only if its members differ from those last sent.
    if (now >= m_state.intervalOver(kJsonTopic))
        refreshJson();
    for (size_t topic = 0; topic < m_state.size(); ++topic) {
        if (m_state.due(topic, now))
            publishState(topic, now);
    }
    // One wake-up serves every waiting topic, at most one an interval: a
    // waiting value goes out at most two intervals after it came.
    std::optional<Clock::time_point> next = m_state.nextDue();
    // m_state cannot see a JSON message that is stale but not rebuilt yet. Without this its last
    // change could wait with no timer running.
    if (m_jsonDirty && (!next || m_state.intervalOver(kJsonTopic) < *next))
        next = m_state.intervalOver(kJsonTopic);
    if (next) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        // Stretched to a full interval: at 100 ms, a topic due in 30 ms goes out after 100,
        // together with others that change meanwhile.
        m_stateTimer.start(std::max<std::chrono::milliseconds>(wait, RetainedState::kMinInterval));
    }
}

void Publisher::armStateTimer() {
    if (m_stateTimer.isActive())
        return;
    if (const auto next = m_state.nextDue()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        m_stateTimer.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void Publisher::setPort(bool open, const QString& name, int baud) {
    m_port = portPayload(open, name, baud);
    m_values.portOpen = open;
    m_values.port = name;
    m_values.baud = baud;
    jsonChanged();
    if (m_connected)
        m_connection->publish(m_portTopic, m_port, kDataQos, true);
}

void Publisher::publishEvent(const events::Event& event) {
    QByteArray payload = eventPayload(event);
    // An event the connection does not accept is held just like one that comes during an outage.
    // Beyond kHeldEvents the oldest goes: the 101st pushes out the 1st.
    if (m_connected && m_connection->publish(m_eventTopic, payload, kDataQos, false))
        return;
    m_heldEvents.push_back(std::move(payload));
    while (m_heldEvents.size() > kHeldEvents)
        m_heldEvents.pop_front();
}

void Publisher::pressed(const commands::Press& press) {
    if (press.refused() || press.to != commands::Destination::Controller || !press.row ||
        !press.row->heaterSetPoints)
        return;
    bool changed = false;
    for (size_t h = 0; h < quantities::kHeaters && press.row->edits[h]; ++h) {
        // A field that is no number leaves the set-point as it was, as the graph does.
        const QByteArray number = jsonNumber(press.fields[h].toUtf8());
        // jsonNumber() makes 60 of "+60" and null of "abc", so a slip in typing keeps the earlier
        // set-point.
        if (number == "null")
            continue;
        m_values.setPoints[h] = number.toDouble();
        changed = true;
    }
    if (changed)
        jsonChanged();
}

void Publisher::brokerConnected() {
    m_connected = true;
    connectLive();
    m_linkUp = true;
    // The entities first, so that Home Assistant knows them when their state comes.
    if (m_settings.discovery != Settings::Discovery::Off) {
        for (const DiscoveryMessage& m :
             discoveryMessages(m_settings, m_settings.discovery == Settings::Discovery::Remove))
            m_connection->publish(m.topic, m.payload, kDataQos, true);
    }
    m_connection->publish(m_statusTopic, kOnline, kStatusQos, true);
    const Clock::time_point now = Clock::now();
    refreshJson();
    // Sends each topic whether due or not. That restarts all the intervals and leaves nothing
    // waiting, which is why the timer can be stopped after it.
    for (size_t topic = 0; topic < m_state.size(); ++topic)
        publishState(topic, now);
    m_stateTimer.stop();
    m_connection->publish(m_portTopic, m_port, kDataQos, true);
    m_droppedSent = dropped();
    m_connection->publish(m_droppedTopic, QByteArray::number(m_droppedSent), kDataQos, true);
    while (!m_heldEvents.empty() &&
           m_connection->publish(m_eventTopic, m_heldEvents.front(), kDataQos, false))
        m_heldEvents.pop_front();

    QString headline = tr("MQTT: подключено к %1").arg(m_settings.address());
    // m_droppedBefore was taken when the outage began: 120 then and 150 now tell of 30 lost lines.
    if (const std::int64_t lost = dropped() - m_droppedBefore; lost > 0)
        headline += tr("; без связи потеряно строк: %1").arg(lost);
    m_dropping = false;
    setHeadline(headline);
    drain();
}

void Publisher::brokerDisconnected(const Failure& failure, const std::vector<QByteArray>& unsent) {
    m_connected = false;
    // Older than everything queued since: back to the front, in their order.
    if (m_settings.reportLines) {
        for (auto line = unsent.rbegin(); line != unsent.rend(); ++line)
            m_queue.putBack(*line);
    } else {
        for (auto message = unsent.rbegin(); message != unsent.rend(); ++message) {
            // The queue holds single lines, so a frame message is taken apart first. Unsent
            // messages of a, b and of c go back as c, b, a, and the queue starts with a, b, c.
            std::vector<QByteArray> lines = frameLines(*message);
            for (auto line = lines.rbegin(); line != lines.rend(); ++line)
                m_queue.putBack(std::move(*line));
        }
    }
    if (!unsent.empty())
        countsChanged();
    m_stateTimer.stop();
    // Asks m_linkUp because handOver() may have cleared m_connected already. Failed attempts that
    // follow find it false and leave the count alone, so the loss covers the whole outage.
    if (m_linkUp)
        m_droppedBefore = dropped();
    m_linkUp = false;
    setHeadline(failureText(failure));
}

QString Publisher::failureText(const Failure& f) const {
    const QString address = m_settings.address();
    QString what;
    switch (f.kind) {
    case Failure::Kind::Unusable:
        return tr("MQTT: клиент не запускается (%1)").arg(f.detail);
    case Failure::Kind::Unreachable:
        what = tr("нет связи с %1 (%2)").arg(address, f.detail);
        break;
    case Failure::Kind::Lookup:
        what = tr("имя %1 не найдено (%2)").arg(m_settings.host, f.detail);
        break;
    case Failure::Kind::Refused:
        what = tr("%1 отклоняет соединение: порт никто не слушает").arg(address);
        break;
    case Failure::Kind::Denied:
        what = tr("%1 отказал во входе: %2").arg(address, connackText(f));
        break;
    case Failure::Kind::Rogue:
        // A positive size means the packet was too big; otherwise it was one the console does not
        // expect.
        what = f.announced > 0
                   ? tr("%1 прислал пакет в %2 байт, больше допустимого; связь разорвана")
                         .arg(address)
                         .arg(f.announced)
                   : tr("%1 прислал пакет, которого консоль не ждёт; связь разорвана").arg(address);
        break;
    case Failure::Kind::Tls:
        what = tr("ошибка TLS с %1 (%2), проверьте --mqtt-cafile").arg(address, f.detail);
        break;
    case Failure::Kind::NoAnswer:
        what = tr("%1 не отвечает").arg(address);
        break;
    case Failure::Kind::Lost:
        what = tr("связь с %1 потеряна (%2)").arg(address, f.detail);
        break;
    }
    return tr("MQTT: %1; повтор через %2 с").arg(what).arg(f.retryIn.count());
}

void Publisher::setHeadline(const QString& headline) {
    if (headline == m_headline)
        return;
    m_headline = headline;
    Q_EMIT stateChanged(m_headline);
    refreshStatus();
}

// A running timer is not started again: under a steady stream of lines each restart would put the
// refresh off, and the status would stand still.
void Publisher::countsChanged() {
    if (!m_statusTimer.isActive())
        m_statusTimer.start();
}

void Publisher::refreshStatus() {
    // Compared with the number last published, so the topic is written only when the count has
    // moved.
    if (m_connected && dropped() != m_droppedSent) {
        m_droppedSent = dropped();
        m_connection->publish(m_droppedTopic, QByteArray::number(m_droppedSent), kDataQos, true);
    }
    QString status = m_headline;
    if (!m_queue.empty())
        status += tr("\nв очереди строк: %1").arg(m_queue.size());
    if (dropped() > 0)
        status += tr("\nпотеряно строк: %1").arg(dropped());
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

} // namespace mqtt
