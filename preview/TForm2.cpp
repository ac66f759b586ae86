/*
 * Gives the preview window its fixed size and place, and emits closed when it closes so that
 * others can react.
 */
#include "TForm2.h"

#include <QCloseEvent>

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(835, 625);
    move(216, 369);
}

TForm2::~TForm2() = default;

void TForm2::DrawCmd1(const QString&) {}

void TForm2::closeEvent(QCloseEvent* event) {
    event->accept(); // hidden, not destroyed
    Q_EMIT closed();
}
