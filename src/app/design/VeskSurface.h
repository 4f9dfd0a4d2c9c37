#pragma once
// A plain bordered surface to hold other widgets: a fill token in a continuous rounded rectangle of
// a given radius, with a 1-pixel card border inside it (text fields, log and preview boxes).

#include "app/design/Tokens.h"

#include <QWidget>

namespace vesk {

class VeskSurface : public QWidget {
public:
    VeskSurface(Token fill, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Token fill_;
    double radius_;
};

} // namespace vesk
