#pragma once
// Records hold and release calls.

#include "app/services/PowerInhibitor.h"

#include <QStringList>

namespace vesk::test {

class FakePowerInhibitor final : public PowerInhibitor {
public:
    void hold(const QString& reason) override
    {
        holds.push_back(reason);
        held = true;
    }
    void release() override
    {
        ++releases;
        held = false;
    }

    QStringList holds; // reasons, in call order
    int releases = 0;
    bool held = false;
};

} // namespace vesk::test
