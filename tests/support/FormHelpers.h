#pragma once
// Helpers shared by the window tests.
#include "TForm1.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

// Hands one report line to the interpreter as the receive path would.
inline void feedReport(TForm1& form, const QByteArray& line) {
    const auto n = std::min<size_t>(size_t(line.size()), form.LineBuf.size());
    std::memcpy(form.LineBuf.data(), line.constData(), n);
    form.LineLen = static_cast<std::uint8_t>(n);
    form.ExecCmd();
}
