#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

// The 19×19 library tick box: accent fill and a check when ticked, a chrome ring otherwise.
class TickBox : public QAbstractButton {
public:
    explicit TickBox(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {19, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
