/*
 * Ties the service to a shared store, which holds consent, the install identifier and the events
 * under its own lock, and to a sink that receives each recorded event. Tracking checks consent
 * cheaply, records through the store's appendIfEnabled, which decides again under the lock and
 * returns the identifier, and only then sends. Consent changes, deletion, the event list and the
 * export all go through the store.
 */
#include "core/insights/Telemetry.h"

#include "core/base/Unicode.h"

namespace vesk {

Telemetry::Telemetry(std::shared_ptr<TelemetryStore> store, std::shared_ptr<TelemetrySink> sink)
    : store_(std::move(store)), sink_(sink ? std::move(sink) : std::make_shared<PlaceholderTelemetrySink>()) {}

TelemetrySettings Telemetry::settings() const { return store_->currentSettings(); }

std::string Telemetry::installID() const { return store_->currentSettings().installID; }

std::string Telemetry::installIDShort() const {
    std::string compact;
    for (char c : installID())
        if (c != '-') compact.push_back(c);
    // The cut works on decoded code points, so it never splits a multi-byte character; a 32-digit
    // identifier keeps its first 4 and last 3 digits.
    const std::u32string chars = unicode::decodeUtf8(unicode::toLower(compact));
    if (chars.size() < 8) return unicode::encodeUtf8(chars);
    return unicode::encodeUtf8(std::u32string_view(chars).substr(0, 4)) + "\xE2\x80\xA6" +
           unicode::encodeUtf8(std::u32string_view(chars).substr(chars.size() - 3));
}

void Telemetry::setConsent(bool granted) {
    store_->setConsent(granted ? TelemetrySettings::Consent::granted : TelemetrySettings::Consent::denied);
}

void Telemetry::track(std::string name, TelemetryKind kind, std::vector<TelemetryProperty> properties) {
    // Only an early exit: consent can change before the store takes its lock, and the check inside
    // appendIfEnabled is the one that decides.
    if (!store_->currentSettings().isEnabled()) return;
    TelemetryEvent event{Uuid::random(), std::move(name), kind, store_->clock().now(), std::move(properties)};
    const auto installID = store_->appendIfEnabled(event);
    // No identifier means consent was withdrawn in between; the event was not recorded and must
    // not be sent.
    if (!installID) return;
    try {
        sink_->send(event, *installID);
    } catch (...) {
        // A sink reports nothing back; the event is recorded locally either way.
    }
}

std::vector<TelemetryEvent> Telemetry::recentEvents() const { return store_->recentEvents(); }

void Telemetry::deleteAllDataAndStop() {
    store_->setConsent(TelemetrySettings::Consent::denied);
    store_->clearLog();
}

std::string Telemetry::exportLog() const {
    std::string out = "Vesk \xE2\x80\x94 anonymous usage log\n";
    out += "install_id: " + installID() + "\n";
    out += "exported: " + dates::localDateTimeText(store_->clock().now()) + "\n\n";
    // Each line is the time, two spaces, the name, two spaces and the summary, so an event without
    // properties ends in two spaces.
    for (const auto& e : recentEvents())
        out += dates::localDateTimeText(e.timestamp) + "  " + e.name + "  " + e.summary() + "\n";
    return out;
}

} // namespace vesk
