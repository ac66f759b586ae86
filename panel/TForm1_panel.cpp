/*
 * Logs a command in purple and passes it on, ended by LF, to the preview if one exists.
 */
#include "LogView.h"
#include "TForm1.h"
#include "TForm2.h"

void TForm1::setupPanel() {}

void TForm1::DrawCmd0(const QString& text) {
    RichEdit1->setColor(QColor(128, 0, 128));
    RichEdit1->addLine(text);
    if (m_preview)
        m_preview->DrawCmd1(text + QLatin1Char('\n'));
}
