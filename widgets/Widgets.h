#pragma once
// Small widgets that stand in for the VCL controls the console is built from:
// buttons that report the mouse press with its modifiers (the routing rule
// looks at the event's own Shift), read-outs, an up-down arrow pair with a
// buddy edit, and a status bar of fixed-width text panels.
#include "widgets/KeyRepeat.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <bitset>

class QMouseEvent;
class QTextLayout;

// A speed button: a tool button with a picture that the window can replace.
// It never takes the keyboard focus, so no stray Tab and Space can press it.
class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    void setGlyph(const QImage& glyph);
    const QImage& glyph() const { return m_glyph; }

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_glyph;
    // The pictures shown before and their icons: an end-stop turns between
    // two pictures many times a second, and every new icon would take another
    // entry in the pixmap cache when painted, until the cache is full.
    struct Shown {
        QImage glyph;
        QIcon icon;
    };
    std::array<Shown, 2> m_shown;
};

// A push button that also reports every mouse press, any mouse button. When
// focused it clicks on Enter as on Space, on the key's press: a held key
// clicks once, whatever its repeat looks like (KeyRepeat.h), and the release
// clicks nothing.
class Button : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    KeyRepeat m_repeat;
};

// A read-out of the machine's values. Read-only (selecting and copying stay),
// and shown from its first character whatever its width: a value wider than
// the box keeps its sign in view instead of scrolling to its end, and is never
// cut silently: it shows as much as fits with "…" at the cut, and whole in
// the tooltip; copying takes the whole value.
//
// New values arrive many times a second, so the usual picture (no focus, no
// selection) is drawn cheaply: the frame comes from a picture drawn once by
// the style, and the text is drawn where the line edit would draw it. Any
// other state is painted by QLineEdit itself.
class Readout : public QLineEdit {
    Q_OBJECT
public:
    Readout(const QString& text, QWidget* parent);
    // Whether the next paint takes the cheap way.
    bool paintsPlainly() const;
    // What the box shows while not focused: the value, or its first
    // characters and "…".
    const QString& shownText();
    // What the read-out shows, as its tooltip; kept apart, so that what is
    // added to the tooltip later (the whole value, say) can go back to it.
    void setBaseToolTip(const QString& text);
    const QString& baseToolTip() const { return m_baseToolTip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the frame picture was drawn for.
    struct PanelKey {
        QSize size;
        qreal pixelRatio = 0;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        const QStyle* style = nullptr;
        QStyle::State state;
        int lineWidth = 0;
        QStyleOptionFrame::FrameFeatures features;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const PanelKey& other) const;
    };

    bool plainText() const;
    // Works out what is shown for the value at the box's width.
    int room();
    void refit();
    void showToolTip();
    QRect textRect(const QStyleOptionFrame& option) const;
    int textHeight(const QTextLayout& layout);
    void learnLineBox();
    void paintPlainly();
    const QPixmap& panel(const QStyleOptionFrame& option);

    QPixmap m_panel;
    PanelKey m_panelKey;
    // QLineEdit keeps its horizontal scroll from its own last paint and maps
    // the mouse with it; once it may be other than 0, QLineEdit paints until
    // it has settled back.
    bool m_scrolled = false;
    QString m_shown;
    bool m_fits = true;
    int m_room = 0; // pixels the text may take at m_roomSize
    QSize m_roomSize;
    QString m_baseToolTip;
    // ASCII characters the font draws itself with their ink inside its line
    // box, and that box's height: a value of them alone is measured without
    // looking at its glyphs. Learnt again after a change of font or style.
    std::bitset<128> m_boxed;
    qreal m_lineBox = 0;
    bool m_lineBoxLearnt = false;
};

// A track bar that picks a step the machine moves by: the wheel moves it
// only while it has the focus (clicked or tabbed to), so a wheel turned over
// the panel on the way elsewhere changes no step.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// Sibling boxes laid out to share their border pixel overlap; the part of a box
// that a sibling above it covers is never seen, so it is masked off. Then a
// change of one box repaints only that box, not its neighbours.
void clipOverlaps(const QList<QLineEdit*>& boxes);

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

// Status bar with fixed-width panels; panel texts are the only state. A text
// wider than its panel is shown cut with "…", and whole in the tooltip; a
// short text may come with a longer explanation, shown in the tooltip instead.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    // What each panel shows: the serial link, the client link, the relay
    // server; the last is never written.
    enum class Panel { Port, Uplink, Relay, Spare };
    static constexpr int kPanels = 4;
    static constexpr std::array<Panel, kPanels> kAllPanels = {Panel::Port, Panel::Uplink,
                                                              Panel::Relay, Panel::Spare};
    static constexpr int kHeight = 19;
    static constexpr int kIndent = 3; // pixels between the panel's bevel and its text
    explicit StatusBar(QWidget* parent);
    QString panelText(Panel panel) const { return m_texts.at(index(panel)); }
    void setPanelText(Panel panel, const QString& text);
    // The text, with `detail` as the tooltip until the next text.
    void setPanelText(Panel panel, const QString& text, const QString& detail);
    QString panelDetail(Panel panel) const { return m_details.at(index(panel)); }
    QLabel* panel(Panel panel) const { return m_panels.at(index(panel)); }
    // Pixels a panel's text may take before it is cut.
    int textWidth(Panel panel) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    static size_t index(Panel panel) { return static_cast<size_t>(panel); }
    void showPanel(size_t panel);

    std::array<QLabel*, kPanels> m_panels{};
    std::array<QString, kPanels> m_texts{};
    std::array<QString, kPanels> m_details{};
};
