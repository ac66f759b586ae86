#pragma once
// Open-dialog filters are written as the console has always written them,
// "description|pattern|description|pattern"; Qt wants "description (pattern)"
// entries joined by ";;".
#include <QString>

namespace preview {

constexpr const char* kGcodeFilter = "G cod(*.gcod)|*.gcod";

// A description that already ends in "(pattern)" is kept as it is, so the
// dialog shows the same text; otherwise the pattern is added in parentheses.
// Several patterns of one entry ("*.a;*.b") become Qt's space-separated list.
QString toQtFilter(const QString& filter);

} // namespace preview
