#pragma once
// Shows a desktop notification at once. Returns immediately; failures are silent.

#include <QString>

#include <chrono>

namespace vesk {

class Notifier {
public:
    // How long a notice stays on screen: it asks the desktop to take it away then, and what the
    // window would lay over it (the consent card) waits as long.
    static constexpr std::chrono::milliseconds kShownFor{5000};

    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;
};

} // namespace vesk
