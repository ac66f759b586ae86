/*
 * Wraps a preview window that the caller owns and forwards each call straight to it, keeping no
 * state of its own beyond a reference and the control pointers copied from it. Tests can therefore
 * run a handler, then read the reader, path or controls and see the window's live state.
 */
#pragma once
// What the tests reach inside the preview window: its controls and timer, the
// reader, the simulated input and the path it draws, and its handlers, called
// as the controls would call them.
#include "app/TForm2.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>

class TForm2Probe {
public:
    // The form must outlive the probe, and its control pointers must be set already, since they
    // are copied here once and not checked for null.
    explicit TForm2Probe(TForm2& form) : m_form(form) {}

    TForm2& form() const { return m_form; }

    bool DrawCmd1(const QString& text) const { return m_form.DrawCmd1(text); }
    void DrawCmd0(const QString& text) const { m_form.DrawCmd0(text); }
    void Redraw() const { m_form.Redraw(); }

    // Const methods can still hand out mutable parts, because constness does not pass through the
    // reference m_form; only the simulated input is read-only.
    preview::Reader& reader() const { return m_form.m_reader; }
    const preview::SimInput& input() const { return m_form.m_input; }
    preview::PathStore& path() const { return m_form.m_path; }
    preview::PathView& view() const { return m_form.m_view; }

    // Runs the tick at once in the caller, without waiting for the timer's interval or the event
    // loop.
    void Timer1Timer() const { m_form.Timer1Timer(); }
    void Button9Click() const { m_form.Button9Click(); }
    void CheckBox1Click() const { m_form.CheckBox1Click(); }
    void Button1Click() const { m_form.Button1Click(); }
    void Button2Click() const { m_form.Button2Click(); }
    void Button4Click() const { m_form.Button4Click(); }
    void Button5Click() const { m_form.Button5Click(); }
    void Button8Click() const { m_form.Button8Click(); }
    void TrackBar1Change() const { m_form.TrackBar1Change(); }

private:
    // Declared before the controls below: members initialise in declaration order, and their
    // initialisers read it.
    TForm2& m_form;

public:
    QScrollArea* const ScrollBox1 = m_form.ScrollBox1;
    PathPicture* const PathImage = m_form.PathImage;
    QPushButton* const Button1 = m_form.Button1;
    QPushButton* const Button2 = m_form.Button2;
    QPushButton* const Button3 = m_form.Button3;
    QPushButton* const Button4 = m_form.Button4;
    QPushButton* const Button5 = m_form.Button5;
    QPushButton* const Button8 = m_form.Button8;
    QPushButton* const Button9 = m_form.Button9;
    QLineEdit* const Edit1 = m_form.Edit1;
    QLineEdit* const Edit2 = m_form.Edit2;
    QLineEdit* const Edit3 = m_form.Edit3;
    QLineEdit* const Edit4 = m_form.Edit4;
    QSlider* const TrackBar1 = m_form.TrackBar1;
    QPlainTextEdit* const Memo1 = m_form.Memo1;
    LogView* const RichEdit1 = m_form.RichEdit1;
    QCheckBox* const CheckBox1 = m_form.CheckBox1;
    // A reference, not a pointer like the controls: starting or stopping it acts on the form's own
    // timer.
    QTimer& Timer1 = m_form.Timer1;
};
