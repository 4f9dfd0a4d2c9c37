#pragma once
// Shows a file selected in the desktop's file manager.

#include <QString>

namespace vesk {

class Reveal {
public:
    virtual ~Reveal() = default;
    // Returns at once; where no file manager answers, the parent folder is opened instead.
    virtual void reveal(const QString& path) = 0;
};

} // namespace vesk
