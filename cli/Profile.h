#pragma once
// The operator's set-up kept between starts, on request only (--profile
// FILE): a small INI text the operator can read and edit. The window says
// which keys exist and what each may hold (a Schema); this file reads,
// checks, formats and writes, and knows nothing of widgets.
//
//   # comment             [section]             key=value
//
// A file is taken whole or not at all: the first line that is not a comment,
// a section or a key of the schema with a value it may hold refuses the file,
// with its number and the reason. Files are opened as log.txt is: never
// through a symbolic link, only a regular file of the user's own that nobody
// else may write; written through a temporary file in the same folder,
// owner-only, renamed over the old one.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace profile {

// Bounds of what a file may hold: its bytes, and one value's characters.
inline constexpr qsizetype kMaxBytes = 64 * 1024;
inline constexpr qsizetype kMaxValue = 255;

enum class Kind {
    Choice, // one of `choices`, exactly
    Number, // a whole number from `minimum` to `maximum`
    Flag,   // true or false
    Text,   // any text of at most kMaxValue characters without a control character
};

struct Field {
    QString section;
    QString key;
    Kind kind = Kind::Text;
    QStringList choices;
    int minimum = 0;
    int maximum = 0;
    QString comment; // written above the first field that has it
};
using Schema = std::vector<Field>;

// "section/key" -> value.
using Values = QMap<QString, QString>;
inline QString path(const Field& f) {
    return f.section + QLatin1Char('/') + f.key;
}

struct Read {
    bool ok = false;
    bool missing = false; // no file yet: nothing to apply, it is made at the end
    Values values;
    int line = 0; // the refused line; 0: the file as a whole
    QString reason;
};

// The file's text checked against the schema.
Read parse(const QByteArray& text, const Schema& schema);
// The file at `path`; a missing one (in a folder that exists) is no fault.
Read read(const QString& file, const Schema& schema);

// The text of `values`, in the schema's order, each with its value as the
// schema reads it back.
QByteArray format(const Values& values, const Schema& schema);
// Writes `bytes` to `file` atomically; the reason when it could not.
QString write(const QString& file, const QByteArray& bytes);

} // namespace profile
