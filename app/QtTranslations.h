#pragma once
// The catalogues behind the console's texts. In Russian, Qt's own texts that
// reach the operator (socket errors in the error boxes, standard buttons,
// context menus) come from Qt's Russian catalogue (Debian ships it in
// qt6-translations-l10n). In English, the console's texts come from its own
// catalogue, a resource of the program, and Qt's stay as Qt writes them.
#include "cli/Language.h"

class QCoreApplication;

// Installs Qt's Russian catalogue; false when it is not installed.
bool installQtTranslations(QCoreApplication& app);

// Installs what `language` needs, before any window is made; false when a
// catalogue it needs is missing (the texts then stay as written).
bool installLanguage(QCoreApplication& app, Language language);
