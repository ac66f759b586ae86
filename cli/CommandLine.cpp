/*
 * Turns the program's arguments into a CommandLine that start-up can act on without parsing
 * anything itself. Two tables, the console's options and Qt's, feed one QCommandLineParser;
 * parse() then settles the language, usage errors, help and version in that order, and keeps the
 * remaining options under their long names. Texts are translated while parse() runs, so the
 * catalogue has to be installed before it: languageOf() finds the language in a first pass.
 * Nothing here prints or ends the program.
 */
#include "cli/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace cli {
namespace {

// The texts stay plain literals so that the table can be constexpr: QT_TRANSLATE_NOOP only marks
// them, and Texts::tr() looks them up when they are used.
struct OptionRow {
    // parse() stores the option's values under the last name, so with a short name last, start-up
    // would not find them by the long one.
    const char* names;       // comma-separated, the long name last: "h,help"
    // Also decides how the option is parsed: with a name here the parser demands a value, and
    // parse() keeps each one given.
    const char* valueName;   // nullptr for a switch
    const char* description; // marked for translation
};

// The console's own options, in the order --help lists them.
constexpr OptionRow kOptions[] = {
    {"h,help", nullptr, QT_TRANSLATE_NOOP("CommandLine", "показать эту справку и выйти")},
    {"v,version", nullptr, QT_TRANSLATE_NOOP("CommandLine", "показать версию и выйти")},
    {"list-ports", nullptr,
     QT_TRANSLATE_NOOP("CommandLine",
                       "показать, к какому устройству ведёт каждое имя порта, и выйти")},
    {"language", QT_TRANSLATE_NOOP("CommandLine", "язык"),
     QT_TRANSLATE_NOOP("CommandLine", "язык окна: ru (русский, по умолчанию) или en (английский)")},
    {"relay-address", QT_TRANSLATE_NOOP("CommandLine", "адрес"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "сервер наблюдателей слушает только этот числовой адрес (например "
                       "127.0.0.1), а не все сетевые интерфейсы")},
    {"capture", QT_TRANSLATE_NOOP("CommandLine", "файл"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "дописывать в файл (UTF-8) каждую строку, переданную в порт и принятую из "
                       "него, с датой, временем и направлением")},
    {"stale-after", QT_TRANSLATE_NOOP("CommandLine", "секунд"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "считать значения устаревшими, когда открытый порт столько секунд не "
                       "присылает ни одной строки отчёта (по умолчанию не считать)")},
    {"profile", QT_TRANSLATE_NOOP("CommandLine", "файл"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "взять настройку окна (порт, скорость, DTR/RTS, порты сервера и клиента, "
                       "ползунки, поля) из файла при запуске и записать её туда при выходе")},
    {"heater-limit", QT_TRANSLATE_NOOP("CommandLine", "°C"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "сообщать, когда нагреватель сообщает температуру выше этой (по умолчанию "
                       "не сообщать)")},
    {"no-notify", nullptr,
     QT_TRANSLATE_NOOP("CommandLine", "не показывать события уведомлениями рабочего стола")},
    {"graph-record", QT_TRANSLATE_NOOP("CommandLine", "файл"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "открыть окно графиков с записью обмена (--capture): последний час "
                       "её отчётов и уставок")},
    {"mqtt", "URL",
     QT_TRANSLATE_NOOP("CommandLine", "публиковать отчёты на брокере MQTT по адресу "
                                      "mqtt://[пользователь@]узел[:порт] (mqtts:// для TLS)")},
    {"mqtt-name", QT_TRANSLATE_NOOP("CommandLine", "имя"),
     QT_TRANSLATE_NOOP("CommandLine", "имя станка в темах cnc/имя/... (по умолчанию имя узла)")},
    {"mqtt-password-file", QT_TRANSLATE_NOOP("CommandLine", "файл"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "пароль брокера из первой строки файла, который может читать только "
                       "его владелец")},
    {"mqtt-cafile", QT_TRANSLATE_NOOP("CommandLine", "файл"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "доверять центру сертификации из файла для mqtts:// (по умолчанию "
                       "системным)")},
    {"mqtt-discovery", nullptr,
     QT_TRANSLATE_NOOP("CommandLine",
                       "публиковать для Home Assistant описания датчиков станка (MQTT discovery)")},
    {"mqtt-discovery-prefix", QT_TRANSLATE_NOOP("CommandLine", "префикс"),
     QT_TRANSLATE_NOOP("CommandLine",
                       "начало тем описаний для Home Assistant (по умолчанию homeassistant)")},
    {"mqtt-discovery-remove", nullptr,
     QT_TRANSLATE_NOOP("CommandLine",
                       "убрать с брокера описания датчиков станка для Home Assistant")},
    {"mqtt-report-lines", nullptr,
     QT_TRANSLATE_NOOP("CommandLine",
                       "публиковать каждую строку отчёта отдельным сообщением в cnc/имя/report, "
                       "а не строки кадра одним сообщением в cnc/имя/reports")},
    {"fleet", "URL",
     QT_TRANSLATE_NOOP("CommandLine",
                       "открыть доску цеха без порта: все станки брокера MQTT по адресу "
                       "mqtt://[пользователь@]узел[:порт] (mqtts:// для TLS), только чтение")},
};

// Qt's own options, which QApplication takes out of the arguments; they are
// accepted so that "-platform offscreen" or "-style fusion" work as in every
// Qt program, and kept out of the help.
struct QtOptionRow {
    // Without dashes, and a single name: it is not split at commas as in OptionRow.
    const char* name;
    // Has to match what Qt expects. Were it false for "platform", the "offscreen" of "-platform
    // offscreen" would count as a stray argument and be refused.
    bool takesValue;
};
// No name may repeat one of kOptions, because QCommandLineParser does not add a second option
// under a name it already has.
constexpr QtOptionRow kQtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"style", true},         {"stylesheet", true},
    {"session", true},       {"display", true},
    {"name", true},          {"qwindowgeometry", true},
    {"qwindowtitle", true},  {"qwindowicon", true},
    {"reverse", false},
};

// The catalogue's context of this file's texts.
struct Texts {
    // The context has to be the same "CommandLine" as in the QT_TRANSLATE_NOOP marks above,
    // otherwise the lookup misses and the Russian source text is shown.
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

// "h,help" gives h and help, "mqtt" gives mqtt alone. The list has at least one entry, so callers
// may take constLast() unchecked.
QStringList namesOf(const OptionRow& row) {
    return QString::fromLatin1(row.names).split(QLatin1Char(','));
}

// "h" becomes "-h" and "language" becomes "--language". Unknown names pass through here too, so a
// mistyped "-foo" is reported as "--foo".
QString spelled(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Help lines fit a terminal of 80 columns.
constexpr qsizetype kHelpWidth = 79;

// `text` broken at spaces into lines of at most `width - indent` characters
// (a longer word stands alone), every line after the first indented by
// `indent` spaces.
QString wrapped(const QString& text, qsizetype indent, qsizetype width) {
    // At least 20 characters stay for the text even when the indent eats up the width; lines then
    // run past `width` instead of breaking after nearly every word.
    const qsizetype room = std::max<qsizetype>(width - indent, 20);
    QString out;
    qsizetype lineLength = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With room for 20 and 15 already used, a word of 4
        // still fits (15 + 1 + 4 = 20) and a word of 5 moves to the next line. The first word of a
        // line is not tested, so a long one cannot loop or vanish.
        if (lineLength > 0 && lineLength + 1 + word.size() > room) {
            // The indent is not counted in lineLength, since `room` has already left it out.
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            lineLength = 0;
        } else if (lineLength > 0) {
            out += QLatin1Char(' ');
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out;
}

// Works in two passes, because the descriptions can only be lined up once the widest left column
// is known.
QString helpText(const QString& program) {
    struct Line {
        QString left;
        QString description;
    };
    QList<Line> lines;
    qsizetype width = 0;
    for (const OptionRow& row : kOptions) {
        const QStringList names = namesOf(row);
        // Four spaces stand in for the missing "-h, ", so that all long names start in the same
        // column.
        QString left = names.size() > 1 ? QString() : QStringLiteral("    ");
        // The comma is left out while `left` is empty or holds only that padding.
        for (const QString& name : names)
            left += (left.trimmed().isEmpty() ? QString() : QStringLiteral(", ")) + spelled(name);
        if (row.valueName)
            left += QStringLiteral(" <%1>").arg(Texts::tr(row.valueName));
        width = std::max(width, left.size());
        lines.append({left, Texts::tr(row.description)});
    }
    QString text =
        Texts::tr("Использование: %1 [параметр...]\n"
                  "Пульт оператора станка с ЧПУ. Без параметров открывает главное окно.\n\n"
                  "Параметры:\n")
            .arg(program);
    // Two spaces before the left column and two after it, as in the format below. A width of 33
    // gives an indent of 37 and leaves 79 - 37 = 42 characters for the description.
    const qsizetype indent = 2 + width + 2;
    // The negative field width pads the left column on its right side, which keeps it
    // left-aligned.
    for (const Line& line : lines)
        text += QStringLiteral("  %1  %2\n")
                    .arg(line.left, -int(width))
                    .arg(wrapped(line.description, indent, kHelpWidth));
    text += QLatin1Char('\n') +
            wrapped(Texts::tr("Параметры Qt (-platform, -style, -display и другие) передаются Qt."),
                    0, kHelpWidth) +
            QLatin1Char('\n');
    return text;
}

QString versionText() {
    return versionLine() + QLatin1Char('\n') +
           Texts::tr("Лицензия GPL-3.0-or-later: GNU GPL версии 3 или более поздней "
                     "<https://www.gnu.org/licenses/gpl-3.0.html>.\n"
                     "Это свободная программа: её можно изменять и распространять.\n"
                     "Никаких гарантий в пределах, допускаемых законом.\n");
}

// The language --language names, or nothing when it names none the console
// speaks; Russian without the option.
std::optional<Language> requested(const QCommandLineParser& parser) {
    // No option and a wrong option have to stay apart: the first is Russian, the second an empty
    // optional that parse() turns into a usage error.
    if (!parser.isSet(QStringLiteral("language")))
        return Language::Russian;
    // The last value counts when the option is repeated. The comparison is exact, so "EN" is not
    // accepted for "en".
    const QString code = parser.value(QStringLiteral("language"));
    for (const LanguageRow& row : kLanguages)
        if (code == QLatin1String(row.code))
            return row.language;
    return std::nullopt;
}

// Built from kLanguages, so a language added there also appears in the error text.
QString languageCodes() {
    QStringList codes;
    for (const LanguageRow& row : kLanguages)
        codes << QString::fromLatin1(row.code);
    return codes.join(QStringLiteral(", "));
}

// Leaves the language at its default; parse() sets it through done().
CommandLine usageError(const QString& program, const QString& message) {
    CommandLine line;
    line.exits = true;
    line.status = kUsageError;
    // Both texts go into one arg() call, so a "%1" typed by the user inside the message is not
    // taken for a place to fill.
    line.err = QStringLiteral("%1: %2\n").arg(program, message) +
               Texts::tr("Справка: %1 --help\n").arg(program);
    return line;
}

} // namespace

// Has no line break of its own; versionText() adds it.
QString versionLine() {
    return QStringLiteral("%1 %2").arg(QLatin1String(kProgram), QLatin1String(CNC_VERSION));
}

// Checks run from unknown options through stray arguments to the language, and only then help and
// version, so "--help --foo" is an error and not a help page.
CommandLine parse(const QStringList& arguments) {
    // "/usr/bin/cnc-console" is shown as "cnc-console"; with no first argument, or an empty one,
    // kProgram takes its place.
    const QString program = arguments.isEmpty() || arguments.constFirst().isEmpty()
                                ? QString::fromLatin1(kProgram)
                                : QFileInfo(arguments.constFirst()).fileName();
    QCommandLineParser parser;
    // Qt's options are spelled with one dash; ours take one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // help and version are added as ordinary options, not through Qt's own help and version calls,
    // so that parse() answers them with the texts made here.
    for (const OptionRow& row : kOptions) {
        parser.addOption(row.valueName
                             ? QCommandLineOption(namesOf(row), Texts::tr(row.description),
                                                  Texts::tr(row.valueName))
                             : QCommandLineOption(namesOf(row), Texts::tr(row.description)));
    }
    for (const QtOptionRow& row : kQtOptions) {
        // The word "value" is not shown anywhere: a non-empty value name is how QCommandLineOption
        // knows that a value follows.
        QCommandLineOption option(QString::fromLatin1(row.name), QString(),
                                  row.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const bool parsed = parser.parse(arguments);
    // Read even when the rest is wrong, so that its error is in that language.
    const std::optional<Language> language = requested(parser);
    // Every return below goes through this, so that errors and help carry the language too; an
    // unknown language falls back to Russian.
    const auto done = [&language](CommandLine line) {
        line.language = language.value_or(Language::Russian);
        return line;
    };
    // Unknown names get our own wording, and only the first is named. Other failures, such as a
    // missing value, come with the parser's text.
    if (!parsed) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return done(usageError(
                program, Texts::tr("неизвестный параметр «%1»").arg(spelled(unknown.first()))));
        return done(usageError(program, parser.errorText()));
    }
    // The console takes options only: "cnc-console COM4" ends here, naming COM4.
    if (!parser.positionalArguments().isEmpty())
        return done(usageError(
            program, Texts::tr("лишний аргумент «%1»").arg(parser.positionalArguments().first())));
    if (!language)
        return done(usageError(
            program, Texts::tr("неизвестный язык «%1»; можно: %2")
                         .arg(parser.value(QStringLiteral("language")), languageCodes())));

    CommandLine line;
    // Help wins when both are given. The status stays 0, as neither is an error.
    if (parser.isSet(QStringLiteral("help"))) {
        line.exits = true;
        line.out = helpText(program);
        return done(line);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        line.exits = true;
        line.out = versionText();
        return done(line);
    }
    // Only our own options are copied; Qt's were added just to be accepted.
    for (const OptionRow& row : kOptions) {
        const QString name = namesOf(row).constLast();
        // A switch is stored with an empty list, so isSet() is true and value() empty. For
        // "--capture a --capture b" both are kept, and value() returns "b".
        if (parser.isSet(name))
            line.m_values.insert(name, row.valueName ? parser.values(name) : QStringList());
    }
    return done(line);
}

// Runs the whole parse and drops the rest, so its answer cannot differ from the language parse()
// reports for the same arguments.
Language languageOf(const QStringList& arguments) {
    return parse(arguments).language;
}

} // namespace cli
