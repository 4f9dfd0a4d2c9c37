/*
 * Each reveal call only appends its path to revealed, in call order.
 */
#pragma once
// Records revealed paths.

#include "app/services/Reveal.h"

#include <QStringList>

namespace vesk::test {

class FakeReveal final : public Reveal {
public:
    void reveal(const QString& path) override { revealed.push_back(path); }

    QStringList revealed;
};

} // namespace vesk::test
