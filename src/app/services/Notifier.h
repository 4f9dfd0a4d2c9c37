#pragma once
// Shows a desktop notification at once. Returns immediately; failures are silent.

#include <QString>

namespace vesk {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;
};

} // namespace vesk
