#pragma once
// The main window. It owns the widgets and the module state shared by the
// subsystems; the handlers of each subsystem are in a file of their own:
//   TForm1.cpp         layout, start-up state, "Закрыть"
//   TForm1_serial.cpp  port connection, transmit path, receive path
//   TForm1_report.cpp  the report interpreter (ExecCmd)
//   TForm1_panel.cpp   command lines, value selectors, jog and command buttons
//   TForm1_relay.cpp   relay server and client link
//   TForm1_graph.cpp   the graph window's menu
// Report road: serial reader -> DeliverChunk -> LineBuf -> ExecCmd -> view,
// read-outs, relay. Command road: panel -> SendCmd0 (controller) or
// DrawCmd0 (preview).
#include "Commands.h"
#include "Dialogs.h"
#include "GraphData.h"
#include "Hub.h"
#include "Link.h"

#include <QByteArray>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class LogView;
class SpeedButton;
class StatusBar;
class UpDown;
class TForm2;
class GraphWindow;

class TForm1 : public QWidget {
    Q_OBJECT
    friend class TForm1Probe;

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
    // A refused line's echo.
    static constexpr QRgb kRefusedColor = 0xffff0000;
    serial::Open OpenPort();
    void ClosePort(const QString& cause = QString());
    void SpeedButton1Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void Button3Click();
    void Timer1Timer();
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
    // The relay listens on all interfaces unless given one address.
    void setRelayAddress(const QHostAddress& address);
    void CheckBox6Click();
    void ServerSocket1ClientConnect(const relay::Peer& peer);
    void ServerSocket1Accept(const relay::Peer& peer);
    void ServerSocket1ClientDisconnect(const relay::Peer& peer);
    void CheckBox5Click();
    void ClientSocket1Connect(const relay::Peer& peer);
    void ClientSocket1Disconnect();
    void ClientSocket1Read();

    // ---- graphs ----------------------------------------------------------------
    // Opens the graph window (made on first use) on the given tab.
    void showGraph(GraphTab tab);
    const GraphData& graphData() const { return m_graphs; }
    GraphData& graphData() { return m_graphs; }
    GraphWindow* graphWindow() const { return m_graphWindow.get(); }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildLayout();
    void registerControls();
    void setupSerial();
    void setupPanel();
    void setupRelay();
    void setupGraphs();
    void SpeedButton15Click();

    Dialogs* m_dialogs = &defaultDialogs();
    TForm2* m_preview = nullptr;
    QHash<QString, QWidget*> m_controls;
    qint64 m_reportLines = 0;
    GraphData m_graphs;
    std::unique_ptr<GraphWindow> m_graphWindow;

    // <serial private>
    void SendCmd();
    // Echoes a line that goes nowhere, and says why (controller and preview alike).
    void refuseLine(const QString& text, const commands::LineCheck& check, int maxLineBytes = 0);
    void DeliverChunk(std::string_view chunk);
    void ShowWriteResult(bool ok);
    void closeSteps(const QString& cause = QString());
    void connectionLost();

    std::array<char, 2048> TxBuf{};
    std::uint8_t TxLen = 0;
    bool TxOk = false;
    serial::Link m_link;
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
    relay::Hub m_hub;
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
