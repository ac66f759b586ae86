/*
 * Works out each entry's tooltip anew from its text just before one can be seen, then lets
 * QComboBox act; the closed box takes the current entry's.
 */
#include "app/PortComboBox.h"

#include "cli/PortList.h"

#include <QEvent>

void PortComboBox::refreshToolTips() {
    for (int i = 0; i < count(); ++i)
        setItemData(i, ports::summary(ports::describe(itemText(i))), Qt::ToolTipRole);
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}

void PortComboBox::showPopup() {
    refreshToolTips();
    QComboBox::showPopup();
}

bool PortComboBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        refreshToolTips();
    return QComboBox::event(event);
}
