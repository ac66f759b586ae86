// The keyboard's jog keys: JogKeyboard judges each key, and a press it makes
// goes the way a click on the arrow goes (deliver); the port's close or loss
// disarms them.
#include "app/JogKeyboard.h"
#include "app/TForm1.h"

void TForm1::setupKeys() {
    m_jogKeys = new JogKeyboard(
        *this,
        [this](const commands::Press& press) {
            deliver(press);
            m_graphs.pressed(press);
        },
        [this] { return m_link.isOpen(); });
    connect(this, &TForm1::portStateChanged, m_jogKeys, [this](bool open) {
        if (!open)
            m_jogKeys->disarm();
    });
}
