#pragma once
// Answers save panels from a script (none = cancelled); writes are recorded, not made, and fail
// with writeFailure when it is set.

#include "app/services/SaveLocationChooser.h"

#include <deque>
#include <vector>

namespace vesk::test {

class FakeSaveLocationChooser final : public SaveLocationChooser {
public:
    struct Ask {
        QString suggestedName;
        QString message;
    };
    struct Write {
        QString path;
        QByteArray bytes;
    };

    std::optional<QString> chooseSaveLocation(const QString& suggestedName, const QString& message) override
    {
        asks.push_back({suggestedName, message});
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        return answer;
    }
    std::optional<QString> write(const QString& path, const QByteArray& bytes) override
    {
        if (writeFailure) return writeFailure;
        writes.push_back({path, bytes});
        return std::nullopt;
    }

    std::deque<std::optional<QString>> answers;
    std::optional<QString> writeFailure;
    std::vector<Ask> asks;
    std::vector<Write> writes;
};

} // namespace vesk::test
