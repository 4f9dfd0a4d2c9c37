/*
 * Keeps the consent settings and the event log in memory under one mutex and mirrors each change
 * by rewriting the whole file. The constructor loads both files, falling back to fresh settings
 * and an empty log, and writes back only the settings. Every mutating method takes the lock before
 * calling a persist helper, which expects it held.
 */
#include "core/insights/TelemetryStore.h"

#include "core/base/AtomicFile.h"
#include "core/store/SupportFolder.h"

#include <algorithm>

namespace vesk {

std::filesystem::path TelemetryStore::defaultDirectory() { return support::folder(); }

TelemetryStore::TelemetryStore(std::filesystem::path directory, const Clock& clock)
    : settingsURL_(directory / "telemetry.json"), logURL_(directory / "telemetry-log.json"), clock_(clock) {
    const Date now = clock_.now();
    // A missing or undecodable settings file yields fresh settings, and so a new install
    // identifier.
    settings_ = files::readDecodedOrKeepAside(settingsURL_, now, [](const std::string& bytes) {
                    return TelemetrySettings::fromJson(json::parse(bytes));
                }).value_or(TelemetrySettings::fresh());
    auto loaded = files::readDecodedOrKeepAside(logURL_, now, [](const std::string& bytes) {
        std::vector<TelemetryEvent> events;
        const Json document = json::parse(bytes);
        for (const Json& e : json::requireArray(document, "telemetry log"))
            events.push_back(TelemetryEvent::fromJson(e));
        return events;
    });
    // When the log cannot be loaded the list stays empty; its file is not rewritten until the next
    // append or clear.
    if (loaded) events_ = std::move(*loaded);
    // Taken because persistSettings expects the lock held.
    std::lock_guard guard(lock_);
    persistSettings();
}

void TelemetryStore::persistSettings() { files::tryWriteAtomically(settingsURL_, json::dumpPretty(settings_.toJson())); }

void TelemetryStore::persistLog() {
    Json array = Json::array();
    for (const auto& e : events_) array.push_back(e.toJson());
    files::tryWriteAtomically(logURL_, json::dumpCompact(array));
}

TelemetrySettings TelemetryStore::currentSettings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void TelemetryStore::setConsent(TelemetrySettings::Consent consent) {
    std::lock_guard guard(lock_);
    settings_.consent = consent;
    persistSettings();
}

void TelemetryStore::appendLocked(TelemetryEvent event) {
    events_.push_back(std::move(event));
    // Age pruning happens here on append; recentEvents filters by age again, since events can age
    // out between appends. The strict comparison keeps an event exactly 7 days old.
    const Date cutoff = clock_.now() - retention;
    std::erase_if(events_, [&](const TelemetryEvent& e) { return e.timestamp < cutoff; });
    // Drops from the front, by insertion order rather than timestamp: 203 events lose the first 3.
    if (events_.size() > maxEvents)
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(events_.size() - maxEvents));
    persistLog();
}

void TelemetryStore::append(TelemetryEvent event) {
    std::lock_guard guard(lock_);
    appendLocked(std::move(event));
}

std::optional<std::string> TelemetryStore::appendIfEnabled(TelemetryEvent event) {
    std::lock_guard guard(lock_);
    if (!settings_.isEnabled()) return std::nullopt;
    appendLocked(std::move(event));
    // Read under the same lock, so it is the identifier of the settings the event was recorded
    // under.
    return settings_.installID;
}

std::vector<TelemetryEvent> TelemetryStore::recentEvents() const {
    std::vector<TelemetryEvent> out;
    {
        std::lock_guard guard(lock_);
        const Date cutoff = clock_.now() - retention;
        for (const auto& e : events_)
            if (e.timestamp >= cutoff) out.push_back(e);
    }
    // Sorted outside the lock on the copy; the stable sort keeps stored order for equal
    // timestamps.
    std::stable_sort(out.begin(), out.end(),
                     [](const TelemetryEvent& a, const TelemetryEvent& b) { return a.timestamp > b.timestamp; });
    return out;
}

void TelemetryStore::clearLog() {
    std::lock_guard guard(lock_);
    events_.clear();
    persistLog();
}

} // namespace vesk
