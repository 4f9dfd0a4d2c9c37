#pragma once
// Login item in memory: counts service calls and can be told to fail them.

#include "app/services/LoginItem.h"

#include <stdexcept>

namespace vesk::test {

class FakeLoginItem : public LoginItem {
public:
    Status current = Status::notRegistered;
    bool failCalls = false;
    int registerCalls = 0;
    int unregisterCalls = 0;

    Status status() const override { return current; }
    void registerItem() override
    {
        ++registerCalls;
        if (failCalls) throw std::runtime_error("register failed");
        current = Status::enabled;
    }
    void unregisterItem() override
    {
        ++unregisterCalls;
        if (failCalls) throw std::runtime_error("unregister failed");
        current = Status::notRegistered;
    }
};

} // namespace vesk::test
