#pragma once
// The analytics client of a build without an analytics account: sends nothing.

#include "app/services/AnalyticsClient.h"

namespace vesk {

class NoAnalyticsClient final : public AnalyticsClient {
public:
    void initialize(const QString&, const std::optional<QString>&) override {}
    void send(const QString&, const std::map<QString, QString>&, const QString&) override {}
};

} // namespace vesk
