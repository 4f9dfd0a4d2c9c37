#pragma once
#include "app/design/Tokens.h"

#include <QAbstractButton>

namespace vesk {

// "＋ Add destination" on a dashed outline (4 on, 4 off).
class DashedButton : public QAbstractButton {
public:
    DashedButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The text as painted in a font.
    static QString shownText(const QFont& font, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
