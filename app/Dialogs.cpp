/*
 * Shows Qt's stock modal boxes and turns their answers into plain values. Each call blocks in a
 * nested event loop until the operator answers, and a cancelled input or file box comes back as
 * nullopt.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>

void Dialogs::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationName(), text);
}

QMessageBox::StandardButton Dialogs::message(QWidget* parent, const QString& text,
                                             const QString& caption,
                                             QMessageBox::StandardButtons buttons) {
    // Built by hand because the static helpers each bring an icon; exec() returns the pressed
    // button as an int, hence the cast.
    QMessageBox box(QMessageBox::NoIcon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool Dialogs::confirm(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    // Escape or closing the box counts as No, and so does Enter on the default button, so only a
    // deliberate Yes confirms.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> Dialogs::inputQuery(QWidget* parent, const QString& caption,
                                           const QString& prompt, const QString& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    // The flag, not the text, tells a cancel: OK on an emptied field returns an empty string,
    // which is a valid answer.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> Dialogs::openFile(QWidget* parent, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    // Qt reports a cancelled file box as an empty name.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> Dialogs::saveFile(QWidget* parent, const QString& suggested,
                                         const QString& filter) {
    const QString name = QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

Dialogs& defaultDialogs() {
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // but must not delete it.
    static Dialogs dialogs; // stateless: the real boxes
    return dialogs;
}
