/*
 * Loads a compiled catalogue into a QTranslator and installs it on the application, the file being
 * chosen by language; a false result means that nothing new was installed.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace {

// The English catalogue, built from translations/cnc-console_en.ts.
constexpr const char* kEnglishCatalogue = ":/i18n/cnc-console_en.qm";

bool install(QCoreApplication& app, const QString& file, const QString& folder = QString()) {
    auto translator = std::make_unique<QTranslator>();
    // After a failed load the unique_ptr deletes the translator on return, so the application
    // never gets an empty one.
    if (!translator->load(file, folder))
        return false;
    translator->setParent(&app); // the application owns it from here on
    return QCoreApplication::installTranslator(translator.release());
}

} // namespace

bool installQtTranslations(QCoreApplication& app) {
    return install(app, QStringLiteral("qtbase_ru"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool installLanguage(QCoreApplication& app, Language language) {
    switch (language) {
    case Language::Russian:
        return installQtTranslations(app);
    case Language::English:
        return install(app, QString::fromLatin1(kEnglishCatalogue));
    }
    // Reached only by a value that has no case above.
    return false;
}
