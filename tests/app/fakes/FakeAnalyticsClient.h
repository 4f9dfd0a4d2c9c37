/*
 * Stands in for the analytics client: initialize counts its calls and keeps the last app ID and
 * namespace, while send appends each signal to a list that sent() reads under the same mutex.
 */
#pragma once
// Records initialisations and signals; safe to call from several threads.

#include "app/services/AnalyticsClient.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace vesk::test {

class FakeAnalyticsClient final : public AnalyticsClient {
public:
    struct Signal {
        QString type;
        std::map<QString, QString> parameters;
        QString userID;
    };

    void initialize(const QString& appID, const std::optional<QString>& nameSpace) override
    {
        // The count is atomic, so it is bumped before the lock is taken; only the two last-value
        // fields are written under it.
        ++initializeCount;
        std::lock_guard lock(mutex_);
        lastAppID = appID;
        lastNamespace = nameSpace;
    }
    void send(const QString& signalType, const std::map<QString, QString>& parameters, const QString& userID) override
    {
        std::lock_guard lock(mutex_);
        signals_.push_back({signalType, parameters, userID});
    }

    // Returns a copy, so a test can look at it while other threads go on sending.
    std::vector<Signal> sent() const
    {
        std::lock_guard lock(mutex_);
        return signals_;
    }

    std::atomic<int> initializeCount{0};
    QString lastAppID;
    std::optional<QString> lastNamespace;

private:
    mutable std::mutex mutex_;
    std::vector<Signal> signals_;
};

} // namespace vesk::test
