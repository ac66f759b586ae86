// The serial link inside the window.
// Receive road: port -> ReadThread (one chunk a pass) -> hand-over ->
// DeliverChunk -> line assembler on LineBuf/LineLen -> ExecCmd.
// Transmit road: SendCmd0 -> TxBuf/TxLen -> SendCmd -> WriteThread queue ->
// hand-over -> ShowWriteResult -> Timer1 drops RTS 18 ms after the last write.
#include "Cp1251.h"
#include "LineAssembler.h"
#include "LogView.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <cstring>

namespace {

const QString kConnectionLost = QStringLiteral("Связь потеряна");
const QString kLineTooLong = QStringLiteral("Команда длиннее 255 байт");

} // namespace

void TForm1::setupSerial() {
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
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
    StatusBar1->setPanelText(0, QStringLiteral("Файл открыт успешно"));
    Q_EMIT portStateChanged(true, ComboBox1->currentText(), ComboBox2->currentText().toInt());
}

void TForm1::closeSteps() {
    ClosePort();
    SpeedButton1->setText(QStringLiteral("Открыть"));
    StatusBar1->setPanelText(0, QString());
    ComboBox1->setEnabled(true);
    ComboBox2->setEnabled(true);
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    CheckBox5->setEnabled(true);
    Q_EMIT portStateChanged(false, ComboBox1->currentText(), ComboBox2->currentText().toInt());
}

int TForm1::OpenPort() {
    if (!m_port.open(ComboBox1->currentText().toStdString()))
        return 2;
    if (!m_port.readSettings()) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось считать DCB"));
        return 3;
    }
    if (!m_port.applyLine(ComboBox2->currentText().toInt())) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось установить DCB"));
        return 4;
    }
    if (!m_port.applyTimeouts()) {
        ClosePort();
        StatusBar1->setPanelText(0, QStringLiteral("Не удалось установить тайм-ауты"));
        return 5;
    }
    m_port.purgeInput();
    RxThread = std::make_unique<serial::ReadThread>(
        m_port, this,
        serial::ReadThread::Callbacks{[this](const auto& chunk) { DeliverChunk(chunk); },
                                      [this] { connectionLost(); }});
    TxThread = std::make_unique<serial::WriteThread>(m_port, this,
                                                     [this](bool ok) { ShowWriteResult(ok); });
    return 0;
}

void TForm1::ClosePort() {
    // Both waits end at once and both hand-overs are released, so the joins
    // inside the two resets are short; lines still queued are dropped.
    if (TxThread)
        TxThread->stop();
    if (RxThread)
        RxThread->stop();
    TxThread.reset();
    RxThread.reset();
    m_port.close();
}

void TForm1::CheckBox1Click() {
    m_port.setDtr(CheckBox1->isChecked());
}

void TForm1::CheckBox2Click() {
    m_port.setRts(CheckBox2->isChecked());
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
    closeSteps();
    StatusBar1->setPanelText(0, kConnectionLost);
}

// ---- transmit path ----------------------------------------------------------

void TForm1::SendCmd0(const QString& text) {
    RichEdit1->setColor(QColor(0, 0, 255));
    RichEdit1->addLine(text);
    RichEdit1->setColor(QColor(0, 0, 255));
    QByteArray line = cp1251::encode(text);
    line.append('\n');
    if (line.size() > kTxLineMax) {
        // A cut command could move the machine wrongly: refuse it whole.
        StatusBar1->setPanelText(0, kLineTooLong);
        return;
    }
    std::memcpy(TxBuf.data(), line.constData(), static_cast<size_t>(line.size()));
    TxLen = static_cast<std::uint8_t>(line.size());
    SendCmd();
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
    StatusBar1->setPanelText(0, TxOk ? QStringLiteral("Передача прошла успешно")
                                     : QStringLiteral("Ошибка передачи"));
}

void TForm1::Timer1Timer() {
    CheckBox2->setChecked(false);
    Timer1.stop();
}

// ---- receive path -----------------------------------------------------------

void TForm1::DeliverChunk(const serial::ReadThread::Chunk& chunk) {
    serial::assembleLines(std::string_view(chunk.data.data(), chunk.len), LineBuf, LineLen,
                          [this] { ExecCmd(); });
}

void TForm1::Button3Click() {
    RichEdit1->clear();
    LineLen = 0;
}
