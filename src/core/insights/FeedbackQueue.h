#pragma once
// The outbox for the feedback a user writes: each message is stored in "feedback-queue.json" (a
// JSON array, pretty with sorted keys) the moment it is submitted, and stays there until a sink
// confirms its delivery.

#include "core/base/Date.h"
#include "core/base/Json.h"
#include "core/base/Uuid.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct FeedbackMessage {
    enum class Kind { idea, problem, question, praise };
    static constexpr std::array<Kind, 4> allKinds{Kind::idea, Kind::problem, Kind::question, Kind::praise};

    Uuid id;
    Kind kind = Kind::idea;
    std::string text;
    std::optional<std::string> email;
    bool includeDiagnostics = false;
    std::optional<std::string> diagnostics; // the attached diagnostics report
    Date createdAt;
    std::string installID;

    // Absent optional fields are left out; reading ignores unknown keys and throws JsonDecodeError
    // for a missing required key, a wrong type or an unknown kind.
    Json toJson() const;
    static FeedbackMessage fromJson(const Json& value);
    friend bool operator==(const FeedbackMessage&, const FeedbackMessage&) = default;
};
std::string toString(FeedbackMessage::Kind kind); // "idea", "problem", "question", "praise"
std::string title(FeedbackMessage::Kind kind);    // "Idea", "Problem", "Question", "Praise"
std::optional<FeedbackMessage::Kind> feedbackKindFromString(std::string_view text);

// A delivery channel: true when the message was delivered and may leave the queue. A sink that
// cannot deliver returns false (an exception counts as false).
class FeedbackSink {
public:
    virtual ~FeedbackSink() = default;
    virtual bool send(const FeedbackMessage& message) = 0;
};

// Delivers nothing, so every message stays queued.
class PlaceholderFeedbackSink final : public FeedbackSink {
public:
    bool send(const FeedbackMessage&) override { return false; }
};

class FeedbackQueue {
public:
    // <support folder>/feedback-queue.json
    static std::filesystem::path defaultURL();

    // Loads the queue; a file that cannot be decoded is kept aside and the queue starts empty.
    FeedbackQueue(std::filesystem::path url, std::shared_ptr<FeedbackSink> sink);
    FeedbackQueue(const FeedbackQueue&) = delete;
    FeedbackQueue& operator=(const FeedbackQueue&) = delete;

    std::size_t pendingCount() const;

    // Queues the message and writes the file, then flushes.
    void submit(FeedbackMessage message);
    // Offers every queued message to the sink, in order and outside the lock, and removes those
    // delivered (the file is rewritten only when one was).
    void flush();

    const std::filesystem::path& url() const { return url_; }

private:
    void persist(); // lock held

    mutable std::mutex lock_;
    std::vector<FeedbackMessage> pending_;
    std::filesystem::path url_;
    std::shared_ptr<FeedbackSink> sink_;
};

} // namespace vesk
