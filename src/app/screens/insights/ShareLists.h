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
};

} // namespace vesk
