/*
 * Builds the plain-text diagnostics report from the values its caller filled in: a heading, the
 * environment, the last backup when there is one, the breadcrumbs and the usage events, each
 * section closed by an empty line. The helpers line up the labels' colons and choose the processor
 * name. previewLines gives only the newest breadcrumbs, in the same "time text" form that render
 * uses.
 */
#include "core/insights/DiagnosticsReport.h"

namespace vesk {
namespace {

// "  <name padded to 13>: ": the labels' colons stand in one column.
std::string label(const std::string& name) {
    std::string out = "  " + name;
    // Names shorter than 13 are padded up to 13, so "Chip" (4) gets 9 blanks; a name of 13 or more
    // gets a single blank and its colon falls out of the column.
    out.append(name.size() < 13 ? 13 - name.size() : 1, ' ');
    return out + ": ";
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The processor as the report names it: the family the usage events name on Intel-compatible
// machines, else the architecture as uname names it ("aarch64"): an Arm Linux machine is no
// Apple silicon.
std::string chipText(const DeviceEnvironment& environment) {
    const std::string machine = environment.machine();
    // An empty machine string counts as Intel-compatible, and the length-4 test matches "i386" or
    // "i686".
    const bool intel = machine.empty() || machine == "x86_64" || machine == "amd64" ||
                       (machine.size() == 4 && machine.front() == 'i' && machine.ends_with("86"));
    return intel ? environment.chip() : machine;
}

} // namespace

std::string DiagnosticsReport::render(const Clock& clock, const DeviceEnvironment& environment) const {
    std::string r;
    const auto line = [&r](const std::string& text) { r += text + "\n"; };
    line("Vesk \xE2\x80\x94 Diagnostics");
    line("Generated " + dates::localDateTimeText(clock.now()));
    line(repeat("\xE2\x94\x80", 44)); // "─"
    line("");
    line("Environment");
    line(label("Vesk version") + environment.appVersion());
    // The label is the platform's own name, so its width, and with it the padding, depends on the
    // environment.
    line(label(environment.osName()) + environment.osVersion());
    line(label("Chip") + chipText(environment));
    line(label("Install ID") + installID);
    line("");
    if (lastBackup) {
        // The flag changes only the heading; the four lines below are the same for an import and a
        // backup.
        line(lastBackup->import ? "Last import" : "Last backup");
        line(label("Files moved") + std::to_string(lastBackup->fileCount));
        line(label("Destinations") + std::to_string(lastBackup->destinationCount));
        line(label("Duration") + std::to_string(lastBackup->durationSeconds) + "s");
        line(label("Verified") + (lastBackup->verified ? "sha-256" : "fast (skipped)"));
        line("");
    }
    line("Recent activity (last 48 h, redacted)");
    // An empty list still gets a line, so the section never stands bare.
    if (breadcrumbs.empty()) line("  (none recorded)");
    for (const auto& e : breadcrumbs) line("  " + dates::localTimeText(e.date) + " " + e.text);
    line("");
    line("Anonymous usage events (last 7 days)");
    if (events.empty()) line("  (analytics off, or none recorded)");
    for (const auto& e : events)
        line("  " + dates::localTimeText(e.timestamp) + " " + e.name + " \xC2\xB7 " + e.summary());
    line("");
    line("No photos, filenames, folders, or locations are included in this file.");
    return r;
}

std::vector<std::string> DiagnosticsReport::previewLines(std::size_t limit) const {
    std::vector<std::string> out;
    // With 10 breadcrumbs and limit 3, first is 7 and indices 7 to 9 are returned; a limit of 0
    // returns nothing, and a limit above the count returns all of them.
    const std::size_t first = breadcrumbs.size() > limit ? breadcrumbs.size() - limit : 0;
    for (std::size_t i = first; i < breadcrumbs.size(); ++i)
        out.push_back(dates::localTimeText(breadcrumbs[i].date) + " " + breadcrumbs[i].text);
    return out;
}

} // namespace vesk
