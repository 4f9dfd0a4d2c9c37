/*
 * Keeps the feedback outbox. Messages are converted to and from JSON, loaded once in the
 * constructor and rewritten to the file after every change. submit appends and persists under the
 * lock, then flushes. flush copies the queue, offers each message to the sink without holding the
 * lock, and then removes the delivered ones by id and persists again.
 */
#include "core/insights/FeedbackQueue.h"

#include "core/base/AtomicFile.h"
#include "core/store/SupportFolder.h"

#include <algorithm>
#include <set>

namespace vesk {

std::string toString(FeedbackMessage::Kind kind) {
    switch (kind) {
    case FeedbackMessage::Kind::problem: return "problem";
    case FeedbackMessage::Kind::question: return "question";
    case FeedbackMessage::Kind::praise: return "praise";
    // idea breaks out to the return below, which also covers any value outside the four named
    // kinds.
    case FeedbackMessage::Kind::idea: break;
    }
    return "idea";
}

std::string title(FeedbackMessage::Kind kind) {
    std::string t = toString(kind);
    // Capitalises by ASCII arithmetic; this is correct only because every kind's string starts
    // with a lowercase letter.
    t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

std::optional<FeedbackMessage::Kind> feedbackKindFromString(std::string_view text) {
    // The comparison is exact and case-sensitive, so "Idea" yields nullopt and fromJson throws on
    // it.
    for (auto k : FeedbackMessage::allKinds)
        if (toString(k) == text) return k;
    return std::nullopt;
}

Json FeedbackMessage::toJson() const {
    Json j{{"id", id.toString()},
           {"kind", toString(kind)},
           {"text", text},
           {"includeDiagnostics", includeDiagnostics},
           {"createdAt", dates::toSecondsSince2001(createdAt)},
           {"installID", installID}};
    if (email) j["email"] = *email;
    if (diagnostics) j["diagnostics"] = *diagnostics;
    return j;
}

FeedbackMessage FeedbackMessage::fromJson(const Json& value) {
    json::requireObject(value, "feedback message");
    FeedbackMessage m;
    const auto id = Uuid::parse(json::requireString(value, "id"));
    if (!id) throw JsonDecodeError("id: not a UUID");
    m.id = *id;
    const auto kind = feedbackKindFromString(json::requireString(value, "kind"));
    if (!kind) throw JsonDecodeError("kind: unknown value");
    m.kind = *kind;
    m.text = json::requireString(value, "text");
    m.email = json::optionalString(value, "email");
    m.includeDiagnostics = json::requireBool(value, "includeDiagnostics");
    m.diagnostics = json::optionalString(value, "diagnostics");
    m.createdAt = dates::fromSecondsSince2001(json::requireNumber(value, "createdAt"));
    m.installID = json::requireString(value, "installID");
    return m;
}

std::filesystem::path FeedbackQueue::defaultURL() { return support::folder() / "feedback-queue.json"; }

FeedbackQueue::FeedbackQueue(std::filesystem::path url, std::shared_ptr<FeedbackSink> sink)
    : url_(std::move(url)), sink_(sink ? std::move(sink) : std::make_shared<PlaceholderFeedbackSink>()) {
    auto loaded = files::readDecodedOrKeepAside(url_, SystemClock::shared().now(), [](const std::string& bytes) {
        std::vector<FeedbackMessage> messages;
        const Json document = json::parse(bytes);
        for (const Json& m : json::requireArray(document, "feedback queue"))
            messages.push_back(FeedbackMessage::fromJson(m));
        return messages;
    });
    // When nothing could be loaded, pending_ stays empty.
    if (loaded) pending_ = std::move(*loaded);
}

void FeedbackQueue::persist() {
    Json array = Json::array();
    for (const auto& m : pending_) array.push_back(m.toJson());
    // Messages and reply addresses are private to their owner, from the file's first byte on.
    files::tryWriteAtomically(url_, json::dumpPretty(array), 0600);
}

std::size_t FeedbackQueue::pendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

void FeedbackQueue::submit(FeedbackMessage message) {
    {
        std::lock_guard guard(lock_);
        pending_.push_back(std::move(message));
        // The file is written while the lock is still held, so two submits cannot write their
        // snapshots out of order.
        persist();
    }
    // Called only after the guard is released: flush takes the same non-recursive mutex.
    flush();
}

void FeedbackQueue::flush() {
    std::vector<FeedbackMessage> copy;
    {
        std::lock_guard guard(lock_);
        // A copy lets a slow sink run without the lock, so submit and pendingCount do not wait on
        // delivery.
        copy = pending_;
    }
    std::set<Uuid> delivered;
    for (const auto& m : copy) {
        bool sent = false;
        try {
            sent = sink_->send(m);
        } catch (...) {
        }
        // A message that threw or returned false stays queued for the next flush.
        if (sent) delivered.insert(m.id);
    }
    if (delivered.empty()) return;
    std::lock_guard guard(lock_);
    // Removal goes by id rather than by position, so messages submitted while the sink was sending
    // remain in the queue.
    std::erase_if(pending_, [&](const FeedbackMessage& m) { return delivered.contains(m.id); });
    persist();
}

} // namespace vesk
