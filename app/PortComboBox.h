#pragma once
// The port list: each entry's tooltip says which device its name leads to and
// whether that device is there now. The tooltips are read afresh whenever the
// list pops up or the pointer rests on it, since adapters come and go.
#include <QComboBox>

class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void refreshToolTips();

protected:
    bool event(QEvent* event) override;
};
