#pragma once
// The main window: widgets wired to the owners that do the work (serial::Link:
// the port and its threads; relay::Hub: the relay, the uplink to another console, the log)
// and to the catalogues (protocol/). A handler reads widgets, calls an owner,
// writes widgets. Layout and start-up in TForm1.cpp (tables in TForm1Layout.h);
// handlers in TForm1_serial, _report (ExecCmd), _panel, _relay and _graph.cpp.
// Report road: serial::Link::received or the client link's read -> takeChunk
// (one intake for both) -> LineBuf -> ExecCmd -> view; reports::interpret ->
// the quantity's row -> Readouts (its read-out or indicator from the layout's
// kShown, its frame, its age and look); Hub::broadcast; and,
// gathered over the chunk and handed over at its end (handOverChunk), the
// plotted values to GraphData and the lines with the quantities' last values
// to reportsTaken (the broker). Command road: panel ->
// commands::press (text, destination, refusal, bytes) -> deliver -> TxBuf ->
// serial::Link::send and Hub::sendOverUplink, or TForm2::DrawCmd1; and
// GraphData::pressed.
#include "app/Dialogs.h"
#include "app/Readouts.h"
#include "cli/Profile.h"
#include "events/Events.h"
#include "graphdata/GraphData.h"
#include "protocol/Commands.h"
#include "protocol/Quantities.h"
#include "protocol/ReportChunk.h"
#include "relay/Hub.h"
#include "serial/Capture.h"
#include "serial/Link.h"

#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class GraphWindow;
class JogKeyboard;
class LogView;
class SpeedButton;
class StatusBar;
class TForm2;
class UpDown;

class TForm1 : public QWidget {
    Q_OBJECT
    friend class TForm1Probe; // tests only

public:
    static constexpr const char* kCaption = "DAZ-2O/3R/4E Dererero-2016";
    // RTS stays up this long after the last line has left the device.
    static constexpr std::chrono::milliseconds kRtsHold{18};

    explicit TForm1(QWidget* parent = nullptr);
    // The graph window on `tab`, made when first asked for.
    void showGraph(GraphTab tab);
    // The graph window with a traffic record's traces (--graph-record).
    void showGraphRecord(const QString& path);
    ~TForm1() override;

    void setPreview(TForm2* preview);
    void setDialogs(Dialogs* dialogs) { m_dialogs = dialogs ? dialogs : &defaultDialogs(); }
    Dialogs& dialogs() const { return *m_dialogs; }
    // The relay listens on all interfaces unless given one address.
    void setRelayAddress(const QHostAddress& address);
    // Records every line sent to and received from the port from now on; a
    // failure of the record is a red line in the receive view.
    void setCapture(std::unique_ptr<serial::Capture> capture);
    // With a bound, a controller that sends no report line for that long
    // while the port is open is told silent: its values are muted and the
    // port panel says so, until a report comes. Zero: never (the default).
    void setStaleAfter(std::chrono::milliseconds bound);
    // The set-up a profile keeps (app/ProfileFields.h), and taking one in
    // whole; the values come checked against the profile's schema.
    profile::Values profileValues() const;
    void applyProfile(const profile::Values& values);
    // A heater that reports more than this (°C) is an event; none: never.
    void setHeaterLimit(std::optional<double> celsius);

Q_SIGNALS:
    void closed();
    // An event was said in the window (events/Events.h): for the desktop and the broker.
    void eventRaised(const events::Event& event);
    // After every chunk from the port or the client link that held report
    // lines: the lines without their CR, in order, and each quantity they set
    // with what its read-out or indicator shows from the next frame on ("1"
    // for a tripped end-stop, "0" for a clear one).
    void reportsTaken(const reports::Chunk& chunk);
    // The port was opened, or an open port closed.
    void portStateChanged(bool open, const QString& name, int baud);
    // A command button was pressed, and its line delivered (or refused).
    void commandPressed(const commands::Press& press);
    // The controller has sent no report line past the bound since `since`
    // (setStaleAfter), or reports again.
    void controllerSilent(bool silent, const QDateTime& since);
    // The port's values are live: it is open and, with a bound on silence,
    // the controller reports; or they are no longer.
    void portLive(bool live);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    using Fields = std::array<QLineEdit*, commands::kMaxFields>;

    void buildLayout();
    void setupSerial();
    void setupReports();
    void setupPanel();
    void setupRelay();
    void setupGraphs();
    void setupKeys();
    void setupEvents();
    // Says an event in the receive view and the status bar, and hands it on.
    void sayEvent(const events::Event& event);
    // The timer for the next held condition's end, if any.
    void armEventsDue();
    void Button4Click();
    void SpeedButton15Click();

    // Serial link.
    void SpeedButton1Click();
    serial::Open OpenPort();
    void ClosePort(const QString& cause = QString());
    void closeSteps(const QString& cause = QString(),
                    Readouts::Why why = Readouts::Why::PortClosed);
    void connectionLost();
    void FormClose();
    void CheckBox1Click();
    void CheckBox2Click();
    void SendCmd0(const QString& text);
    void SendCmd();
    void refuseLine(const QString& text, const commands::LineCheck& check, int maxLineBytes = 0);
    void ShowWriteResult(bool ok);
    void Timer1Timer();
    // The one intake of report bytes, from the port or the client link;
    // `since`: no byte of the chunk came before it.
    void takeChunk(std::string_view chunk, std::chrono::steady_clock::time_point since,
                   Readouts::Source source);
    // A cut line's start is still with the controller: true when the
    // operator lets the staged line follow it.
    bool sendAfterCut();
    void showSilence(bool silent, const QDateTime& since);
    // The reader hands over within 10 ms while a relay watcher, the client
    // link or a remote watcher takes the reports, else once a frame.
    void updateReaderPace();
    void Button3Click();
    void ExecCmd();
    // The end of a chunk: what its lines gave the graph and the broker goes
    // to them in one piece.
    void handOverChunk();

    // Control panel.
    void DrawCmd0(const QString& text);
    // Shows, sends or previews a press, or refuses it in red.
    void deliver(const commands::Press& press);
    void sendCommand(const commands::CommandRow& row, const Fields& fields,
                     Qt::KeyboardModifiers held);

    // Relay server and client link.
    void CheckBox6Click();
    void ServerSocket1ClientConnect(const relay::Peer& peer);
    void ServerSocket1Accept(const relay::Peer& peer);
    void ServerSocket1ClientDisconnect(const relay::Peer& peer);
    void CheckBox5Click();
    void ClientSocket1Connect(const relay::Peer& peer);
    void ClientSocket1Disconnect();
    void ClientSocket1Read();

    Dialogs* m_dialogs = &defaultDialogs();
    // The armed jog keys (TForm1_keys.cpp); a child of the window.
    JogKeyboard* m_jogKeys = nullptr;
    TForm2* m_preview = nullptr;
    // The received-line accumulator, shared by the port and the client link.
    std::array<char, 100> LineBuf{};
    std::uint8_t LineLen = 0;
    QByteArray ReplyText;
    // The staged command line with its LF.
    std::array<char, 2048> TxBuf{};
    std::uint8_t TxLen = 0;
    bool TxOk = false;
    qint64 m_reportLines = 0;
    // The line in LineBuf began before the current opening of the port: it
    // mixes two sessions' bytes, so it is shown but not interpreted.
    bool m_lineFromEarlier = false;
    // The read-outs and indicators by quantity: their frame, ages and looks.
    Readouts m_shown;
    // When the bytes of the chunk being taken in came, and from where; none: now.
    std::optional<std::chrono::steady_clock::time_point> m_linesSince;
    Readouts::Source m_linesFrom = Readouts::Source::Port;
    // The port panel's text that a silence covered.
    QString m_beforeSilence;
    // What the chunk being taken in gives the broker and the graph.
    reports::Chunk m_chunk;
    GraphSamples m_graphSamples;
    GraphData m_graphs;
    std::unique_ptr<GraphWindow> m_graphWindow;
    serial::Link m_link;
    relay::Hub m_hub;

    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    SpeedButton* SpeedButton1 = nullptr;
    SpeedButton* SpeedButton15 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    LogView* RichEdit1 = nullptr;
    StatusBar* StatusBar1 = nullptr;
    UpDown* UpDown1 = nullptr;
    UpDown* UpDown2 = nullptr;
    QTimer Timer1;
    events::Watch m_events{[this](const events::Event& e) { sayEvent(e); }};
    events::Recent m_recentEvents;
    QTimer m_eventsDue;
    QLabel* m_eventNote = nullptr; // the newest event, in the status bar
    // Last, so that it goes first: its writer, which may still post a failure
    // to the window, is joined while the window is whole.
    std::unique_ptr<serial::Capture> m_capture;
};
