#pragma once
// The kit's on/off switch: a capsule track (accent when on, chrome border colour when off) with a
// round knob that sits at the end of the current state. Checkable; a click flips it.
#include <QAbstractButton>

namespace vesk {

class SmallSwitch final : public QAbstractButton {
public:
    explicit SmallSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
