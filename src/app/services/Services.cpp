#include "app/services/Services.h"

#include "app/services/NoAnalyticsClient.h"
#include "app/services/QtTimers.h"

namespace vesk {

Services::Services() = default;
Services::~Services() = default;

std::unique_ptr<Services> Services::makeLinux()
{
    auto s = std::make_unique<Services>();
    s->timers = std::make_unique<QtTimers>();
    s->analyticsClient = std::make_unique<NoAnalyticsClient>();
    return s;
}

} // namespace vesk
