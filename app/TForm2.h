#pragma once
// The preview window "VedUvaz UDI-3D": a simulated controller that reads the
// command lines routed to it and draws the path of its G commands.
//   DrawCmd1 -> simulated input (Edit2 shows its end) -> Timer1 / "SerialRead"
//   -> Reader::read_command -> log RichEdit1, path store -> Redraw -> PathImage.
// Timer1 sleeps while a tick would change nothing (the input used up, the
// status line shown) and whatever could give the reader work wakes it onto
// its grid of ticks (Ticks.h).
// The reader and the geometry are plain code (Reader.h, PathGeometry.h); the
// window only connects its controls to them.
#include "app/Dialogs.h"
#include "preview/PathGeometry.h"
#include "preview/Reader.h"
#include "preview/SimInput.h"
#include "widgets/KeyRepeat.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class LogView;
class PathPicture;

class TForm2 : public QWidget, private preview::ReaderHost {
    Q_OBJECT
    friend class TForm2Probe; // tests only

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    static constexpr const char* kCaption = "VedUvaz UDI-3D";
    // The reader takes one step, one character, a tick.
    static constexpr std::chrono::milliseconds kReaderTick{30};

    void setDialogs(Dialogs* dialogs) { m_dialogs = dialogs ? dialogs : &defaultDialogs(); }

    // Appends a routed command line (already ended by LF) to the simulated
    // input; a line that would take the input past its bound is refused with
    // a red line in the log, and false is returned.
    bool DrawCmd1(const QString& text);

Q_SIGNALS:
    void closed();
    void mainWindowRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Echo only, in purple.
    void DrawCmd0(const QString& text);
    // Builds the picture anew from the path store, the bounds and the scale.
    void Redraw() override;

    preview::Reader& reader() { return m_reader; }
    const preview::SimInput& input() const { return m_input; }
    preview::PathStore& path() { return m_path; }
    preview::PathView& view() { return m_view; }

    // Handlers.
    void Timer1Timer();
    void Button9Click();
    void CheckBox1Click();
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void Button5Click();
    void Button8Click();
    void TrackBar1Change();

    QScrollArea* ScrollBox1 = nullptr;
    PathPicture* PathImage = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    LogView* RichEdit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer Timer1;

    void buildLayout();
    // ReaderHost
    const QByteArray& inputText() override;
    void readerNote(preview::Note note, const QString& text) override;

    // Adds a text to the log: a routed line's own LF is not shown, and a text
    // holding several lines becomes several log lines.
    void addLogText(const QString& text);
    bool Edit2KeyDown(Qt::Key key, Qt::KeyboardModifiers modifiers);
    bool Edit3KeyDown(Qt::Key key, Qt::KeyboardModifiers modifiers);
    bool EditKeyPress(QLineEdit* edit, Qt::Key key);
    void showStatus();
    // A tick would read nothing and rewrite nothing.
    bool idle();
    // Starts Timer1 anew, as "Auto" and "Открыть" do: the grid starts now.
    void startTicks();
    // Wakes a sleeping Timer1 onto its grid when the reader runs on its own
    // and a tick has something to do.
    void wakeReader();

    Dialogs* m_dialogs = &defaultDialogs();
    preview::PathStore m_path;
    preview::PathView m_view;
    preview::Reader m_reader{*this, m_path};
    preview::SimInput m_input;
    // Timer1 ticks on its own (it may sleep meanwhile): from the start,
    // after "Auto" is ticked and after "Открыть".
    bool m_ticking = true;
    std::chrono::steady_clock::time_point m_tickGrid = std::chrono::steady_clock::now();
    // Shift+Enter in the input and log lines routes once per press.
    KeyRepeat m_edit2Repeat;
    KeyRepeat m_edit3Repeat;
};
