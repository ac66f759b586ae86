#pragma once
// The armed jog keys of the main window. Ctrl+J arms them (only while the
// port is open); each key of jogkeys::kKeys then presses its axis's inner step
// arrow: the same row of the command catalogue, the same step box, the same
// checks, one line per physical press (KeyRepeat). They disarm on Ctrl+J
// again, Esc, the port closing or being lost, the window losing the focus, and
// the focus going to a text box, a list or a step selector (where keys do what
// they always did). While armed, a coloured frame surrounds the "Go" arrows
// and the status bar says so.
#include "protocol/Commands.h"
#include "widgets/KeyRepeat.h"

#include <QObject>
#include <functional>

class QKeyEvent;
class QLabel;
class QWidget;

class JogKeyboard : public QObject {
    Q_OBJECT
public:
    // The window hands a press on as its own buttons do.
    using Deliver = std::function<void(const commands::Press& press)>;
    using PortOpen = std::function<bool()>;

    // `window` holds the "Go" group box (GroupBox3) with the arrows and
    // their step boxes, and the status bar (StatusBar1).
    JogKeyboard(QWidget& window, Deliver deliver, PortOpen portOpen);

    bool armed() const { return m_armed; }
    void disarm();
    // The focus in `w` leaves the keys to it: a text box, a list, a selector.
    static bool keepsKeys(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyEvent(QKeyEvent& event);
    void toggle();
    void arm();
    void show();
    void jog(const commands::CommandRow& row, commands::Destination to);

    QWidget& m_window;
    Deliver m_deliver;
    PortOpen m_portOpen;
    QWidget* m_frame = nullptr;
    QLabel* m_note = nullptr;
    KeyRepeat m_repeat;
    bool m_armed = false;
};
