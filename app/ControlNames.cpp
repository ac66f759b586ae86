/*
 * Builds the texts of jog buttons and read-outs from the command, key and quantity tables, so no
 * text is kept per control. A jog button is looked up by name, its command prefix is taken apart
 * into axis, mode and direction, and the tooltip then gains a line for each further fact the
 * tables hold. A read-out is addressed by its index in the quantity table instead. Both functions
 * keep no state and return the result by value.
 */
#include "app/ControlNames.h"

#include "app/TForm1Layout.h"
#include "protocol/Commands.h"
#include "protocol/JogKeys.h"
#include "protocol/Quantities.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace names {
namespace {

// Gives the free functions below a tr() with the translation context "ControlNames"; catalogue
// entries are found under that name.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ControlNames)
};

// The order is the rule: an axis's index is the number of ';' before its value in the command.
constexpr const char* kAxes[] = {"x", "y", "z", "c", "e"};

// The report keys whose value the quantity's read-out shows.
QStringList keysOf(const quantities::Quantity& q) {
    QStringList keys{QString::fromLatin1(q.key.data(), qsizetype(q.key.size()))};
    if (!q.numberKey.empty())
        keys << QString::fromLatin1(q.numberKey.data(), qsizetype(q.numberKey.size()));
    return keys;
}

} // namespace

Described jogButton(const char* button) {
    const commands::CommandRow* row = commands::find(button);
    // A jog takes its value from exactly one edit, so a command with none or with a second one
    // gets no description.
    if (!row || row->edits[1] != nullptr || row->edits[0] == nullptr)
        return {};
    const std::string_view prefix = row->prefix;
    // With a prefix such as "g;;-", two semicolons pick kAxes[2], "z"; the small g makes it a step
    // and the trailing '-' turns it backwards.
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
    QStringList keys;
    QStringList keypad;
    for (const jogkeys::KeyRow& key : jogkeys::kKeys) {
        // The string_view makes this compare characters; two plain pointers would compare
        // addresses.
        if (std::string_view(key.arrow) == button)
            (key.keypad ? keypad : keys) << QString::fromUtf8(key.label);
    }
    if (!keys.isEmpty())
        lines << Texts::tr("Клавиша, когда клавиши перемещения включены (Ctrl+J): %1, "
                           "на цифровой клавиатуре %2.")
                     .arg(keys.join(QStringLiteral(", ")), keypad.join(QStringLiteral(", ")));
    const std::size_t shown = layout::quantityShownBy(button);
    // An index of kCount or more means that the button shows no quantity.
    if (shown < quantities::kCount) {
        const std::string_view key = quantities::kQuantities[shown].key;
        // The key's last character is left out of the text, so a key of three characters shows as
        // two.
        lines << Texts::tr("Картинка показывает концевик %1.")
                     .arg(QString::fromLatin1(key.data(), qsizetype(key.size() - 1)));
    }
    d.toolTip = lines.join(QLatin1Char('\n'));
    return d;
}

Described readout(std::size_t quantity, const char* label) {
    const quantities::Quantity& q = quantities::kQuantities[quantity];
    const QString name = QString::fromLatin1(label);
    Described d;
    d.name = Texts::tr(quantities::describe(q.kind).accessibleName).arg(name);
    d.toolTip = d.name + QLatin1Char('\n') +
                Texts::tr("Из отчёта контроллера: %1").arg(keysOf(q).join(QStringLiteral(", "))) +
                QLatin1Char('\n') + Texts::tr("График: Ctrl+G или правая кнопка мыши");
    return d;
}

} // namespace names
