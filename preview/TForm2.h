#pragma once
// The preview window "VedUvaz UDI-3D": a simulated controller that reads the
// command lines routed to it and draws the path of its G commands.
#include <QString>
#include <QWidget>

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    static constexpr const char* kCaption = "VedUvaz UDI-3D";

    // Appends a routed command line (already ended by LF) to the simulated input.
    void DrawCmd1(const QString& text);

Q_SIGNALS:
    void closed();
    void mainWindowRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};
