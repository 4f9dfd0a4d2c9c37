#pragma once
// Records eject requests. Scripted answers are given at once, in order; without one, a request
// waits until the test calls finish().

#include "app/services/Ejector.h"

#include <QPointer>

#include <deque>
#include <vector>

namespace vesk::test {

class FakeEjector final : public Ejector {
public:
    void eject(const QString& mountPoint, QObject* context, Done done) override
    {
        requests.push_back(mountPoint);
        if (!answers.empty()) {
            const auto answer = answers.front();
            answers.pop_front();
            if (context) done(answer);
            return;
        }
        waiting_.push_back({context, std::move(done)});
    }

    // Answers the oldest waiting request; false when none waits.
    bool finish(std::optional<QString> failure = std::nullopt)
    {
        if (waiting_.empty()) return false;
        auto w = std::move(waiting_.front());
        waiting_.pop_front();
        if (w.context) w.done(failure);
        return true;
    }

    std::deque<std::optional<QString>> answers; // none = success
    std::vector<QString> requests;

private:
    struct Waiting {
        QPointer<QObject> context;
        Done done;
    };
    std::deque<Waiting> waiting_;
};

} // namespace vesk::test
