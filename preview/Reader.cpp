/*
 * Runs a state machine, one step per read_command call, that gathers a letter and up to six
 * numbers separated by semicolons. A letter or line feed that ends a command is only peeked at, so
 * a letter can also open the next command. The finished command runs on a later step, after which
 * the state is back at kAwaitLetter. ReadPos is checked against the host's current text at each
 * access, so that text may change between steps.
 */
#include "preview/Reader.h"

#include "protocol/Cp1251.h"

#include <QCoreApplication>

namespace preview {

namespace {

constexpr int kLineFeed = 10;

bool isLetterRange(int c) {
    // The range also holds the six characters between 'Z' and 'a', among them '_', which
    // read_command relies on. Negative values, and so -1 for no input, fall outside.
    return c >= 'A' && c <= 'z';
}

QString letterText(std::int8_t c) {
    // A command letter of code 0 exists only before the first command; showing
    // it would put a NUL into the status line.
    if (c == 0)
        return {};
    return QString(QChar(cp1251::toUnicode(static_cast<unsigned char>(c))));
}

// A field too long for 32 bits wraps around, as the controller's own
// arithmetic does, without signed overflow.
std::int32_t wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

} // namespace

int Reader::SerialAvailable() {
    // The text may have become shorter than ReadPos, which would give a negative count.
    const int left = static_cast<int>(m_host.inputText().size()) - ReadPos;
    return left < 0 ? 0 : left;
}

int Reader::SerialPeek() {
    const QByteArray& text = m_host.inputText();
    if (ReadPos < 0 || ReadPos >= text.size())
        return -1;
    return static_cast<std::int8_t>(text.at(ReadPos));
}

int Reader::SerialRead() {
    const int c = SerialPeek();
    // Decided by position, not by c: the byte 0xFF also reads as -1.
    if (ReadPos >= 0 && ReadPos < m_host.inputText().size())
        ++ReadPos;
    return c;
}

void Reader::read_command() {
    // A finished command waits here too if no input is left. A closing line feed stays unread and
    // so lets the command run; the next step then skips it.
    if (available() == 0)
        return;
    if (CmdState == kAwaitLetter) {
        const int c = read();
        CmdChar = static_cast<std::int8_t>(c);
        if (!isLetterRange(c))
            return;
        CmdLetter = static_cast<std::int8_t>(c);
        CmdState = kFirstField;
        CmdSign = 1;
        CmdNumber = 0;
        // NoValue keeps a field that was left out apart from one given as 0.
        CmdFields.fill(NoValue);
    } else if (CmdState >= kFirstField && CmdState <= kLastField) {
        const int c = peek();
        CmdChar = static_cast<std::int8_t>(c);
        if (c == kLineFeed || isLetterRange(c)) {
            CmdState = kCommandRead;
        } else if (c == '-') {
            read();
            CmdSign = -1;
        } else if (c >= '0' && c <= '9') {
            read();
            const auto number =
                static_cast<std::uint32_t>(CmdNumber) * 10u + static_cast<std::uint32_t>(c - '0');
            CmdNumber = wrap(number);
            // The field is rewritten after each digit and needs no closing step: "-12" stores -1,
            // then -12. A minus without digits leaves NoValue.
            CmdFields[static_cast<size_t>(CmdState - kFirstField)] =
                wrap(static_cast<std::uint32_t>(CmdSign) * number);
        } else {
            read();
        }
        // The semicolon was consumed in the last branch above. After the sixth field this
        // increment reaches kCommandRead, so a sixth semicolon ends the command by itself.
        if (CmdChar == ';') {
            ++CmdState;
            CmdSign = 1;
            CmdNumber = 0;
        }
    } else if (CmdState == kCommandRead) {
        CmdState = kRunning;
        // A '_' command is dropped with its fields, without a note to the host.
        if (CmdLetter == '_')
            CmdState = kAwaitLetter;
        else
            ExecCommand();
    }
}

void Reader::ExecCommand() {
    m_host.readerNote(Note::Command, QStringLiteral("Command=") + letterText(CmdLetter));
    QString fields;
    for (int i = 0; i < kFieldCount; ++i) {
        const std::int32_t value = CmdFields[static_cast<size_t>(i)];
        if (value == NoValue)
            continue;
        fields += QLatin1Char(AxisLetters[i]);
        fields += QLatin1Char('=');
        fields += QString::number(value);
        fields += QLatin1Char(' ');
    }
    m_host.readerNote(Note::Fields, fields);
    CmdState = kAwaitLetter;
    if (CmdLetter == 'G') {
        ExecCommand1();
    } else {
        m_host.readerNote(Note::BadCommand, QStringLiteral("BadCommand"));
        CmdState = kAwaitLetter;
    }
}

void Reader::ExecCommand1() {
    const auto step = [](std::int32_t field) { return field == NoValue ? 0 : field; };
    // Fields 1 and 2 are the step; field 0 takes no part. "G0;10;20" is noted as X=0 Y=10 Z=20 and
    // adds the step (10, 20). A missing field counts as 0, since NoValue would be taken for a huge
    // step.
    if (m_path.add(step(CmdFields[1]), step(CmdFields[2]))) {
        m_host.Redraw();
        m_host.readerNote(Note::Step, QStringLiteral("Go!"));
    } else {
        // The store is full: say so rather than report a step that was not taken.
        m_host.readerNote(Note::PathFull, QCoreApplication::translate("Reader", "Путь заполнен"));
    }
    CmdState = kAwaitLetter;
}

QString Reader::statusLine() const {
    return QString::number(CmdState) + letterText(CmdLetter) + QString::number(CmdFields[0]) +
           QLatin1Char(' ') + QString::number(CmdFields[1]);
}

} // namespace preview
