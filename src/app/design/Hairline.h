#pragma once
// A one-pixel rule across its parent in the hairline token.

#include <QWidget>

namespace vesk {

class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
