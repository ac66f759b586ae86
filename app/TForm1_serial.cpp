// The window's side of the serial link (serial::Link owns the port, its
// threads and the queue). Receive road: Link::received -> takeChunk (the one
// intake, the client link's too) -> line assembler on LineBuf/LineLen -> ExecCmd. Transmit road:
// SendCmd0 (a line that cannot go out whole goes nowhere) -> TxBuf/TxLen -> SendCmd -> Link::send
// -> Link::written -> ShowWriteResult -> Timer1 drops RTS 18 ms after the last write.
#include "app/Controls.h"
#include "app/Palette.h"
#include "app/TForm1.h"
#include "app/TForm1Layout.h"
#include "protocol/Commands.h"
#include "protocol/Cp1251.h"
#include "serial/LineAssembler.h"
#include "serial/PortStatus.h"
#include "widgets/LogView.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <cstdio>
#include <cstring>

void TForm1::setupSerial() {
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(requireControl<QPushButton>(*this, "Button3"), &QPushButton::clicked, this,
            &TForm1::Button3Click);
    connect(&m_link, &serial::Link::received, this,
            [this](std::string_view bytes, std::chrono::steady_clock::time_point since) {
                takeChunk(bytes, since, Readouts::Source::Port);
            });
    connect(&m_link, &serial::Link::written, this, &TForm1::ShowWriteResult);
    connect(&m_link, &serial::Link::lost, this, &TForm1::connectionLost);
    connect(&m_link, &serial::Link::status, this, [this](const QString& text) {
        StatusBar1->setPanelText(StatusBar::Panel::Port, text);
    });
    // Panel 0 cuts a long text; these are read whole in the receive view.
    connect(&m_link, &serial::Link::warning, this, [this](const QString& text) {
        RichEdit1->setColor(palette::kWarning);
        RichEdit1->addLine(text);
    });
}

// ---- port connection --------------------------------------------------------

void TForm1::SpeedButton1Click() {
    if (!SpeedButton1->isChecked()) {
        closeSteps();
        return;
    }
    if (OpenPort() != serial::Open::Opened) {
        SpeedButton1->setChecked(false);
        // The panel keeps its short text; why, and what to do, is said whole.
        const QString why = m_link.refusal();
        StatusBar1->setPanelText(StatusBar::Panel::Port, serial::status::openFailed(), why);
        if (!why.isEmpty()) {
            RichEdit1->setColor(palette::kRefused);
            RichEdit1->addLine(why);
        }
        return;
    }
    StatusBar1->setPanelText(StatusBar::Panel::Relay, QString());
    // The accumulator keeps a line the last opening left unfinished, and the
    // view shows how it goes on; it is not this opening's report.
    m_lineFromEarlier = LineLen > 0;
    m_shown.sourceBegan(Readouts::Source::Port);
    CheckBox1Click();
    CheckBox2Click();
    CheckBox1->setEnabled(true);
    CheckBox2->setEnabled(true);
    ComboBox1->setEnabled(false);
    ComboBox2->setEnabled(false);
    CheckBox5->setEnabled(false);
    SpeedButton1->setText(layout::caption(layout::kCloseCaption, "SpeedButton1"));
    StatusBar1->setPanelText(StatusBar::Panel::Port, m_link.openedText());
    Q_EMIT portStateChanged(true, ComboBox1->currentText(), ComboBox2->currentText().toInt());
    Q_EMIT portLive(true);
}

void TForm1::closeSteps(const QString& cause, Readouts::Why why) {
    ClosePort(cause);
    m_shown.sourceEnded(Readouts::Source::Port, why);
    m_events.sessionEnded();
    SpeedButton1->setText(layout::caption(layout::kOpenCaption, "SpeedButton1"));
    StatusBar1->setPanelText(StatusBar::Panel::Port, cause);
    ComboBox1->setEnabled(true);
    ComboBox2->setEnabled(true);
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    CheckBox5->setEnabled(true);
    Q_EMIT portStateChanged(false, ComboBox1->currentText(), ComboBox2->currentText().toInt());
    Q_EMIT portLive(false);
}

serial::Open TForm1::OpenPort() {
    const serial::Open step =
        m_link.open(ComboBox1->currentText(), ComboBox2->currentText().toInt());
    if (const QString why = serial::openFailure(step); !why.isEmpty())
        StatusBar1->setPanelText(StatusBar::Panel::Port, why);
    return step;
}

void TForm1::ClosePort(const QString& cause) {
    m_link.close(cause);
}

void TForm1::CheckBox1Click() {
    m_link.setDtr(CheckBox1->isChecked());
}

void TForm1::CheckBox2Click() {
    m_link.setRts(CheckBox2->isChecked());
}

void TForm1::FormClose() {
    if (SpeedButton1->isChecked()) {
        SpeedButton1->setChecked(false);
        closeSteps();
    }
    ClosePort();
}

void TForm1::connectionLost() {
    if (!SpeedButton1->isChecked())
        return;
    SpeedButton1->setChecked(false);
    m_events.portLost(ComboBox1->currentText(), std::chrono::steady_clock::now());
    closeSteps(serial::status::connectionLost(), Readouts::Why::PortLost);
}

// ---- transmit path ----------------------------------------------------------

void TForm1::SendCmd0(const QString& text) {
    deliver(commands::typed(text, commands::Destination::Controller, serial::Link::kLineMax));
}

void TForm1::refuseLine(const QString& text, const commands::LineCheck& check, int maxLineBytes) {
    // Echoed in red, never in a sent line's blue, and panel 0 says why.
    RichEdit1->setColor(palette::kRefused);
    RichEdit1->addLine(commands::shownRefused(text));
    StatusBar1->setPanelText(StatusBar::Panel::Port, commands::refusalText(check, maxLineBytes));
}

void TForm1::SendCmd() {
    CheckBox2->setChecked(true);
    if (SpeedButton1->isChecked() && m_link.isOpen()) {
        if (!sendAfterCut())
            return;
        Timer1.stop(); // RTS stays up until the last queued line is out
        m_link.send(QByteArray(TxBuf.data(), TxLen));
        if (m_capture) {
            std::string_view sent(TxBuf.data(), TxLen);
            if (!sent.empty() && sent.back() == '\n')
                sent.remove_suffix(1);
            m_capture->add(serial::Direction::Sent, sent);
        }
    }
    if (CheckBox5->isChecked()) {
        ReplyText = QByteArray(TxBuf.data(), TxLen);
        if (CheckBox5->isChecked() && m_hub.uplinkUp())
            m_hub.sendOverUplink(ReplyText);
    }
}

bool TForm1::sendAfterCut() {
    const std::optional<QByteArray> fragment = m_link.heldFragment();
    if (!fragment)
        return true;
    std::string_view next(TxBuf.data(), TxLen);
    if (!next.empty() && next.back() == '\n')
        next.remove_suffix(1);
    const QString got =
        cp1251::decode(std::string_view(fragment->constData(), size_t(fragment->size())));
    const QString line = cp1251::decode(next);
    const QString text =
        tr("При закрытии порта команда была прервана: контроллер уже получил её начало "
           "«%1».\nСледующая команда «%2» будет приклеена к нему: «%3».\n\nОтправить её?")
            .arg(got, line, got + line);
    if (dialogs().confirm(this, text, tr("Прерванная команда"))) {
        m_link.releaseFragment();
        return true;
    }
    RichEdit1->setColor(palette::kRefused);
    RichEdit1->addLine(
        tr("Не отправлено: контроллер держит начало прерванной команды «%1»").arg(got));
    StatusBar1->setPanelText(StatusBar::Panel::Port,
                             tr("Не отправлено: команда была бы приклеена"));
    return false;
}

void TForm1::ShowWriteResult(bool ok) {
    TxOk = ok;
    if (m_link.pending() == 0)
        Timer1.start();
    // A result that arrives after the close: the close says what there is to say.
    if (!m_link.isOpen())
        return;
    StatusBar1->setPanelText(StatusBar::Panel::Port,
                             TxOk ? serial::status::sent() : serial::status::sendFailed());
}

void TForm1::Timer1Timer() {
    CheckBox2->setChecked(false);
    Timer1.stop();
}

// ---- receive path -----------------------------------------------------------

void TForm1::takeChunk(std::string_view chunk, std::chrono::steady_clock::time_point since,
                       Readouts::Source source) {
    m_linesSince = since;
    m_linesFrom = source;
    {
        const auto batch = m_hub.batch(); // one write per watcher for the chunk
        if (source == Readouts::Source::Port) {
            serial::assembleLines(chunk, LineBuf, LineLen, [this] {
                if (m_capture)
                    m_capture->add(serial::Direction::Received,
                                   std::string_view(LineBuf.data(), LineLen));
                ExecCmd();
            });
        } else {
            m_hub.frameUplink(chunk, LineBuf, LineLen, [this] { ExecCmd(); });
        }
    }
    handOverChunk(); // a report reaches the broker within the reader's gather
    m_linesSince.reset();
    m_shown.drawFrameIfDue(); // after the watchers have the chunk
    updateReaderPace();       // a watcher may have gone without a word
}

void TForm1::updateReaderPace() {
    // Only a watcher needs each report within 10 ms: the broker takes lines in
    // bursts of kBrokerBurst anyway, so a frame's chunk a hand-over serves it.
    const bool prompt = m_hub.watched() || m_hub.uplinkUp();
    if (prompt != m_link.prompt())
        m_link.setPrompt(prompt);
}

void TForm1::setCapture(std::unique_ptr<serial::Capture> capture) {
    m_capture = std::move(capture);
    if (!m_capture)
        return;
    m_capture->setOnFailure([this](const std::string& what) {
        const QString text = QString::fromLocal8Bit(what.c_str());
        std::fprintf(stderr, "cnc-console: %s\n", what.c_str());
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                RichEdit1->setColor(palette::kCaptureFailed);
                RichEdit1->addLine(tr("Ошибка записи обмена: %1").arg(text));
            },
            Qt::QueuedConnection);
    });
}

void TForm1::Button3Click() {
    RichEdit1->clear();
    LineLen = 0;
    m_lineFromEarlier = false; // the line it was is gone
}
