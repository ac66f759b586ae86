#pragma once
// The main window. It owns the widgets and the module state shared by the
// subsystems; each subsystem defines its handlers in its own folder:
//   app/       layout, start-up state, "Закрыть"
//   serial/    port connection, transmit path, receive path
//   protocol/  the report interpreter (ExecCmd)
//   panel/     command lines, value selectors, jog and command buttons
//   relay/     relay server and client link
// Report road: serial reader -> DeliverChunk -> LineBuf -> ExecCmd -> view,
// read-outs, relay. Command road: panel -> SendCmd0 (controller) or
// DrawCmd0 (preview).
#include "Dialogs.h"
#include "RelaySockets.h"
#include "SerialThreads.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1String>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class LogView;
class SpeedButton;
class StatusBar;
class UpDown;
class TForm2;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr const char* kCaption = "DAZ-2O/3R/4E Dererero-2016";

    void setPreview(TForm2* preview);
    TForm2* preview() const { return m_preview; }
    void setDialogs(Dialogs* dialogs) { m_dialogs = dialogs ? dialogs : &defaultDialogs(); }
    Dialogs& dialogs() const { return *m_dialogs; }

    // Any named control, found once at construction.
    template <class W> W* control(const char* name) const {
        return qobject_cast<W*>(m_controls.value(QString::fromLatin1(name)));
    }

    // ---- module state -------------------------------------------------------
    std::array<char, 100> LineBuf{};
    std::uint8_t LineLen = 0;
    QByteArray ReplyText;
    bool ServerRelayOn = false;
    bool ClientLinkUp = false;

    // ---- application shell ----------------------------------------------------
    void Button4Click();

    // ---- report interpreter ---------------------------------------------------
    void ExecCmd();
    // Report lines interpreted since start, whatever their source.
    qint64 reportLines() const { return m_reportLines; }

    // ---- serial link ----------------------------------------------------------
    void SendCmd0(const QString& text);
    void FormClose();
    // <serial public>
    static constexpr int kTxLineMax = 255; // bytes of a staged line, its LF included
    int OpenPort();
    void ClosePort();
    void SpeedButton1Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void Button3Click();
    void Timer1Timer();
    const serial::Port& serialPort() const { return m_port; }
    serial::Port& serialPort() { return m_port; }
    // </serial public>

    // ---- control panel --------------------------------------------------------
    void DrawCmd0(const QString& text);
    // <panel public>
    // Command lines. KeyDown and KeyPress consume a key by setting it to 0.
    void Edit10KeyDown(int& key, Qt::KeyboardModifiers shift);
    void Edit10_KeyDown(int& key, Qt::KeyboardModifiers shift);
    void Edit10KeyPress(QChar& key);
    void Edit10_KeyPress(QChar& key);
    void Edit10KeyUp(int key, Qt::KeyboardModifiers shift);
    void Edit10_KeyUp(int key, Qt::KeyboardModifiers shift);
    void Button2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button2_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button11Click();
    void Button11_Click();

    // Value selectors.
    void TrackBar1Change();
    void TrackBar2Change();
    void TrackBar3Change();
    void TrackBar4Change();
    void TrackBar5Change();
    void TrackBar6Change();
    void TrackBar7Change();
    void TrackBar8Change();
    void TrackBar9Change();
    void TrackBar10Change();
    void TrackBar11Change();
    void TrackBar12Change();
    void TrackBar13Change();
    void TrackBar14Change();
    void TrackBar15Change();
    void TrackBar16Change();
    void TrackBar17Change();
    void TrackBar18Change();
    void TrackBar19Change();
    void TrackBar20Change();

    // Jog buttons.
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton16Click();
    void SpeedButton17Click();
    void SpeedButton18Click();
    void SpeedButton19Click();
    void SpeedButton20Click();
    void SpeedButton21Click();
    void SpeedButton22Click();
    void SpeedButton9MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton10MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton11MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton12MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton13MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton14MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();

    // Move, speed, delay and heater commands.
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button8MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button9MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button10MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button12MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button13MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button15MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void Button16MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    // </panel public>

    // ---- network relay --------------------------------------------------------
    // Sends one report line to every relay client (called by ExecCmd).
    void relayBroadcast(const QByteArray& line);
    // Sends one staged command line over the client link (called by SendCmd).
    void clientLinkSend(const QByteArray& line);
    // <relay public>
    // Appends one entry to "log.txt"; a failure is shown, never returned.
    void Log(const QString& text);
    void CheckBox6Click();
    void ServerSocket1ClientConnect(const relay::Peer& peer);
    void ServerSocket1Accept(const relay::Peer& peer);
    void ServerSocket1ClientDisconnect(const relay::Peer& peer);
    void ServerSocket1ClientRead(const relay::Peer& peer, const QByteArray& text);
    void CheckBox5Click();
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Read();
    const relay::ServerSocket& serverSocket() const { return ServerSocket1; }
    const relay::ClientSocket& clientSocket() const { return ClientSocket1; }
    // </relay public>

Q_SIGNALS:
    void closed();
    // After every report line: the line without its CR, and the read-out or
    // end-stop indicator it set (objectName; empty for none) with what that
    // shows now ("1" for a tripped end-stop, "0" for a clear one).
    void reportInterpreted(const QByteArray& line, QLatin1String readout, const QString& shown);
    // The port was opened, or an open port closed.
    void portStateChanged(bool open, const QString& name, int baud);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void registerControls();
    void setupSerial();
    void setupPanel();
    void setupRelay();
    void SpeedButton15Click();

    Dialogs* m_dialogs = &defaultDialogs();
    TForm2* m_preview = nullptr;
    QHash<QString, QWidget*> m_controls;
    qint64 m_reportLines = 0;

    // <serial private>
    void SendCmd();
    void DeliverChunk(const serial::ReadThread::Chunk& chunk);
    void ShowWriteResult(bool ok);
    void closeSteps();
    void connectionLost();

    std::array<char, 2048> TxBuf{};
    std::uint8_t TxLen = 0;
    bool TxOk = false;
    // The port outlives its threads: they are declared after it, so they end first.
    serial::Port m_port;
    std::unique_ptr<serial::ReadThread> RxThread;
    std::unique_ptr<serial::WriteThread> TxThread;
    // </serial private>

    // <panel private>
    void sendCommand(const char* button, Qt::KeyboardModifiers shift = {});
    void trackBarChange(const char* trackBar);
    void commandLineKeyDown(QLineEdit* line, int& key, Qt::KeyboardModifiers shift);
    void commandLineKeyPress(QLineEdit* line, QChar& key);
    void commandLineKeyUp(QLineEdit* line, QLineEdit* readout);
    void commandLineMouseDown(QLineEdit* line, Qt::KeyboardModifiers shift);
    // </panel private>

    // <relay private>
    void ServerSocket1Lagging(const relay::Peer& peer);

    relay::ServerSocket ServerSocket1;
    relay::ClientSocket ClientSocket1;
    relay::Peer m_linkPeer; // kept from the connection: a closed socket forgets it
    // </relay private>

public:
    // Widgets the handlers use all the time; the rest are found by name.
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    SpeedButton* SpeedButton1 = nullptr;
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
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit10_ = nullptr;
    QLineEdit* Edit40 = nullptr;
    QLineEdit* Edit41 = nullptr;
    SpeedButton* SpeedButton15 = nullptr;
    QTimer Timer1;
};
