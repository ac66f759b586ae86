/*
 * Turns a button's row or a typed line into a Press holding text, destination, verdict and encoded
 * bytes. press takes the destination from the row's event and the held keys and hands over to
 * pressTo, which reads the edits and composes the line; typed starts from finished text. Both ways
 * end in checkAndEncode, which encodes only what checkLine lets through. refusalText and
 * shownRefused put a refusal into words. No state is kept between calls.
 */
#include "protocol/Commands.h"

#include "protocol/Cp1251.h"

#include <QCoreApplication>

namespace commands {

QString composeLine(const CommandRow& row, const EditText& editText) {
    QString line = QString::fromLatin1(row.prefix);
    // The first null slot ends the list, so a row fills its edits from the front. Button12 with
    // 215 and 60 gives T215;60; an empty second box gives T215; with the separator kept.
    for (std::size_t i = 0; i < row.edits.size() && row.edits[i]; ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        line += editText(row.edits[i]);
    }
    line += QLatin1String(row.suffix);
    return line;
}

Destination mouseRule(Qt::KeyboardModifiers held) {
    return held.testFlag(Qt::ShiftModifier) ? Destination::Preview : Destination::Controller;
}

Destination keyboardRule(Qt::KeyboardModifiers held) {
    // The keypad flag says where Enter was pressed, not a key being held.
    constexpr Qt::KeyboardModifiers kKeys =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Ctrl+Shift+Enter therefore goes to the controller, where mouseRule would choose the preview.
    return (held & kKeys) == Qt::ShiftModifier ? Destination::Preview : Destination::Controller;
}

Destination destination(const CommandRow& row, Qt::KeyboardModifiers held) {
    return row.event == Event::MouseDown ? mouseRule(held) : Destination::Controller;
}

namespace {

// C0 controls and DEL; the line's own LF is added after the check.
bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

LineCheck checkLine(const QString& text, int maxLineBytes) {
    // Looked for in the whole text first, so a tab ahead of an LF still counts as a line break,
    // not as a control character.
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return {Refusal::LineBreak, {}};
    for (const QChar c : text) {
        if (isControl(c))
            return {Refusal::ControlCharacter, QString(c)};
    }
    const qsizetype bad = cp1251::firstUnencodable(text);
    if (bad >= 0) {
        // A character above U+FFFF takes two QChars; both are returned so that refusalText can
        // rebuild its code.
        const bool pair = text.at(bad).isHighSurrogate() && bad + 1 < text.size() &&
                          text.at(bad + 1).isLowSurrogate();
        return {Refusal::NotEncodable, text.mid(bad, pair ? 2 : 1)};
    }
    // One byte a character once encoded, and the LF.
    if (maxLineBytes > 0 && text.size() + 1 > maxLineBytes)
        return {Refusal::TooLong, {}};
    return {};
}

QString refusalText(const LineCheck& check, int maxLineBytes) {
    switch (check.refusal) {
    case Refusal::None:
        return {};
    case Refusal::LineBreak:
        return QCoreApplication::translate("Commands", "Команда содержит перевод строки");
    case Refusal::ControlCharacter:
        return QCoreApplication::translate("Commands", "Команда содержит управляющий символ %1")
            .arg(shownRefused(check.character));
    case Refusal::NotEncodable: {
        const QString& c = check.character;
        const char32_t code =
            c.size() == 2 ? QChar::surrogateToUcs4(c.at(0), c.at(1)) : char32_t(c.at(0).unicode());
        // A character that shows nothing (a space of its own kind, a control,
        // half a pair) is named by its code.
        const bool visible =
            !QChar::isSurrogate(code) && QChar::isPrint(code) && !QChar::isSpace(code);
        // Padding to four digits turns code 0x85 into U+0085; toUpper is there for the hex
        // letters.
        const QString shown =
            visible ? c : QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        return QCoreApplication::translate("Commands", "Символа «%1» нет в Windows-1251")
            .arg(shown);
    }
    case Refusal::TooLong:
        return QCoreApplication::translate("Commands", "Команда длиннее %1 байт").arg(maxLineBytes);
    }
    return {};
}

QString shownRefused(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // isControl is true of these three as well, so they must be tested before it to get their
        // names.
        if (c == QLatin1Char('\r'))
            shown += QStringLiteral("<CR>");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("<LF>");
        else if (c.isNull())
            shown += QStringLiteral("<NUL>");
        else if (isControl(c))
            shown += QStringLiteral("<0x%1>").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        else
            shown += c;
    }
    return shown;
}

namespace {

void checkAndEncode(Press& p, int maxLineBytes) {
    // Zero lifts the limit for the preview. With a limit of 5, G100 and its LF just fit.
    p.check = checkLine(p.text, p.to == Destination::Controller ? maxLineBytes : 0);
    if (p.refused())
        return;
    // The LF is added after the check, which would refuse it as a line break.
    p.bytes = cp1251::encode(p.text);
    p.bytes.append('\n');
}

} // namespace

Press press(const CommandRow& row, const EditText& editText, Qt::KeyboardModifiers held,
            int maxLineBytes) {
    return pressTo(row, editText, destination(row, held), maxLineBytes);
}

Press pressTo(const CommandRow& row, const EditText& editText, Destination to, int maxLineBytes) {
    Press p;
    // Only the address is kept, so the row must outlive the Press, as those in kCommands do.
    p.row = &row;
    // Each box is read once and the line is built from these copies, so fields and text cannot
    // disagree.
    for (std::size_t i = 0; i < row.edits.size() && row.edits[i]; ++i)
        p.fields[i] = editText(row.edits[i]);
    p.text = composeLine(row, [&](const char* edit) {
        // composeLine passes back the very pointers from row.edits, so comparing addresses is
        // enough.
        for (std::size_t i = 0; i < row.edits.size() && row.edits[i]; ++i)
            if (row.edits[i] == edit)
                return p.fields[i];
        return QString();
    });
    p.to = to;
    checkAndEncode(p, maxLineBytes);
    return p;
}

Press typed(const QString& text, Destination to, int maxLineBytes) {
    Press p;
    p.text = text;
    p.to = to;
    checkAndEncode(p, maxLineBytes);
    return p;
}

} // namespace commands
