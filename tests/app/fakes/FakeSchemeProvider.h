#pragma once
// The desktop's light/dark preference, set by the test.

#include "app/services/SystemSchemeProvider.h"

namespace vesk::test {

class FakeSchemeProvider : public SystemSchemeProvider {
public:
    std::optional<DesktopScheme> value;

    std::optional<DesktopScheme> scheme() const override { return value; }
    void set(std::optional<DesktopScheme> s)
    {
        value = s;
        Q_EMIT schemeChanged();
    }
};

} // namespace vesk::test
