#pragma once
// Qt's own texts that reach the operator (socket errors in the error boxes,
// standard buttons, context menus) in Russian like the rest of the console,
// whatever the machine's locale. Debian ships them in qt6-translations-l10n.
class QCoreApplication;

// Installs Qt's Russian catalogue; false when it is not installed.
bool installQtTranslations(QCoreApplication& app);
