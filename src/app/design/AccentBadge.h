#pragma once
// A text on a filled accent capsule (a circle when square): the step numbers and the
// "Recommended" mark.
#include <QFont>
#include <QString>
#include <QWidget>

namespace vesk {

class AccentBadge final : public QWidget {
public:
    // Fixed at `size`; an empty size fits the text with `padding` around it.
    AccentBadge(const QString& text, const QFont& font, QSize size, QWidget* parent = nullptr, QSize padding = {16, 4});
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
};

} // namespace vesk
