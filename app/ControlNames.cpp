#include "ControlNames.h"

#include "Commands.h"
#include "Reports.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace names {
namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ControlNames)
};

constexpr const char* kAxes[] = {"x", "y", "z", "c", "e"};

// The report keys whose value the named read-out shows.
QStringList keysOf(const char* readout) {
    QStringList keys;
    const auto collect = [&](const auto& table) {
        for (const auto& row : table)
            if (std::strcmp(row.target, readout) == 0)
                keys << QString::fromLatin1(row.key.data(), qsizetype(row.key.size()));
    };
    collect(reports::kTextKeys);
    collect(reports::kNumberKeys);
    return keys;
}

} // namespace

Described jogButton(const char* button) {
    const commands::CommandRow* row = commands::find(button);
    if (!row || row->edits[1] != nullptr || row->edits[0] == nullptr)
        return {};
    const std::string_view prefix = row->prefix;
    const auto fields = std::count(prefix.begin(), prefix.end(), ';');
    if (fields >= qsizetype(std::size(kAxes)))
        return {};
    const QString axis = QString::fromLatin1(kAxes[fields]);
    const bool absolute = prefix.front() == 'G';
    const bool negative = prefix.back() == '-';

    Described d;
    if (absolute)
        d.name = negative ? Texts::tr("%1: к значению с минусом") : Texts::tr("%1: к значению");
    else
        d.name = negative ? Texts::tr("%1: шаг назад") : Texts::tr("%1: шаг вперёд");
    d.name = d.name.arg(axis);
    QStringList lines{d.name};
    lines << (absolute ? Texts::tr("Перемещение к значению из поля %1 группы «Go» (команда G).")
                       : Texts::tr("Сдвиг на значение из поля %1 группы «Go» (команда g)."))
                 .arg(axis);
    if (row->event == commands::Event::MouseDown)
        lines << Texts::tr("С Shift — в окно «Просмотр».");
    for (const reports::EndStopKey& stop : reports::kEndStops)
        if (std::strcmp(stop.indicator, button) == 0)
            lines << Texts::tr("Картинка показывает концевик %1.")
                         .arg(QString::fromLatin1(stop.key.data(), qsizetype(stop.key.size() - 1)));
    d.toolTip = lines.join(QLatin1Char('\n'));
    return d;
}

Described readout(const char* readout, const char* label, bool setPosition) {
    const QString name = QString::fromLatin1(label);
    Described d;
    if (name.startsWith(QLatin1Char('t')))
        d.name = Texts::tr("%1: температура").arg(name);
    else if (setPosition)
        d.name = Texts::tr("%1: заданное положение").arg(name);
    else
        d.name = Texts::tr("%1: положение").arg(name);
    d.toolTip =
        d.name + QLatin1Char('\n') +
        Texts::tr("Из отчёта контроллера: %1").arg(keysOf(readout).join(QStringLiteral(", "))) +
        QLatin1Char('\n') + Texts::tr("График: Ctrl+G или правая кнопка мыши");
    return d;
}

} // namespace names
