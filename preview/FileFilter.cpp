/*
 * Rewrites a pipe-separated filter as Qt's list, taking the parts two at a time.
 */
#include "preview/FileFilter.h"

#include <QStringList>

namespace preview {

QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // A last part without a partner is dropped: "A|*.a|B" gives just "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString patterns =
            parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString tail = QLatin1Char('(') + patterns + QLatin1Char(')');
        // Compared with the joined patterns, so a list inside the description matches only when
        // separated by spaces.
        if (description.endsWith(tail))
            entries << description;
        else
            entries << description + QLatin1Char(' ') + tail;
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace preview
