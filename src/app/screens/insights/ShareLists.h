#pragma once
// What is and is never collected: two cards side by side, of equal widths and their own heights,
// four wrapping items each, a check or a cross before every item.

#include <QWidget>

#include <array>
#include <string>

namespace vesk {

class ShareLists : public QWidget {
public:
    explicit ShareLists(QWidget* parent = nullptr);

    static std::array<std::string, 4> collected();
    static std::array<std::string, 4> neverCollected();

    // As tall as the taller column at half the width each: the row's own guess can fall short
    // of a column whose texts wrap onto more lines than the other's.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    QWidget* columns_[2] = {nullptr, nullptr};
};

} // namespace vesk
