/*
 * Stands in for the notifier: each notify call appends its title and body to notices, in call
 * order.
 */
#pragma once
// Records notifications.

#include "app/services/Notifier.h"

#include <vector>

namespace vesk::test {

class FakeNotifier final : public Notifier {
public:
    struct Notice {
        QString title;
        QString body;
    };
    void notify(const QString& title, const QString& body) override { notices.push_back({title, body}); }

    std::vector<Notice> notices;
};

} // namespace vesk::test
