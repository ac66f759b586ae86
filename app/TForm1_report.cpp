// Report road inside the window: LineBuf -> ReplyText -> view (codes in red,
// line in green) -> read-outs and end-stop indicators -> relay clients.
#include "Cp1251.h"
#include "Glyphs.h"
#include "LogView.h"
#include "Reports.h"
#include "TForm1.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QLineEdit>

void TForm1::ExecCmd() {
    const std::string_view line(LineBuf.data(), std::min<size_t>(LineLen, LineBuf.size()));
    ReplyText = QByteArray(line.data(), static_cast<qsizetype>(line.size()));
    if (CheckBox3->isChecked()) {
        if (CheckBox4->isChecked()) {
            RichEdit1->setColor(QColor(255, 0, 0));
            RichEdit1->addLine(reports::codesText(line));
        }
        RichEdit1->setColor(QColor(0, 128, 0));
        RichEdit1->addLine(cp1251::decode(line));
    }
    if (const auto action = reports::interpret(line)) {
        if (action->kind == reports::Action::Kind::SetText) {
            m_graphs.reported(action->target, action->text);
            // Controllers repeat unchanged positions; skip the relayout then.
            auto* edit = control<QLineEdit>(action->target);
            if (edit && edit->text() != action->text)
                edit->setText(action->text);
        } else {
            auto* indicator = control<SpeedButton>(action->target);
            auto* source = control<SpeedButton>(action->source);
            if (indicator && source)
                indicator->setGlyph(action->tripped ? monochrome(indicator->glyph())
                                                    : source->glyph());
        }
    }
    if (m_hub.watched())
        m_hub.broadcast(ReplyText);
    LineLen = 0;
    ++m_reportLines;
}
