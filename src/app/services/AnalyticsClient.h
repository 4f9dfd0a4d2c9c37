#pragma once
// The usage-analytics client the consented usage events are handed to. Must accept calls from
// several threads.

#include <QString>

#include <map>
#include <optional>

namespace vesk {

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Called once, before the first send.
    virtual void initialize(const QString& appID, const std::optional<QString>& nameSpace) = 0;
    virtual void send(const QString& signalType, const std::map<QString, QString>& parameters,
                      const QString& userID) = 0;
};

} // namespace vesk
