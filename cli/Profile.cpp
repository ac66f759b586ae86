/*
 * Reads a window set-up from a text file of sections and key=value lines, and writes it back, with
 * the caller's Schema deciding which sections, keys and values exist. read() opens and loads the
 * file, then hands the bytes to parse(), which takes the whole text or refuses it at the first bad
 * line. In the other direction format() makes the bytes and write() puts them in place through a
 * temporary file and a rename. format() does not check values, so they read back only if they
 * would pass checkValue().
 */
#include "cli/Profile.h"

#include "files/OwnFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {
namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Profile)
};

Read refused(int line, const QString& reason) {
    Read r;
    r.line = line;
    r.reason = reason;
    return r;
}

// A tab is below 0x20 and counts as a control character, so a text value holding one is refused.
bool hasControl(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// A value that starts or ends with a space or a quote is written quoted, with
// \" and \\ inside, so that it comes back exactly.
bool needsQuotes(const QString& value) {
    // unquoted() trims bare values and takes a leading quote for an opening one, so only these
    // cases need quoting; a quote further in, as in 5" pipe, is written as it is. An empty value
    // is written bare and reads back empty.
    return !value.isEmpty() &&
           (value.front().isSpace() || value.back().isSpace() || value.front() == QLatin1Char('"'));
}

// The inverse of unquoted(): the three characters "x" are written as "\"x\"". Change the two
// together.
QString quoted(const QString& value) {
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The value as written after '='; false for a quote that does not close.
bool unquoted(const QString& raw, QString& value) {
    const QString trimmed = raw.trimmed();
    // A bare value is taken literally, backslashes and later quotes included, so C:\dir needs no
    // escaping.
    if (!trimmed.startsWith(QLatin1Char('"'))) {
        value = trimmed;
        return true;
    }
    value.clear();
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // Whatever follows the backslash is taken as it stands: \n gives the letter n, not a line
        // break. A backslash at the very end escapes nothing, and the value then counts as not
        // closed.
        if (c == QLatin1Char('\\') && i + 1 < trimmed.size()) {
            value += trimmed.at(++i);
        } else if (c == QLatin1Char('"')) {
            // Nothing may follow the closing quote, so "a" b is refused; spaces after it were
            // trimmed above.
            return i == trimmed.size() - 1;
        } else {
            value += c;
        }
    }
    return false;
}

// An empty result means that the value is accepted. The reason does not name the key; parse() puts
// it in front.
QString checkValue(const Field& f, const QString& value) {
    switch (f.kind) {
    case Kind::Choice:
        if (!f.choices.contains(value))
            return Texts::tr("«%1» не из списка: %2")
                .arg(value, f.choices.join(QStringLiteral(", ")));
        break;
    case Kind::Number: {
        bool ok = false;
        // Text, an empty value and a number too big for int all clear `ok`. Both bounds are
        // allowed values: with 0 to 100, "100" passes and "101" does not.
        const int n = value.toInt(&ok);
        if (!ok || n < f.minimum || n > f.maximum)
            return Texts::tr("«%1» не целое число от %2 до %3")
                .arg(value)
                .arg(f.minimum)
                .arg(f.maximum);
        break;
    }
    case Kind::Flag:
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return Texts::tr("«%1»: нужно true или false").arg(value);
        break;
    case Kind::Text:
        // Counted in UTF-16 units, not bytes: a Cyrillic letter is one here but two in the file.
        if (value.size() > kMaxValue)
            return Texts::tr("значение длиннее %1 символов").arg(kMaxValue);
        if (hasControl(value))
            return Texts::tr("значение содержит управляющий символ");
        break;
    }
    return {};
}

// Why the file at the name is refused; the system's own text where it said no.
QString refusal(const files::Refused& why) {
    switch (why.refusal) {
    case files::Refusal::SymbolicLink:
        return Texts::tr("это символическая ссылка");
    case files::Refusal::NotRegular:
    case files::Refusal::FifoWithoutReader:
        return Texts::tr("это не обычный файл");
    case files::Refusal::AnotherOwner:
        return Texts::tr("файл принадлежит другому пользователю");
    case files::Refusal::GroupWriters:
    case files::Refusal::AnyWriters:
        return Texts::tr("файл могут менять другие пользователи (chmod go-w)");
    // These have no wording of their own and leave the switch for the system's text. read() deals
    // with Missing before it asks for a reason.
    case files::Refusal::Missing:
    case files::Refusal::Failed:
    case files::Refusal::OtherNames:
    case files::Refusal::None:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(why.error));
}

} // namespace

Read parse(const QByteArray& text, const Schema& schema) {
    // Needed here as well as in read(), which counts on it for a file that grew while being read.
    if (text.size() > kMaxBytes)
        return refused(0, Texts::tr("файл больше %1 байт").arg(kMaxBytes));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    // Without this check, invalid bytes would get into the values as replacement characters.
    if (utf8.hasError())
        return refused(0, Texts::tr("файл не в кодировке UTF-8"));
    Read r;
    // Empty until the first header, so a key above it matches only a field whose section is empty.
    QString section;
    const QStringList lines = decoded.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Only whole lines are comments: in "port=COM4 # left" the value is "COM4 # left".
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
            trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                return refused(number, Texts::tr("раздел без закрывающей скобки"));
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            // A section is known if at least one field belongs to it. The same header may come
            // more than once in a file.
            bool known = false;
            for (const Field& f : schema)
                known = known || f.section == section;
            if (!known)
                return refused(number, Texts::tr("неизвестный раздел [%1]").arg(section));
            continue;
        }
        // The first '=' divides the line, so "key=a=b" has the value "a=b".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return refused(number, Texts::tr("строка не вида ключ=значение"));
        const QString key = line.left(equals).trimmed();
        const Field* field = nullptr;
        for (const Field& f : schema)
            if (f.section == section && f.key == key)
                field = &f;
        if (!field)
            return refused(
                number, section.isEmpty()
                            ? Texts::tr("неизвестный ключ «%1» вне раздела").arg(key)
                            : Texts::tr("неизвестный ключ «%1» в разделе [%2]").arg(key, section));
        QString value;
        if (!unquoted(line.mid(equals + 1), value))
            return refused(number,
                           Texts::tr("значение в кавычках не закрыто или за ним есть текст"));
        // Checked after unquoting, so quotes and escapes do not count towards the length limit.
        if (const QString why = checkValue(*field, value); !why.isEmpty())
            return refused(number, QStringLiteral("%1: %2").arg(key, why));
        // A repeated key is refused instead of the last one winning, even when the two stand under
        // separate headers of the same section.
        if (r.values.contains(path(*field)))
            return refused(number, Texts::tr("ключ «%1» указан второй раз").arg(key));
        r.values.insert(path(*field), value);
    }
    r.ok = true;
    return r;
}

Read read(const QString& file, const Schema& schema) {
    // Only the user chooses the set-up the console starts with: nobody else
    // may write the file. Another name of it changes nothing read.
    files::Opened opened = files::openOwn(QFile::encodeName(file).constData(), files::Access::Read,
                                          {files::Allow::OtherNames});
    // A file that does not exist yet is a success with `missing` set, not an error. Its folder has
    // to exist, though, because write() creates its temporary file there and makes no folders.
    if (opened.why.refusal == files::Refusal::Missing) {
        if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
            return refused(0, Texts::tr("нет папки %1").arg(QFileInfo(file).absolutePath()));
        Read r;
        r.ok = true;
        r.missing = true;
        return r;
    }
    QString why;
    if (!opened.ok())
        why = refusal(opened.why);
    else if (opened.why.status.st_size > kMaxBytes)
        why = Texts::tr("файл больше %1 байт").arg(kMaxBytes);
    QByteArray text;
    if (why.isEmpty()) {
        char buffer[4096];
        for (;;) {
            // The :: is needed, as a plain read would name the function we are in.
            const ssize_t n = ::read(opened.fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, n);
                // Stops at most one buffer past the limit, so a growing file cannot fill the
                // memory.
                if (text.size() > kMaxBytes)
                    break; // grew while read; parse() refuses it
            } else if (n == 0 || errno != EINTR) {
                // An interrupted read (EINTR) does not get here and is tried again; n is 0 at the
                // end of the file and negative on a real error.
                if (n < 0)
                    why = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
        }
    }
    if (!why.isEmpty())
        return refused(0, why);
    return parse(text, schema);
}

// Follows the order of the schema, not of the values, so the same values give the same bytes.
// Fields without a value are skipped.
QByteArray format(const Values& values, const Schema& schema) {
    // A translation has to keep the leading # and the line break, or parse() would refuse the
    // written file.
    QString out = Texts::tr(
        "# Настройка пульта cnc-console (--profile). Ключи и значения: docs/operator.md.\n");
    QString section;
    QString comment;
    for (const Field& f : schema) {
        const auto it = values.constFind(path(f));
        if (it == values.constEnd())
            continue;
        // The header waits for the first field that has a value, so empty sections are not
        // written. Fields of one section should stand together in the schema, or its header is
        // repeated.
        if (f.section != section) {
            section = f.section;
            out += QStringLiteral("\n[%1]\n").arg(section);
        }
        // Neighbouring fields with the same comment share one line of it.
        if (!f.comment.isEmpty() && f.comment != comment) {
            comment = f.comment;
            out += QStringLiteral("# %1\n").arg(comment);
        }
        out +=
            f.key + QLatin1Char('=') + (needsQuotes(*it) ? quoted(*it) : *it) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

// Returns an empty text on success, otherwise the reason. Until the rename the old file stays
// whole under its name.
QString write(const QString& file, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(file);
    // The new file replaces the name, so who may write the old one does not
    // matter; a link, another kind of file or another user's file there is
    // not replaced.
    const files::Refused there =
        files::judgeName(name.constData(), {files::Allow::GroupWriters, files::Allow::AnyWriters,
                                            files::Allow::OtherNames});
    // Returning here leaves nothing to clean up, as no file has been created yet.
    if (there.refusal != files::Refusal::None && there.refusal != files::Refusal::Failed)
        return refusal(there);
    // A new name in the same folder, made by us alone (mkstemp: O_EXCL, 0600).
    QByteArray temporary = QFile::encodeName(QFileInfo(file).absolutePath()) + "/." +
                           QFile::encodeName(QFileInfo(file).fileName()) + ".XXXXXX";
    // mkstemp() writes the chosen name over the X's in `temporary`, which the rename and unlink
    // below rely on. The folder is the target's own because rename() does not work across file
    // systems.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString why;
    qsizetype done = 0;
    // write() may take fewer bytes than asked, so the loop goes on from `done`.
    while (why.isEmpty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (errno != EINTR)
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    // fsync() comes before the rename, so that after a crash the name does not lead to a file
    // whose contents never reached the disk.
    if (why.isEmpty() && (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0))
        why = QString::fromLocal8Bit(std::strerror(errno));
    // Closed on every path, and checked because a late write error may show only here; an earlier
    // reason is kept.
    if (::close(fd) != 0 && why.isEmpty())
        why = QString::fromLocal8Bit(std::strerror(errno));
    // Replaces the old file in one step: another process opening the name gets either the old file
    // or the complete new one.
    if (why.isEmpty() && ::rename(temporary.constData(), name.constData()) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    // Any failure after mkstemp() ends here, so no temporary file is left beside the profile.
    if (!why.isEmpty())
        ::unlink(temporary.constData());
    return why;
}

} // namespace profile
