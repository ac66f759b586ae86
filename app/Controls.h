#pragma once
// The windows find each control their tables name once, at start. A name that
// names no control of that kind is a fault of the tables, not of the operator:
// the window cannot be built.
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>

template <class W> W* requireControl(const QWidget& window, const char* name) {
    W* control = window.findChild<W*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("the window has no control ") + name);
    return control;
}
