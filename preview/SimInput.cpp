/*
 * Keeps the encoded input and the text shown in the box in step. m_hidden counts the bytes in
 * front of the shown part, so append must raise it whenever it trims the text. edit relies on that
 * count to replace the right bytes.
 */
#include "preview/SimInput.h"

#include "protocol/Cp1251.h"

namespace preview {

bool SimInput::append(const QString& text) {
    const QByteArray bytes = cp1251::encode(text);
    if (m_bytes.size() + bytes.size() > kMaxBytes)
        return false;
    m_bytes.append(bytes);
    m_shown.append(text);
    if (m_shown.size() > kShownChars) {
        // With 4000 characters shown and 200 added, 104 are cut and 4096 stay.
        qsizetype cut = m_shown.size() - kShownChars;
        if (m_shown.at(cut).isLowSurrogate())
            ++cut; // a character outside the BMP goes whole
        m_hidden += cp1251::encode(m_shown.left(cut)).size();
        m_shown.remove(0, cut);
    }
    return true;
}

void SimInput::edit(const QString& shown) {
    m_shown = shown;
    m_bytes.truncate(m_hidden);
    m_bytes.append(cp1251::encode(shown));
}

void SimInput::clear() {
    m_bytes.clear();
    m_shown.clear();
    m_hidden = 0;
}

} // namespace preview
