#pragma once
// The usage-statistics sink that hands consented events to the usage-analytics client. The client
// is initialised once per process, on the first event, whichever thread sends it.
#include "core/insights/Telemetry.h"

#include <optional>
#include <string>

namespace vesk {

class AnalyticsClient;

class UsageAnalyticsSink final : public TelemetrySink {
public:
    UsageAnalyticsSink(std::string appID, std::optional<std::string> nameSpace, AnalyticsClient& client);
    void send(const TelemetryEvent& event, const std::string& installID) override;

    const std::string& appID() const { return appID_; }

private:
    std::string appID_;
    std::optional<std::string> namespace_;
    AnalyticsClient& client_;
};

} // namespace vesk
