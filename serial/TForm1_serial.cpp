#include "LogView.h"
#include "TForm1.h"

#include <QCheckBox>

void TForm1::setupSerial() {
    connect(&Timer1, &QTimer::timeout, this, [this] {
        CheckBox2->setChecked(false);
        Timer1.stop();
    });
}

void TForm1::SendCmd0(const QString& text) {
    RichEdit1->setColor(QColor(0, 0, 255));
    RichEdit1->addLine(text);
}

void TForm1::FormClose() {}
