#pragma once
// The languages the console speaks. Every text is written in Russian, which
// is also the language of every start without --language, whatever the
// machine's locale; English comes from a catalogue compiled into the program.
// Only what the operator reads changes: the lines on the wire, the report keys
// and the entries of log.txt are the same in every language.
enum class Language { Russian, English };

struct LanguageRow {
    const char* code; // as --language takes it
    Language language;
};
inline constexpr LanguageRow kLanguages[] = {
    {"ru", Language::Russian},
    {"en", Language::English},
};
