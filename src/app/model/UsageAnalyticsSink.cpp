/*
 * Forwards telemetry events to the analytics client, converting the event name, payload and
 * install id to Qt strings.
 */
#include "app/model/UsageAnalyticsSink.h"

#include "app/services/AnalyticsClient.h"

#include <QString>

#include <map>
#include <mutex>

namespace vesk {

namespace {
// This is shared by the process, not held per sink: when there are several sinks, only the first
// send's appID and namespace initialise the client.
std::once_flag clientInitialised; // one client per process
}

UsageAnalyticsSink::UsageAnalyticsSink(std::string appID, std::optional<std::string> nameSpace, AnalyticsClient& client)
    : appID_(std::move(appID)), namespace_(std::move(nameSpace)), client_(client)
{
}

void UsageAnalyticsSink::send(const TelemetryEvent& event, const std::string& installID)
{
    // Runs before any send, on whichever thread sends first; concurrent senders wait until it
    // completes.
    std::call_once(clientInitialised, [this] {
        std::optional<QString> ns;
        if (namespace_) ns = QString::fromStdString(*namespace_);
        client_.initialize(QString::fromStdString(appID_), ns);
    });
    std::map<QString, QString> parameters;
    for (const auto& [key, value] : event.payload())
        parameters[QString::fromStdString(key)] = QString::fromStdString(value);
    client_.send(QString::fromStdString(event.name), parameters, QString::fromStdString(installID));
}

} // namespace vesk
