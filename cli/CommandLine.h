#pragma once
// The console's command line. Options only add to the start-up: without any,
// the console opens its window as it always has. Each option is one row of
// kOptions in CommandLine.cpp; start-up reads it back by its long name. Help,
// version and usage errors are settled here, so that main() only prints the
// texts and returns the status.
#include "cli/Language.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace cli {

inline constexpr const char* kProgram = "cnc-console";
inline constexpr int kUsageError = 2;

struct CommandLine {
    // Set: the program ends at once with `status`, after printing `out` to
    // standard output and `err` to standard error.
    bool exits = false;
    int status = 0;
    QString out;
    QString err;
    // Set also when the program ends at once: its texts are in this language.
    Language language = Language::Russian;

    bool isSet(const QString& name) const { return m_values.contains(name); }
    // The last value given for the option, empty when it was not given.
    QString value(const QString& name) const {
        const QStringList v = m_values.value(name);
        return v.isEmpty() ? QString() : v.constLast();
    }

    QHash<QString, QStringList> m_values; // long name -> values (empty for a switch)
};

// `arguments` as main() gets them, the program's own path first. The texts
// are translated by the catalogues installed when it is called.
CommandLine parse(const QStringList& arguments);

// The language the arguments ask for, to install its catalogue before the
// texts are made: Russian when they ask for none, or for one the console does
// not speak (parse() then reports that, in Russian).
Language languageOf(const QStringList& arguments);

// The name and version line that --version prints first.
QString versionLine();

} // namespace cli
