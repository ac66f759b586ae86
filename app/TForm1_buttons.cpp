// The panel's named handlers. Each one only names its control; the line comes
// from the command catalogue and the value lists.
#include "TForm1.h"
#include "ValueSelectors.h"

#include <QLineEdit>
#include <QSlider>

// Turns each panel event into one call that carries the control's name as a string. Track bar
// handlers come through trackBarChange, which finds the bar's row in the selector table and writes
// the text for its position into that row's edit box; they send nothing. Button handlers pass
// their name to sendCommand, either on a click without modifiers or on a mouse press with the
// modifiers held. A command is composed from the edit boxes' current texts, so a slider's value
// goes out only with a later button press.
void TForm1::trackBarChange(const char* trackBar) {
    const selectors::SelectorRow* row = selectors::find(trackBar);
    // A name without a row in the table ends here, leaving the edit box as it was.
    if (!row)
        return;
    // The handlers get no position, so it is read from the slider now; setText replaces whatever
    // the operator had typed in the box.
    control<QLineEdit>(row->edit)->setText(
        selectors::valueText(row->list, control<QSlider>(trackBar)->value()));
}

// The numbers don't follow the boxes: GroupBox3 holds bars 1, 8, 9, 19 and 20, GroupBox4 holds 2
// to 7 and 13 to 16, and GroupBox5 holds 10 to 12, 17 and 18.
void TForm1::TrackBar1Change() {
    trackBarChange("TrackBar1");
}
void TForm1::TrackBar2Change() {
    trackBarChange("TrackBar2");
}
void TForm1::TrackBar3Change() {
    trackBarChange("TrackBar3");
}
void TForm1::TrackBar4Change() {
    trackBarChange("TrackBar4");
}
void TForm1::TrackBar5Change() {
    trackBarChange("TrackBar5");
}
void TForm1::TrackBar6Change() {
    trackBarChange("TrackBar6");
}
void TForm1::TrackBar7Change() {
    trackBarChange("TrackBar7");
}
void TForm1::TrackBar8Change() {
    trackBarChange("TrackBar8");
}
void TForm1::TrackBar9Change() {
    trackBarChange("TrackBar9");
}
void TForm1::TrackBar10Change() {
    trackBarChange("TrackBar10");
}
void TForm1::TrackBar11Change() {
    trackBarChange("TrackBar11");
}
void TForm1::TrackBar12Change() {
    trackBarChange("TrackBar12");
}
void TForm1::TrackBar13Change() {
    trackBarChange("TrackBar13");
}
void TForm1::TrackBar14Change() {
    trackBarChange("TrackBar14");
}
void TForm1::TrackBar15Change() {
    trackBarChange("TrackBar15");
}
void TForm1::TrackBar16Change() {
    trackBarChange("TrackBar16");
}
void TForm1::TrackBar17Change() {
    trackBarChange("TrackBar17");
}
void TForm1::TrackBar18Change() {
    trackBarChange("TrackBar18");
}
void TForm1::TrackBar19Change() {
    trackBarChange("TrackBar19");
}
void TForm1::TrackBar20Change() {
    trackBarChange("TrackBar20");
}

void TForm1::SpeedButton2Click() {
    sendCommand("SpeedButton2");
}
void TForm1::SpeedButton3Click() {
    sendCommand("SpeedButton3");
}
void TForm1::SpeedButton4Click() {
    sendCommand("SpeedButton4");
}
void TForm1::SpeedButton5Click() {
    sendCommand("SpeedButton5");
}
void TForm1::SpeedButton6Click() {
    sendCommand("SpeedButton6");
}
void TForm1::SpeedButton7Click() {
    sendCommand("SpeedButton7");
}
void TForm1::SpeedButton8Click() {
    sendCommand("SpeedButton8");
}
// The click numbers jump from 8 to 16 because 9 to 14 send on the mouse press below and
// SpeedButton15 is the preview toggle.
void TForm1::SpeedButton16Click() {
    sendCommand("SpeedButton16");
}
void TForm1::SpeedButton17Click() {
    sendCommand("SpeedButton17");
}
void TForm1::SpeedButton18Click() {
    sendCommand("SpeedButton18");
}
void TForm1::SpeedButton19Click() {
    sendCommand("SpeedButton19");
}
void TForm1::SpeedButton20Click() {
    sendCommand("SpeedButton20");
}
void TForm1::SpeedButton21Click() {
    sendCommand("SpeedButton21");
}
void TForm1::SpeedButton22Click() {
    sendCommand("SpeedButton22");
}

// The mouse button is left unnamed because it plays no part: only the modifiers reach the command.
void TForm1::SpeedButton9MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton9", shift);
}
void TForm1::SpeedButton10MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton10", shift);
}
void TForm1::SpeedButton11MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton11", shift);
}
void TForm1::SpeedButton12MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton12", shift);
}
// As end-stop indicators the z pair runs the other way round: 13 shows z_max and 14 z_min, while 9
// and 11 show the minimum of y and x.
void TForm1::SpeedButton13MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton13", shift);
}
void TForm1::SpeedButton14MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("SpeedButton14", shift);
}

// The mouse-down jog buttons send on the press; the click that follows the
// release must send nothing.
void TForm1::SpeedButton9Click() {}
void TForm1::SpeedButton10Click() {}
void TForm1::SpeedButton11Click() {}
void TForm1::SpeedButton12Click() {}
void TForm1::SpeedButton13Click() {}
void TForm1::SpeedButton14Click() {}

void TForm1::Button5Click() {
    sendCommand("Button5");
}
// Button5 and Button6 have captions that differ only in the case of the last letter, Speed_v and
// Speed_V, so keep the two names apart.
void TForm1::Button6Click() {
    sendCommand("Button6");
}
void TForm1::Button7Click() {
    sendCommand("Button7");
}

// No click handlers: these act on a mouse press only, never from the keyboard.
void TForm1::Button1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button1", shift);
}
// Button8 and Button1 stand in the left column of the move box, Button9 and Button10 in the right
// one; each column has a "go" above a "GO".
void TForm1::Button8MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button8", shift);
}
void TForm1::Button9MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button9", shift);
}
void TForm1::Button10MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button10", shift);
}
// Four buttons share the caption "Set": 12 and 13 belong to the two "Temp" boxes, 15 and 16 to the
// columns of "Delay".
void TForm1::Button12MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button12", shift);
}
void TForm1::Button13MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button13", shift);
}
void TForm1::Button15MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button15", shift);
}
void TForm1::Button16MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift) {
    sendCommand("Button16", shift);
}
