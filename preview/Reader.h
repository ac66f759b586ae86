#pragma once
// The preview's command reader: a controller-style parser that takes the
// simulated serial input one character per step. Input flows
//   host's input bytes -> SerialRead/SerialPeek -> read_command (its states
//   below) -> ExecCommand (what it read, told to the host) -> ExecCommand1
//   (one path step, Redraw).
// The host is the preview window: it owns the input text, the log and the
// picture, and shows what the reader tells it as it sees fit. Characters are
// Windows-1251 bytes compared as signed 8-bit values, so every Cyrillic
// letter sorts below 'A'.
#include "preview/PathGeometry.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace preview {

// What the reader tells its host, one log line each.
enum class Note {
    Command,    // "Command=" and the letter
    Fields,     // the fields that hold a value
    BadCommand, // a letter other than G
    Step,       // a G command's step went into the path
    PathFull,   // the path store is full: the step was refused
};

class ReaderHost {
public:
    virtual ~ReaderHost() = default;
    // The whole simulated input as it stands now, one byte per character.
    virtual const QByteArray& inputText() = 0;
    virtual void readerNote(Note note, const QString& text) = 0;
    virtual void Redraw() = 0;
};

constexpr std::int32_t NoValue = -1999999999;
constexpr char AxisLetters[] = "XYZCET";
constexpr int kFieldCount = 6;

// The reader's states (CmdState): waiting for a command letter; reading field
// 1 to kFieldCount; the command read whole, run at the next step; running it.
constexpr std::int32_t kAwaitLetter = 0;
constexpr std::int32_t kFirstField = 1;
constexpr std::int32_t kLastField = kFieldCount;
constexpr std::int32_t kCommandRead = 7;
constexpr std::int32_t kRunning = 8;

class Reader {
public:
    Reader(ReaderHost& host, PathStore& path) : m_host(host), m_path(path) {}

    // The simulated serial line.
    int SerialAvailable();
    int SerialPeek();
    int SerialRead();
    int available() { return SerialAvailable(); }
    int peek() { return SerialPeek(); }
    int read() { return SerialRead(); }

    // One reader step: consumes at most one character.
    void read_command();
    void ExecCommand();
    void ExecCommand1();

    // Edit4's text: state, letter, field 0, a space, field 1.
    QString statusLine() const;

    std::int32_t ReadPos = 0;
    std::int32_t CmdState = kAwaitLetter;
    std::int8_t CmdLetter = 0;
    std::int8_t CmdChar = 0;
    std::int32_t CmdSign = 0;
    std::int32_t CmdNumber = 0;
    std::array<std::int32_t, kFieldCount> CmdFields{};

private:
    ReaderHost& m_host;
    PathStore& m_path;
};

} // namespace preview
