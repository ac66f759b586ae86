#pragma once
// Small widgets that stand in for the VCL controls the console is built from:
// buttons that report the mouse press with its modifiers (the routing rule
// looks at the event's own Shift), an up-down arrow pair with a buddy edit, and
// a status bar of fixed-width text panels.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <array>

class QMouseEvent;

// A speed button: a tool button with a picture that the window can replace.
class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    void setGlyph(const QImage& glyph);
    const QImage& glyph() const { return m_glyph; }

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_glyph;
};

// A push button that also reports every mouse press, any mouse button.
class Button : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Up-down arrows attached to a read-only edit that shows the position with the
// locale's digit grouping. No wrap-around.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QWidget* parent, int minimum, int maximum, int position);
    void setBuddy(QLineEdit* buddy);
    int position() const { return m_position; }
    void setPosition(int position);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

Q_SIGNALS:
    void positionChanged(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_min;
    int m_max;
    int m_position;
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

// Status bar with fixed-width panels; panel texts are the only state.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanels = 4;
    static constexpr int kHeight = 19;
    explicit StatusBar(QWidget* parent);
    QString panelText(int panel) const { return m_panels.at(static_cast<size_t>(panel))->text(); }
    void setPanelText(int panel, const QString& text) {
        m_panels.at(static_cast<size_t>(panel))->setText(text);
    }
    QLabel* panel(int panel) const { return m_panels.at(static_cast<size_t>(panel)); }

private:
    std::array<QLabel*, kPanels> m_panels{};
};
