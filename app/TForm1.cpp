#include "TForm1.h"

#include "Fonts.h"
#include "Glyphs.h"
#include "GraphWindow.h"
#include "LogView.h"
#include "PortComboBox.h"
#include "TForm2.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace {

struct BoxRow {
    const char* name;
    const char* caption;
    int x, y, w, h;
    bool bold;
};
constexpr BoxRow kBoxes[] = {
    {"GroupBox1", "Порт", 0, 0, 129, 113, false},
    {"GroupBox8", "UDP сервер", 136, 0, 121, 57, true},
    {"GroupBox6", "UDP клиент", 136, 56, 121, 57, true},
    {"GroupBox2", "Передача данных", 0, 116, 257, 480, false},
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
constexpr EditRow kEdits[] = {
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

// The read-outs: position column at 800, set-position column at 880.
struct ReadoutRow {
    const char* label;
    int top;
    const char* position;
    const char* setPosition; // nullptr for the heaters
};
constexpr ReadoutRow kReadouts[] = {
    {"x", 256, "Edit7", "Edit56"},  {"y", 288, "Edit8", "Edit57"},  {"z", 320, "Edit9", "Edit58"},
    {"c", 352, "Edit28", "Edit59"}, {"e", 384, "Edit29", "Edit60"}, {"t", 416, "Edit30", nullptr},
    {"t1", 448, "Edit63", nullptr},
};

struct LabelRow {
    const char* name;
    const char* parent;
    int x, y, w, h;
    const char* text;
    int boldPixels; // 0: the window's font
};
constexpr LabelRow kLabels[] = {
    {"Label1", "GroupBox8", 8, 18, 30, 13, "Порт", 0},
    {"Label3", "GroupBox6", 8, 18, 30, 13, "Порт", 0},
    {"Label2", "GroupBox2", 8, 16, 120, 13, "Принятые данные:", 0},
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

struct ButtonRow {
    const char* name;
    const char* parent;
    const char* caption;
    int x, y, w, h;
};
constexpr ButtonRow kButtons[] = {
    {"Button3", "GroupBox2", "Очистка", 8, 440, 75, 25},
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
    {"Button2", nullptr, "Отправить", 632, 488, 73, 25},
    {"Button11", nullptr, "Выполнить", 712, 488, 67, 25},
    {"Button2_", nullptr, "Отправить", 632, 520, 73, 25},
    {"Button11_", nullptr, "Выполнить", 712, 520, 67, 25},
    {"Button4", nullptr, "Закрыть", 896, 488, 73, 25},
};

struct TrackRow {
    const char* name;
    const char* parent;
    int x, w, maximum, position;
};
constexpr TrackRow kTracks[] = {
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
constexpr JogRow kJogs[] = {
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

template <class W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    buildLayout();
    registerControls();
    // The port is closed at start-up.
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    // The layout's timer ticks once after start-up; its handler stops it.
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(18);
    Timer1.start();
    connect(control<QPushButton>("Button4"), &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(SpeedButton15, &QToolButton::clicked, this, &TForm1::SpeedButton15Click);
    setupSerial();
    setupPanel();
    setupRelay();
    setupGraphs();
    // The window opens with the focus on itself, where no key changes anything;
    // Tab goes on to the first control.
    setFocus();
}

TForm1::~TForm1() = default;

void TForm1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setFont(fonts::sans(11));
    setFixedSize(986, 624);
    move(377, 111);

    QHash<QString, QWidget*> boxes;
    const auto parentOf = [&](const char* name) -> QWidget* {
        return name ? boxes.value(QString::fromLatin1(name)) : this;
    };
    for (const BoxRow& b : kBoxes) {
        auto* box =
            place(new QGroupBox(QString::fromUtf8(b.caption), this), b.name, b.x, b.y, b.w, b.h);
        if (b.bold) {
            QFont f = box->font();
            f.setBold(true);
            box->setFont(f);
        }
        boxes.insert(QString::fromLatin1(b.name), box);
    }
    for (const LabelRow& l : kLabels) {
        auto* label = place(new QLabel(QString::fromUtf8(l.text), parentOf(l.parent)), l.name, l.x,
                            l.y, l.w, l.h);
        if (l.boldPixels)
            label->setFont(fonts::sans(l.boldPixels, true));
    }
    for (const EditRow& e : kEdits)
        place(new QLineEdit(QString::fromUtf8(e.text), parentOf(e.parent)), e.name, e.x, e.y, e.w,
              e.h);
    for (const ReadoutRow& r : kReadouts) {
        auto* label = place(new QLabel(QString::fromLatin1(r.label), this), "", 784, r.top, 16, 24);
        label->setFont(fonts::sans(19, true));
        for (const auto& [name, left] :
             {std::pair{r.position, 800}, std::pair{r.setPosition, 880}}) {
            if (!name)
                continue;
            auto* edit = place(new Readout(QStringLiteral("0"), this), name, left, r.top, 81, 33);
            edit->setFont(fonts::sans(21, true));
            if (qstrcmp(name, "Edit7") == 0) {
                QPalette navy = edit->palette();
                navy.setColor(QPalette::Text, QColor(0, 0, 128));
                edit->setPalette(navy);
            }
        }
    }
    for (const ButtonRow& b : kButtons)
        place(new Button(QString::fromUtf8(b.caption), parentOf(b.parent)), b.name, b.x, b.y, b.w,
              b.h);
    for (const TrackRow& t : kTracks) {
        auto* bar = place(new QSlider(Qt::Vertical, parentOf(t.parent)), t.name, t.x, 40, t.w, 150);
        bar->setRange(0, t.maximum);
        bar->setPageStep(1);
        bar->setTickInterval(1);
        bar->setTickPosition(QSlider::TicksRight);
        // Position 0 at the top, as the original bars; the keys and the wheel
        // move the thumb the way they point (Up and PageUp move it up).
        bar->setInvertedAppearance(true);
        bar->setInvertedControls(true);
        bar->setValue(t.position);
    }
    for (const JogRow& j : kJogs) {
        auto* button = place(new SpeedButton(boxes.value(QStringLiteral("GroupBox3"))), j.name, j.x,
                             j.y, 23, 22);
        button->setGlyph(arrowGlyph(j.arrow));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
    }

    // Port group.
    QWidget* portBox = boxes.value(QStringLiteral("GroupBox1"));
    ComboBox1 = place(new PortComboBox(portBox), "ComboBox1", 8, 18, 65, 21);
    for (int i = 1; i <= 15; ++i)
        ComboBox1->addItem(QStringLiteral("COM%1").arg(i));
    ComboBox1->addItem(QString());
    ComboBox1->setCurrentText(QStringLiteral("COM4"));
    ComboBox2 = place(new QComboBox(portBox), "ComboBox2", 8, 44, 65, 21);
    ComboBox2->addItems({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                         "38400", "56000", "57600", "115200"});
    ComboBox2->setCurrentText(QStringLiteral("57600"));
    CheckBox1 = place(new QCheckBox(QStringLiteral("DTR"), portBox), "CheckBox1", 78, 20, 47, 17);
    CheckBox2 = place(new QCheckBox(QStringLiteral("RTS"), portBox), "CheckBox2", 78, 46, 47, 17);
    SpeedButton1 = place(new SpeedButton(portBox), "SpeedButton1", 8, 76, 113, 25);
    SpeedButton1->setText(QStringLiteral("Открыть"));
    SpeedButton1->setCheckable(true);

    // Relay server and client link.
    QWidget* serverBox = boxes.value(QStringLiteral("GroupBox8"));
    QWidget* clientBox = boxes.value(QStringLiteral("GroupBox6"));
    CheckBox6 = place(new QCheckBox(QStringLiteral("Активировать"), serverBox), "CheckBox6", 10, 38,
                      103, 17);
    CheckBox5 =
        place(new QCheckBox(QStringLiteral("Подключить"), clientBox), "CheckBox5", 10, 38, 93, 17);
    for (QCheckBox* box : {CheckBox5, CheckBox6}) {
        QFont f = box->font();
        f.setBold(false);
        box->setFont(f);
    }
    UpDown2 = place(new UpDown(serverBox, 1000, 1010, 1000), "UpDown2", 97, 16, 15, 21);
    UpDown1 = place(new UpDown(clientBox, 1000, 1010, 1000), "UpDown1", 97, 16, 15, 21);

    // Receive view and its switches.
    QWidget* receiveBox = boxes.value(QStringLiteral("GroupBox2"));
    RichEdit1 = place(new LogView(receiveBox), "RichEdit1", 8, 32, 241, 400);
    RichEdit1->setFont(fonts::mono(12, true));
    CheckBox3 =
        place(new QCheckBox(QStringLiteral("Просмотр"), receiveBox), "CheckBox3", 92, 444, 77, 17);
    CheckBox3->setChecked(true);
    CheckBox4 =
        place(new QCheckBox(QStringLiteral("[hex]"), receiveBox), "CheckBox4", 176, 444, 57, 17);

    SpeedButton15 = place(new SpeedButton(this), "SpeedButton15", 824, 488, 65, 25);
    SpeedButton15->setText(QStringLiteral("Просмотр"));
    SpeedButton15->setCheckable(true);

    StatusBar1 = new StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, height() - StatusBar::kHeight, width(), StatusBar::kHeight);
}

void TForm1::registerControls() {
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!w->objectName().isEmpty())
            m_controls.insert(w->objectName(), w);
    }
    Edit5 = control<QLineEdit>("Edit5");
    Edit6 = control<QLineEdit>("Edit6");
    Edit10 = control<QLineEdit>("Edit10");
    Edit10_ = control<QLineEdit>("Edit10_");
    Edit40 = control<QLineEdit>("Edit40");
    Edit41 = control<QLineEdit>("Edit41");
    for (QLineEdit* e : {Edit5, Edit6, Edit40, Edit41})
        e->setReadOnly(true);
    UpDown1->setBuddy(Edit5);
    UpDown2->setBuddy(Edit6);
}

void TForm1::setPreview(TForm2* preview) {
    m_preview = preview;
    // Closing the preview pops the toggle up; setChecked runs no click handler.
    connect(preview, &TForm2::closed, this, [this] { SpeedButton15->setChecked(false); });
    connect(preview, &TForm2::mainWindowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}

void TForm1::SpeedButton15Click() {
    if (!m_preview)
        return;
    m_preview->setVisible(SpeedButton15->isChecked());
}

void TForm1::Button4Click() {
    close();
}

bool TForm1::focusNextPrevChild(bool next) {
    // A focused control that is disabled (the port lists when the port opens,
    // DTR and RTS when it closes) would hand the focus to the next control in
    // the chain, where a key could change a value nobody chose. The focus goes
    // back to the window instead.
    if (QWidget* focused = focusWidget(); focused && focused != this && !focused->isEnabled()) {
        setFocus();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    Q_EMIT closed();
}
