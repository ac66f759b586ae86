#pragma once
// The main window's layout as tables: where each control sits, its caption or
// initial text and its font. TForm1::buildLayout reads every table with one
// loop; the controls are named as the layout names them. The Russian captions
// are marked for the catalogue and shown through caption(); the Latin ones
// ("Go", "Speed_v", "Set", "DTR") are names the operator knows from the
// machine and stay as they are in every language.
#include "app/Palette.h"
#include "protocol/Quantities.h"
#include "widgets/Glyphs.h"

#include <QCoreApplication>
#include <QRgb>
#include <QString>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace layout {

// A caption of the layout in the window's language. An entry that bears the
// control's name wins over the word's common one.
inline QString caption(const char* text, const char* control) {
    return QCoreApplication::translate("TForm1", text, control);
}

struct BoxRow {
    const char* name;
    const char* caption;
    int x, y, w, h;
    bool bold;
};
inline constexpr BoxRow kBoxes[] = {
    {"GroupBox1", QT_TRANSLATE_NOOP("TForm1", "Порт"), 0, 0, 129, 113, false},
    {"GroupBox8", QT_TRANSLATE_NOOP("TForm1", "UDP сервер"), 136, 0, 121, 57, true},
    {"GroupBox6", QT_TRANSLATE_NOOP("TForm1", "UDP клиент"), 136, 56, 121, 57, true},
    {"GroupBox2", QT_TRANSLATE_NOOP("TForm1", "Передача данных"), 0, 116, 257, 480, false},
    {"GroupBox3", "Go", 264, 0, 177, 393, false},
    {"GroupBox4", "Speed v V", 448, 0, 329, 249, false},
    {"GroupBox5", " Mx", 784, 0, 177, 249, false},
    {"GroupBox7", "Go", 448, 248, 129, 209, false},
    {"GroupBox9", "Delay", 584, 248, 129, 209, false},
    {"GroupBox10", "Temp", 720, 248, 57, 105, false},
    {"GroupBox11", "Temp", 720, 352, 57, 105, false},
};

struct EditRow {
    const char* name;
    const char* parent; // nullptr: the window itself
    int x, y, w, h;
    const char* text;
};
inline constexpr EditRow kEdits[] = {
    // jog values
    {"Edit1", "GroupBox3", 8, 192, 33, 21, "1"},
    {"Edit17", "GroupBox3", 40, 192, 33, 21, "1"},
    {"Edit18", "GroupBox3", 72, 192, 33, 21, "1"},
    {"Edit33", "GroupBox3", 104, 192, 33, 21, "1"},
    {"Edit34", "GroupBox3", 136, 192, 33, 21, "1"},
    // speed sets v and V
    {"Edit11", "GroupBox4", 3, 192, 30, 21, "10"},
    {"Edit12", "GroupBox4", 35, 192, 30, 21, "10"},
    {"Edit13", "GroupBox4", 67, 192, 30, 21, "50"},
    {"Edit14", "GroupBox4", 99, 192, 30, 21, "50"},
    {"Edit15", "GroupBox4", 131, 192, 30, 21, "2"},
    {"Edit16", "GroupBox4", 163, 192, 30, 21, "2"},
    {"Edit22", "GroupBox4", 195, 192, 30, 21, "50"},
    {"Edit23", "GroupBox4", 227, 192, 30, 21, "50"},
    {"Edit24", "GroupBox4", 259, 192, 30, 21, "50"},
    {"Edit25", "GroupBox4", 291, 192, 30, 21, "50"},
    // Mx
    {"Edit19", "GroupBox5", 8, 192, 33, 21, "10"},
    {"Edit20", "GroupBox5", 40, 192, 33, 21, "10"},
    {"Edit21", "GroupBox5", 72, 192, 33, 21, "256"},
    {"Edit26", "GroupBox5", 104, 192, 33, 21, "1"},
    {"Edit27", "GroupBox5", 136, 192, 33, 21, "1"},
    // move box
    {"Edit2", "GroupBox7", 8, 20, 49, 21, "0"},
    {"Edit3", "GroupBox7", 8, 44, 49, 21, "0"},
    {"Edit4", "GroupBox7", 8, 68, 49, 21, "0"},
    {"Edit31", "GroupBox7", 8, 92, 49, 21, "0"},
    {"Edit32", "GroupBox7", 8, 116, 49, 21, "0"},
    {"Edit35", "GroupBox7", 72, 20, 49, 21, "0"},
    {"Edit36", "GroupBox7", 72, 44, 49, 21, "0"},
    {"Edit37", "GroupBox7", 72, 68, 49, 21, "0"},
    {"Edit38", "GroupBox7", 72, 92, 49, 21, "0"},
    {"Edit39", "GroupBox7", 72, 116, 49, 21, "0"},
    // delays
    {"Edit46", "GroupBox9", 8, 20, 49, 21, "5000"},
    {"Edit47", "GroupBox9", 8, 44, 49, 21, "5000"},
    {"Edit48", "GroupBox9", 8, 68, 49, 21, "5000"},
    {"Edit49", "GroupBox9", 8, 92, 49, 21, "5000"},
    {"Edit50", "GroupBox9", 8, 116, 49, 21, "5000"},
    {"Edit51", "GroupBox9", 72, 20, 49, 21, "5000"},
    {"Edit52", "GroupBox9", 72, 44, 49, 21, "5000"},
    {"Edit53", "GroupBox9", 72, 68, 49, 21, "5000"},
    {"Edit54", "GroupBox9", 72, 92, 49, 21, "-1"},
    {"Edit55", "GroupBox9", 72, 116, 49, 21, "-1"},
    // heaters
    {"Edit42", "GroupBox10", 24, 20, 25, 21, "200"},
    {"Edit43", "GroupBox10", 24, 44, 25, 21, "0"},
    {"Edit44", "GroupBox11", 24, 20, 25, 21, "0"},
    {"Edit45", "GroupBox11", 24, 44, 25, 21, "0"},
    // command lines and their length read-outs
    {"Edit10", nullptr, 264, 488, 369, 21, ""},
    {"Edit40", nullptr, 784, 488, 25, 21, "0"},
    {"Edit10_", nullptr, 264, 520, 369, 21, ""},
    {"Edit41", nullptr, 784, 520, 25, 21, "0"},
    // relay port fields (read-only; the up-downs write them)
    {"Edit6", "GroupBox8", 56, 16, 41, 21, ""},
    {"Edit5", "GroupBox6", 56, 16, 41, 21, ""},
};

// The control that shows each quantity (protocol/Quantities.h), by its short
// name: a read-out (placed by kReadouts), or an end-stop indicator among the
// jog buttons with the jog button whose picture is its normal state.
struct ShownRow {
    const char* quantity;
    const char* control;
    const char* normalPicture; // an indicator's; nullptr for a read-out
};
inline constexpr ShownRow kShown[] = {
    {"x", "Edit7", nullptr},
    {"x_set", "Edit56", nullptr},
    {"y", "Edit8", nullptr},
    {"y_set", "Edit57", nullptr},
    {"z", "Edit9", nullptr},
    {"z_set", "Edit58", nullptr},
    {"c", "Edit28", nullptr},
    {"c_set", "Edit59", nullptr},
    {"e", "Edit29", nullptr},
    {"e_set", "Edit60", nullptr},
    {"t", "Edit30", nullptr},
    {"t1", "Edit63", nullptr},
    {"x_min", "SpeedButton11", "SpeedButton4"},
    {"x_max", "SpeedButton12", "SpeedButton5"},
    {"y_min", "SpeedButton9", "SpeedButton2"},
    {"y_max", "SpeedButton10", "SpeedButton3"},
    {"z_min", "SpeedButton14", "SpeedButton7"},
    {"z_max", "SpeedButton13", "SpeedButton6"},
};

// The row of kShown of a quantity; std::size(kShown) for none.
constexpr std::size_t shownRow(std::string_view quantity) {
    for (std::size_t i = 0; i < std::size(kShown); ++i)
        if (quantity == kShown[i].quantity)
            return i;
    return std::size(kShown);
}

// The row of kQuantities that a control shows; quantities::kCount for none.
constexpr std::size_t quantityShownBy(std::string_view control) {
    for (const ShownRow& row : kShown)
        if (control == row.control)
            return quantities::find(row.quantity);
    return quantities::kCount;
}

namespace detail {
// Every quantity has one control, which an end-stop's indicator has a normal
// picture for.
constexpr bool everyQuantityShown() {
    if (std::size(kShown) != quantities::kCount)
        return false;
    for (const quantities::Quantity& q : quantities::kQuantities) {
        const std::size_t row = shownRow(q.name);
        if (row == std::size(kShown) ||
            (kShown[row].normalPicture != nullptr) != (q.kind == quantities::Kind::EndStop))
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::everyQuantityShown(), "kShown: one control for each quantity");

// The read-outs: a label at 784, the position column at 800 and the
// set-position column at 880, each row in its text colour. A row names the
// quantities it shows; their controls are kShown's.
inline constexpr int kReadoutLabelLeft = 784;
inline constexpr int kPositionLeft = 800;
inline constexpr int kSetPositionLeft = 880;
struct ReadoutRow {
    const char* label;
    int top;
    const char* position;    // the quantity's short name
    const char* setPosition; // the same; nullptr for the heaters
    QRgb positionColor;      // 0: the palette's text colour
};
inline constexpr ReadoutRow kReadouts[] = {
    {"x", 256, "x", "x_set", palette::kXReadout},
    {"y", 288, "y", "y_set", 0},
    {"z", 320, "z", "z_set", 0},
    {"c", 352, "c", "c_set", 0},
    {"e", 384, "e", "e_set", 0},
    {"t", 416, "t", nullptr, 0},
    {"t1", 448, "t1", nullptr, 0},
};

// The read-out control of a quantity of kReadouts.
constexpr const char* controlOf(std::string_view quantity) {
    const std::size_t row = shownRow(quantity);
    return row < std::size(kShown) ? kShown[row].control : nullptr;
}

namespace detail {
// Every quantity of kReadouts has a read-out, not an indicator.
constexpr bool readoutsShown() {
    for (const ReadoutRow& r : kReadouts) {
        for (const char* q : {r.position, r.setPosition}) {
            if (q && (shownRow(q) == std::size(kShown) || kShown[shownRow(q)].normalPicture))
                return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::readoutsShown(), "kReadouts: every quantity shown by a read-out");

struct LabelRow {
    const char* name;
    const char* parent;
    int x, y, w, h;
    const char* text;
    int boldPixels; // 0: the window's font
};
inline constexpr LabelRow kLabels[] = {
    {"Label1", "GroupBox8", 8, 18, 30, 13, QT_TRANSLATE_NOOP("TForm1", "Порт"), 0},
    {"Label3", "GroupBox6", 8, 18, 30, 13, QT_TRANSLATE_NOOP("TForm1", "Порт"), 0},
    {"Label2", "GroupBox2", 8, 16, 120, 13, QT_TRANSLATE_NOOP("TForm1", "Принятые данные:"), 0},
    // axis labels over the track bars
    {"", "GroupBox3", 21, 16, 16, 22, "x", 19},
    {"", "GroupBox3", 54, 16, 16, 22, "y", 19},
    {"", "GroupBox3", 78, 16, 16, 22, "z", 19},
    {"", "GroupBox3", 110, 16, 16, 22, "c", 19},
    {"", "GroupBox3", 142, 16, 16, 22, "e", 19},
    {"", "GroupBox4", 21, 16, 16, 22, "x", 19},
    {"", "GroupBox4", 94, 16, 16, 22, "y", 19},
    {"", "GroupBox4", 158, 16, 16, 22, "z", 19},
    {"", "GroupBox4", 222, 16, 16, 22, "c", 19},
    {"", "GroupBox4", 286, 16, 16, 22, "e", 19},
    {"", "GroupBox5", 21, 16, 16, 22, "x", 19},
    {"", "GroupBox5", 46, 16, 16, 22, "y", 19},
    {"", "GroupBox5", 78, 16, 16, 22, "z", 19},
    {"", "GroupBox5", 110, 16, 16, 22, "c", 19},
    {"", "GroupBox5", 142, 16, 16, 22, "e", 19},
    // move and delay grids
    {"", "GroupBox7", 58, 17, 12, 13, "x", 0},
    {"", "GroupBox7", 58, 41, 12, 13, "y", 0},
    {"", "GroupBox7", 58, 65, 12, 13, "z", 0},
    {"", "GroupBox7", 58, 89, 12, 13, "c", 0},
    {"", "GroupBox7", 58, 113, 12, 13, "e", 0},
    {"", "GroupBox9", 58, 17, 12, 13, "x", 0},
    {"", "GroupBox9", 58, 41, 12, 13, "y", 0},
    {"", "GroupBox9", 58, 65, 12, 13, "z", 0},
    {"", "GroupBox9", 58, 89, 12, 13, "c", 0},
    {"", "GroupBox9", 58, 113, 12, 13, "e", 0},
    // heaters
    {"", "GroupBox10", 8, 17, 14, 13, "t", 0},
    {"", "GroupBox10", 8, 41, 14, 13, "t1", 0},
    {"", "GroupBox11", 8, 17, 14, 13, "t", 0},
    {"", "GroupBox11", 8, 41, 14, 13, "t1", 0},
};

// "Закрыть" closes the port on SpeedButton1 and ends the program on Button4:
// the latter's entry in the catalogue bears its name, so the languages that
// need two words ("Close port", "Quit") have them.
inline constexpr const char* kQuitCaption[] = QT_TRANSLATE_NOOP3("TForm1", "Закрыть", "Button4");
struct ButtonRow {
    const char* name;
    const char* parent;
    const char* caption;
    int x, y, w, h;
};
inline constexpr ButtonRow kButtons[] = {
    {"Button3", "GroupBox2", QT_TRANSLATE_NOOP("TForm1", "Очистка"), 8, 440, 75, 25},
    {"Button5", "GroupBox4", "Speed_v", 8, 216, 89, 25},
    {"Button6", "GroupBox4", "Speed_V", 102, 216, 91, 25},
    {"Button7", "GroupBox5", "M", 6, 216, 91, 25},
    {"Button8", "GroupBox7", "go", 8, 144, 49, 25},
    {"Button1", "GroupBox7", "GO", 8, 176, 49, 25},
    {"Button9", "GroupBox7", "go", 72, 144, 49, 25},
    {"Button10", "GroupBox7", "GO", 72, 176, 49, 25},
    {"Button15", "GroupBox9", "Set", 8, 176, 49, 25},
    {"Button16", "GroupBox9", "Set", 72, 176, 49, 25},
    {"Button12", "GroupBox10", "Set", 8, 72, 41, 25},
    {"Button13", "GroupBox11", "Set", 8, 72, 41, 25},
    {"Button2", nullptr, QT_TRANSLATE_NOOP("TForm1", "Отправить"), 632, 488, 73, 25},
    {"Button11", nullptr, QT_TRANSLATE_NOOP("TForm1", "Выполнить"), 712, 488, 67, 25},
    {"Button2_", nullptr, QT_TRANSLATE_NOOP("TForm1", "Отправить"), 632, 520, 73, 25},
    {"Button11_", nullptr, QT_TRANSLATE_NOOP("TForm1", "Выполнить"), 712, 520, 67, 25},
    {"Button4", nullptr, kQuitCaption[0], 896, 488, 73, 25},
};

struct TrackRow {
    const char* name;
    const char* parent;
    int x, w, maximum, position;
};
inline constexpr TrackRow kTracks[] = {
    {"TrackBar1", "GroupBox3", 8, 33, 12, 0},    {"TrackBar8", "GroupBox3", 40, 33, 12, 0},
    {"TrackBar9", "GroupBox3", 72, 33, 12, 0},   {"TrackBar19", "GroupBox3", 104, 33, 12, 0},
    {"TrackBar20", "GroupBox3", 136, 33, 12, 0}, {"TrackBar2", "GroupBox4", 16, 25, 8, 2},
    {"TrackBar3", "GroupBox4", 40, 25, 8, 2},    {"TrackBar4", "GroupBox4", 80, 25, 8, 4},
    {"TrackBar5", "GroupBox4", 104, 25, 8, 4},   {"TrackBar6", "GroupBox4", 144, 25, 8, 0},
    {"TrackBar7", "GroupBox4", 168, 25, 8, 0},   {"TrackBar13", "GroupBox4", 208, 25, 8, 4},
    {"TrackBar14", "GroupBox4", 232, 25, 8, 4},  {"TrackBar15", "GroupBox4", 272, 25, 8, 4},
    {"TrackBar16", "GroupBox4", 296, 25, 8, 4},  {"TrackBar10", "GroupBox5", 8, 33, 12, 3},
    {"TrackBar11", "GroupBox5", 40, 33, 12, 3},  {"TrackBar12", "GroupBox5", 72, 33, 12, 9},
    {"TrackBar17", "GroupBox5", 104, 33, 12, 0}, {"TrackBar18", "GroupBox5", 136, 33, 12, 0},
};

struct JogRow {
    const char* name;
    int x, y;
    Arrow arrow;
};
inline constexpr JogRow kJogs[] = {
    {"SpeedButton11", 2, 320, Arrow::Left},   {"SpeedButton4", 26, 320, Arrow::Left},
    {"SpeedButton5", 50, 320, Arrow::Right},  {"SpeedButton12", 74, 320, Arrow::Right},
    {"SpeedButton9", 34, 272, Arrow::Up},     {"SpeedButton2", 34, 296, Arrow::Up},
    {"SpeedButton3", 34, 339, Arrow::Down},   {"SpeedButton10", 34, 363, Arrow::Down},
    {"SpeedButton13", 74, 216, Arrow::Up},    {"SpeedButton6", 74, 240, Arrow::Up},
    {"SpeedButton7", 74, 267, Arrow::Down},   {"SpeedButton14", 74, 291, Arrow::Down},
    {"SpeedButton8", 106, 216, Arrow::Up},    {"SpeedButton16", 106, 240, Arrow::Up},
    {"SpeedButton17", 106, 267, Arrow::Down}, {"SpeedButton18", 106, 291, Arrow::Down},
    {"SpeedButton19", 138, 216, Arrow::Up},   {"SpeedButton20", 138, 240, Arrow::Up},
    {"SpeedButton21", 138, 267, Arrow::Down}, {"SpeedButton22", 138, 291, Arrow::Down},
};

// The port, network and receive groups' other controls, in the order they
// are made (which is the tab order). `text` is the caption; for an up-down,
// the edit that shows its position. `plain`: the window's plain font inside a
// bold group box.
enum class Kind { PortList, BaudList, Check, Toggle, UpDown, Log };
// The preview toggle's caption is the receive view's "Просмотр" too, but means
// the preview window: its entry in the catalogue bears the toggle's name.
inline constexpr const char* kPreviewCaption[] =
    QT_TRANSLATE_NOOP3("TForm1", "Просмотр", "SpeedButton15");
// The port button's captions: what pressing it does next.
inline constexpr const char* kOpenCaption = QT_TRANSLATE_NOOP("TForm1", "Открыть");
inline constexpr const char* kCloseCaption = QT_TRANSLATE_NOOP("TForm1", "Закрыть");
struct ControlRow {
    const char* name;
    Kind kind;
    const char* parent;
    int x, y, w, h;
    const char* text;
    bool checked;
    bool plain;
};
inline constexpr ControlRow kControls[] = {
    {"ComboBox1", Kind::PortList, "GroupBox1", 8, 18, 65, 21, "", false, false},
    {"ComboBox2", Kind::BaudList, "GroupBox1", 8, 44, 65, 21, "", false, false},
    {"CheckBox1", Kind::Check, "GroupBox1", 78, 20, 47, 17, "DTR", false, false},
    {"CheckBox2", Kind::Check, "GroupBox1", 78, 46, 47, 17, "RTS", false, false},
    {"SpeedButton1", Kind::Toggle, "GroupBox1", 8, 76, 113, 25, kOpenCaption, false, false},
    {"CheckBox6", Kind::Check, "GroupBox8", 10, 38, 103, 17,
     QT_TRANSLATE_NOOP("TForm1", "Активировать"), false, true},
    {"CheckBox5", Kind::Check, "GroupBox6", 10, 38, 93, 17,
     QT_TRANSLATE_NOOP("TForm1", "Подключить"), false, true},
    {"UpDown2", Kind::UpDown, "GroupBox8", 97, 16, 15, 21, "Edit6", false, false},
    {"UpDown1", Kind::UpDown, "GroupBox6", 97, 16, 15, 21, "Edit5", false, false},
    {"RichEdit1", Kind::Log, "GroupBox2", 8, 32, 241, 400, "", false, false},
    {"CheckBox3", Kind::Check, "GroupBox2", 92, 444, 77, 17,
     QT_TRANSLATE_NOOP("TForm1", "Просмотр"), true, false},
    {"CheckBox4", Kind::Check, "GroupBox2", 176, 444, 57, 17, "[hex]", false, false},
    {"SpeedButton15", Kind::Toggle, nullptr, 824, 488, 65, 25, kPreviewCaption[0], false, false},
};
// The relay's ports, on both up-downs.
inline constexpr int kFirstRelayPort = 1000;
inline constexpr int kLastRelayPort = 1010;

// Read-only edits: the port fields and the command lines' lengths.
inline constexpr const char* kReadOnly[] = {"Edit5", "Edit6", "Edit40", "Edit41"};

// The port lists: every name of the console's list and an empty entry, and
// the baud rates.
inline constexpr const char* kBaudRates[] = {"110",   "300",   "600",   "1200",  "2400",
                                             "4800",  "9600",  "14400", "19200", "38400",
                                             "56000", "57600", "115200"};
inline constexpr const char* kInitialPort = "COM4";
inline constexpr const char* kInitialBaud = "57600";

} // namespace layout
