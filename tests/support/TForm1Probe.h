#pragma once
// What the tests reach inside the main window, and nothing more: the controls
// they use all the time (found by name, as an operator's script would), a
// report line fed to the interpreter as the receive path would hand it over,
// a command line sent as a press would send it, and what the window's owners
// say about the port, the relay and the link.
#include "app/TForm1.h"

#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

class TForm1Probe {
public:
    explicit TForm1Probe(TForm1& form) : m_form(form) {}

    TForm1& form() const { return m_form; }

    // Any named control of the window; null when there is none of that kind.
    template <class W> W* control(const char* name) const {
        return m_form.findChild<W*>(QString::fromLatin1(name));
    }

    // The control that shows a quantity (a row of quantities::kQuantities), as
    // the window found it in its layout.
    template <class W> W* shownBy(std::size_t quantity) const {
        if (quantity >= quantities::kCount)
            return nullptr;
        QWidget* shown = m_form.m_shown.readout(quantity);
        if (!shown)
            shown = m_form.m_shown.indicator(quantity);
        return qobject_cast<W*>(shown);
    }

    // Hands one report line to the interpreter as the receive path would from
    // an open port (the port's values count as live from then on, open or
    // not), and draws the frame at once so that the read-outs can be read
    // right after.
    void feedReport(const QByteArray& line) {
        interpret(line);
        drawFrame();
    }
    // The same, leaving what it changed for the next frame; the line is a
    // chunk of its own for the graph and the broker.
    void interpret(const QByteArray& line) {
        const auto n = std::min<size_t>(size_t(line.size()), m_form.LineBuf.size());
        std::memcpy(m_form.LineBuf.data(), line.constData(), n);
        m_form.LineLen = static_cast<std::uint8_t>(n);
        asFromThePort();
        m_form.ExecCmd();
        m_form.handOverChunk();
    }
    // Hands bytes to the receive path as one chunk, then draws.
    void receive(std::string_view bytes) {
        asFromThePort();
        serial::assembleLines(bytes, m_form.LineBuf, m_form.LineLen, [this] { m_form.ExecCmd(); });
        m_form.handOverChunk();
        drawFrame();
    }
    // Hands bytes to the receive path as a chunk from the port's reader, and
    // no more: the window draws when it would.
    void
    deliverChunk(std::string_view bytes,
                 std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now()) {
        m_form.takeChunk(bytes, since, Readouts::Source::Port);
    }
    // Draws what the lines since the last frame left pending, now.
    void drawFrame() { m_form.m_shown.drawFrame(); }
    // A frame is waiting to be drawn.
    bool framePending() const { return m_form.m_shown.framePending(); }
    // The read-outs' frame, ages and looks.
    Readouts& shown() const { return m_form.m_shown; }
    // Sends a command line as a press of a composing control does.
    void SendCmd0(const QString& text) { m_form.SendCmd0(text); }

    // The last line a report or a send left for the client link.
    QByteArray ReplyText() const { return m_form.ReplyText; }
    // Bytes of the report line begun and not yet ended.
    int LineLen() const { return m_form.LineLen; }
    // Report lines interpreted since start, whatever their source.
    qint64 reportLines() const { return m_form.m_reportLines; }
    // Someone watches the relay: report lines go out to them.
    bool ServerRelayOn() const { return m_form.m_hub.watched(); }
    bool UplinkUp() const { return m_form.m_hub.uplinkUp(); }
    const QTimer& Timer1() const { return m_form.Timer1; }

    serial::Link& link() const { return m_form.m_link; }
    relay::Hub& hub() const { return m_form.m_hub; }
    relay::ServerSocket& serverSocket() const { return m_form.m_hub.server(); }
    const QTcpSocket& clientSocket() const { return m_form.m_hub.uplinkSocket(); }
    const eventlog::Alerts& logAlerts() const { return m_form.m_hub.logAlerts(); }
    void Log(const QString& text) const { m_form.m_hub.log(text); }

    GraphData& graphData() const { return m_form.m_graphs; }
    GraphWindow* graphWindow() const { return m_form.m_graphWindow.get(); }
    void showGraph(GraphTab tab) const { m_form.showGraph(tab); }

private:
    void asFromThePort() {
        m_form.m_linesFrom = Readouts::Source::Port;
        if (!m_form.m_shown.sourceUp(Readouts::Source::Port))
            m_form.m_shown.sourceBegan(Readouts::Source::Port);
    }

    template <class W> W* require(const char* name) const {
        W* w = control<W>(name);
        if (!w)
            throw std::logic_error(std::string("no control ") + name);
        return w;
    }

    TForm1& m_form;

public:
    QComboBox* const ComboBox1 = require<QComboBox>("ComboBox1");
    QComboBox* const ComboBox2 = require<QComboBox>("ComboBox2");
    SpeedButton* const SpeedButton1 = require<SpeedButton>("SpeedButton1");
    SpeedButton* const SpeedButton15 = require<SpeedButton>("SpeedButton15");
    QCheckBox* const CheckBox1 = require<QCheckBox>("CheckBox1");
    QCheckBox* const CheckBox2 = require<QCheckBox>("CheckBox2");
    QCheckBox* const CheckBox3 = require<QCheckBox>("CheckBox3");
    QCheckBox* const CheckBox4 = require<QCheckBox>("CheckBox4");
    QCheckBox* const CheckBox5 = require<QCheckBox>("CheckBox5");
    QCheckBox* const CheckBox6 = require<QCheckBox>("CheckBox6");
    LogView* const RichEdit1 = require<LogView>("RichEdit1");
    StatusBar* const StatusBar1 = require<StatusBar>("StatusBar1");
    UpDown* const UpDown1 = require<UpDown>("UpDown1");
    UpDown* const UpDown2 = require<UpDown>("UpDown2");
    QLineEdit* const Edit5 = require<QLineEdit>("Edit5");
    QLineEdit* const Edit6 = require<QLineEdit>("Edit6");
    QLineEdit* const Edit10 = require<QLineEdit>("Edit10");
    QLineEdit* const Edit10_ = require<QLineEdit>("Edit10_");
    QLineEdit* const Edit40 = require<QLineEdit>("Edit40");
    QLineEdit* const Edit41 = require<QLineEdit>("Edit41");
};
