// The set-up a profile keeps: read from the controls by the profile's schema
// (ProfileFields.h), and written back into them. The track bars go before
// the edit boxes, which they fill: a box's own kept text wins.
#include "app/Controls.h"
#include "app/ProfileFields.h"
#include "app/TForm1.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

namespace {

// The spelling is shared with applyProfile, which ticks a box only for exactly "true"; any other
// text, "True" or "1" included, clears it.
QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Walks the schema and stores each control's state as text under the field's path, the same key
// applyProfile looks up. A field whose section matches none of the four branches adds nothing.
profile::Values TForm1::profileValues() const {
    using namespace profilefields;
    profile::Values v;
    for (const profile::Field& f : schema()) {
        const QString key = profile::path(f);
        if (f.section == kPort) {
            if (f.key == QLatin1String("name"))
                v.insert(key, ComboBox1->currentText());
            else if (f.key == QLatin1String("baud"))
                v.insert(key, ComboBox2->currentText());
            else
                v.insert(
                    key,
                    flag((f.key == QLatin1String("dtr") ? CheckBox1 : CheckBox2)->isChecked()));
        } else if (f.section == kRelay) {
            // Any relay key other than "server" falls to UpDown1; applyProfile makes the same
            // choice, so a new key needs a branch in both.
            const UpDown* ports = f.key == QLatin1String("server") ? UpDown2 : UpDown1;
            v.insert(key, QString::number(ports->position()));
        } else if (f.section == kSelectors) {
            // Here the field's key is itself the control's name.
            v.insert(key,
                     QString::number(requireControl<QSlider>(*this, qPrintable(f.key))->value()));
        } else if (f.section == kBoxes) {
            v.insert(key, requireControl<QLineEdit>(*this, qPrintable(f.key))->text());
        }
    }
    return v;
}

void TForm1::applyProfile(const profile::Values& values) {
    using namespace profilefields;
    const profile::Schema fields = schema();
    // The outer loop fixes the order of sections whatever order the schema lists its fields in.
    for (const QString& section : {kPort, kRelay, kSelectors, kBoxes}) {
        for (const profile::Field& f : fields) {
            const auto it = values.constFind(profile::path(f));
            // A field the profile lacks leaves its control as it stands.
            if (f.section != section || it == values.constEnd())
                continue;
            const QString& value = *it;
            if (section == kPort) {
                if (f.key == QLatin1String("name"))
                    ComboBox1->setCurrentText(value);
                else if (f.key == QLatin1String("baud"))
                    ComboBox2->setCurrentText(value);
                else
                    (f.key == QLatin1String("dtr") ? CheckBox1 : CheckBox2)
                        ->setChecked(value == QLatin1String("true"));
            } else if (section == kRelay) {
                (f.key == QLatin1String("server") ? UpDown2 : UpDown1)->setPosition(value.toInt());
            } else if (section == kSelectors) {
                // A changed position fires valueChanged, whose handler from setupPanel writes the
                // row's edit box at once. Text that is no number gives 0.
                requireControl<QSlider>(*this, qPrintable(f.key))->setValue(value.toInt());
            } else {
                // Replaces what a track bar has just written: with "250" kept for the box, it ends
                // at "250" whatever the bar's position gave.
                requireControl<QLineEdit>(*this, qPrintable(f.key))->setText(value);
            }
        }
    }
}
