// The serial link inside the window.
// Receive road: port -> ReadThread (one chunk a pass) -> hand-over ->
// DeliverChunk -> line assembler on LineBuf/LineLen -> ExecCmd.
// Transmit road: SendCmd0 (a line that cannot go out whole goes nowhere) ->
// TxBuf/TxLen -> SendCmd -> WriteThread queue -> write and drain -> hand-over
// -> ShowWriteResult -> Timer1 drops RTS 18 ms after the last write.
// Close: the reader stops, the writer takes no further line, and a Closing
// ends the opening off the UI thread -> closingDone says what did not go out.
#include "Commands.h"
#include "Cp1251.h"
#include "LineAssembler.h"
#include "LogView.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

const QString kOpened = QStringLiteral("Файл открыт успешно");
const QString kConnectionLost = QStringLiteral("Связь потеряна");
const QString kLineCut = QStringLiteral("Команда передана не полностью");
const QString kUnsent = QStringLiteral("Не передано команд: %1");
const QString kQueued = QStringLiteral("В очереди: %1");

// Lines that wait this long behind the line in flight are counted in panel 0.
constexpr std::chrono::seconds kQueueShownAfter{1};
constexpr std::chrono::milliseconds kQueueWatchPeriod{250};

// Several notes in one panel text, the cause of a close first.
QString joined(const QStringList& notes) {
    return notes.join(QStringLiteral(". "));
}

} // namespace

void TForm1::setupSerial() {
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    m_queueWatch.setInterval(kQueueWatchPeriod);
    connect(&m_queueWatch, &QTimer::timeout, this, &TForm1::watchQueue);
    if (auto* clear = control<QPushButton>("Button3"))
        connect(clear, &QPushButton::clicked, this, &TForm1::Button3Click);
}

// ---- port connection --------------------------------------------------------

void TForm1::SpeedButton1Click() {
    if (!SpeedButton1->isChecked()) {
        closeSteps();
        return;
    }
    if (OpenPort() != 0) {
        SpeedButton1->setChecked(false);
        StatusBar1->setPanelText(0, QStringLiteral("Ошибка открытия"));
        return;
    }
    StatusBar1->setPanelText(2, QString());
    CheckBox1Click();
    CheckBox2Click();
    CheckBox1->setEnabled(true);
    CheckBox2->setEnabled(true);
    ComboBox1->setEnabled(false);
    ComboBox2->setEnabled(false);
    CheckBox5->setEnabled(false);
    SpeedButton1->setText(QStringLiteral("Закрыть"));
    // Bytes of a cut line are still with this controller: say so again before
    // anything is sent, since the next line would be glued to them.
    QStringList notes{kOpened};
    if (!m_cutPort.isEmpty() && m_cutPort == ComboBox1->currentText()) {
        notes << kLineCut;
        m_cutPort.clear();
    }
    if (m_unsentUntold > 0)
        notes << kUnsent.arg(m_unsentUntold);
    m_unsentUntold = 0;
    StatusBar1->setPanelText(0, joined(notes));
}

void TForm1::closeSteps(const QString& cause) {
    ClosePort();
    SpeedButton1->setText(QStringLiteral("Открыть"));
    m_closingCause = cause;
    StatusBar1->setPanelText(0, cause);
    ComboBox1->setEnabled(true);
    ComboBox2->setEnabled(true);
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    CheckBox5->setEnabled(true);
}

int TForm1::OpenPort() {
    finishClosing(); // the previous opening lets go of the device first
    m_port = std::make_unique<serial::Port>();
    if (!m_port->open(ComboBox1->currentText().toStdString())) {
        m_port.reset();
        return 2;
    }
    if (!m_port->readSettings()) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось считать DCB"));
        return 3;
    }
    if (!m_port->applyLine(ComboBox2->currentText().toInt())) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось установить DCB"));
        return 4;
    }
    if (!m_port->applyTimeouts()) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось установить тайм-ауты"));
        return 5;
    }
    m_port->purgeInput();
    const unsigned opening = ++m_opening;
    RxThread = std::make_unique<serial::ReadThread>(
        *m_port, this, opening,
        serial::ReadThread::Callbacks{[this](const auto& chunk) { DeliverChunk(chunk); },
                                      [this, opening] {
                                          if (opening == m_opening && m_port)
                                              connectionLost();
                                      }});
    TxThread = std::make_unique<serial::WriteThread>(*m_port, this, [this, opening](bool ok) {
        if (opening == m_opening)
            ShowWriteResult(ok);
    });
    m_queueWatch.start();
    return 0;
}

void TForm1::ClosePort() {
    m_queueWatch.stop();
    // The reader ends at once: its wait is woken and its hand-over released.
    RxThread.reset();
    if (!TxThread) {
        m_port.reset(); // a failed open: nothing was ever sent
        return;
    }
    // The writer takes no further line; the one in flight may still finish,
    // off the UI thread, before the device closes.
    TxThread->close();
    finishClosing(); // never more than one opening ending at a time
    m_closingPortName = ComboBox1->currentText();
    m_closing = std::make_unique<serial::Closing>(
        std::move(m_port), std::move(TxThread), [this, opening = m_opening] {
            QMetaObject::invokeMethod(
                this, [this, opening] { closingDone(opening); }, Qt::QueuedConnection);
        });
}

// The previous opening has closed its device: say what did not go out.
void TForm1::closingDone(unsigned opening) {
    if (!m_closing || opening != m_opening)
        return;
    const serial::WriteThread::Report report = m_closing->wait();
    m_closing.reset();
    if (report.lineCut)
        m_cutPort = m_closingPortName;
    QStringList notes;
    if (!m_closingCause.isEmpty())
        notes << m_closingCause;
    if (report.lineCut)
        notes << kLineCut;
    if (report.unsent > 0)
        notes << kUnsent.arg(report.unsent);
    if (report.lineCut || report.unsent > 0)
        StatusBar1->setPanelText(0, joined(notes));
}

// An open that follows a close at once cuts the close short; what it left
// unsaid is told with the open.
void TForm1::finishClosing() {
    if (!m_closing)
        return;
    m_closing->hurry();
    const serial::WriteThread::Report report = m_closing->wait();
    m_closing.reset();
    if (report.lineCut)
        m_cutPort = m_closingPortName;
    m_unsentUntold += report.unsent;
}

void TForm1::watchQueue() {
    if (!TxThread)
        return;
    const auto since = TxThread->waitingSince();
    if (since && serial::WriteThread::Clock::now() - *since >= kQueueShownAfter)
        StatusBar1->setPanelText(0, kQueued.arg(TxThread->pending()));
}

void TForm1::CheckBox1Click() {
    serialPort().setDtr(CheckBox1->isChecked());
}

void TForm1::CheckBox2Click() {
    serialPort().setRts(CheckBox2->isChecked());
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
    closeSteps(kConnectionLost);
}

// ---- transmit path ----------------------------------------------------------

void TForm1::SendCmd0(const QString& text) {
    // A line that cannot go out whole and unchanged goes nowhere, not over
    // the client link either: a cut or changed command can move the machine wrongly.
    const commands::LineCheck check = commands::checkLine(text, kTxLineMax);
    if (check.refusal != commands::Refusal::None) {
        refuseLine(text, check, kTxLineMax);
        return;
    }
    RichEdit1->setColor(QColor(0, 0, 255));
    RichEdit1->addLine(text);
    RichEdit1->setColor(QColor(0, 0, 255));
    QByteArray line = cp1251::encode(text);
    line.append('\n');
    std::memcpy(TxBuf.data(), line.constData(), static_cast<size_t>(line.size()));
    TxLen = static_cast<std::uint8_t>(line.size());
    SendCmd();
}

void TForm1::refuseLine(const QString& text, const commands::LineCheck& check, int maxLineBytes) {
    // Echoed in red, never in a sent line's blue, and panel 0 says why.
    RichEdit1->setColor(kRefusedColor);
    RichEdit1->addLine(commands::shownRefused(text));
    StatusBar1->setPanelText(0, commands::refusalText(check, maxLineBytes));
}

void TForm1::SendCmd() {
    CheckBox2->setChecked(true);
    if (SpeedButton1->isChecked() && TxThread) {
        Timer1.stop(); // RTS stays up until the last queued line is out
        TxThread->send(QByteArray(TxBuf.data(), TxLen));
    }
    if (CheckBox5->isChecked()) {
        ReplyText = QByteArray(TxBuf.data(), TxLen);
        if (CheckBox5->isChecked() && ClientLinkUp)
            clientLinkSend(ReplyText);
    }
}

void TForm1::ShowWriteResult(bool ok) {
    TxOk = ok;
    if (!TxThread || TxThread->pending() == 0)
        Timer1.start();
    // A result that arrives after the close: the close says what there is to say.
    if (!m_port)
        return;
    StatusBar1->setPanelText(0, TxOk ? QStringLiteral("Передача прошла успешно")
                                     : QStringLiteral("Ошибка передачи"));
}

void TForm1::Timer1Timer() {
    CheckBox2->setChecked(false);
    Timer1.stop();
}

// ---- receive path -----------------------------------------------------------

void TForm1::DeliverChunk(const serial::ReadThread::Chunk& chunk) {
    // A chunk read before a close is still taken in, but never after the
    // next open, where it would land amid the new opening's bytes.
    if (chunk.opening != m_opening)
        return;
    const relay::ServerSocket::Batch batch(ServerSocket1); // one write per watcher for the chunk
    serial::assembleLines(std::string_view(chunk.data.data(), chunk.len), LineBuf, LineLen,
                          [this] { ExecCmd(); });
}

void TForm1::Button3Click() {
    RichEdit1->clear();
    LineLen = 0;
}
