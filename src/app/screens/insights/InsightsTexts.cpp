/*
 * Builds the user-facing strings of the insights screens from counts, a backup summary and the
 * device environment, returning std::string so they can be built without Qt widgets. Plurals are
 * handled inline by comparing each count with 1. The text after the middle dot in the waiting line
 * and the queue note comes from one constant, so the two always read the same. The remaining
 * functions each switch between a "share" and a "record" wording on whether an analytics client is
 * configured.
 */
#include "app/screens/insights/InsightsTexts.h"

namespace vesk::InsightsTexts {
namespace {

// This tail is shared by waitingLine and queueNote, so changing it changes both lines at once.
constexpr const char* notSent = "nothing is sent while no delivery is configured";

// Only exactly 1 is singular: 1 gives "1 drive", while 0 and 2 give "0 drives" and "2 drives".
std::string drives(std::int64_t count) { return std::to_string(count) + (count == 1 ? " drive" : " drives"); }

} // namespace

std::string successPill(const DiagnosticsReport::LastBackup& summary)
{
    return "First backup complete · " + std::to_string(summary.fileCount) + " photos safe on " +
           drives(summary.destinationCount);
}

std::string lastBackupLine(const std::optional<DiagnosticsReport::LastBackup>& summary)
{
    if (!summary) return "The last backup's counts — once you've run one";
    // The import flag picks the opening words, and the three numbers are printed as plain digits.
    // For example, import set, 5 files, 1 destination and 12 seconds give "The last import — 5
    // files, 1 drive, 12s".
    return std::string(summary->import ? "The last import — " : "The last backup — ") + std::to_string(summary->fileCount) + " files, " + drives(summary->destinationCount) +
           ", " + std::to_string(summary->durationSeconds) + "s";
}

std::string environmentLine(const DeviceEnvironment& environment)
{
    return "Your " + environment.osName() + " version & chip — " + environment.osVersion() + ", " +
           environment.machine();
}

std::string queuedLabel(int count)
{
    // The shown count is clamped to at least 1, so 0 or a negative count still reads "1 message
    // queued". Any count of 2 or more is printed as given.
    const int shown = count > 1 ? count : 1;
    return std::to_string(shown) + (shown >= 2 ? " messages queued" : " message queued");
}

std::string waitingLine(int count)
{
    // Unlike queuedLabel, this count is not clamped: 0 reads "0 messages queued…" and only 1 takes
    // the singular.
    return std::to_string(count) + (count == 1 ? " message" : " messages") + " queued on this computer · " + notSent;
}

std::string queueNote()
{
    std::string note = "Queued on this computer · ";
    return note.append(notSent);
}

// The failure's detail is appended verbatim after the fixed prefix.
std::string saveFailed(const InsightsModel::SaveFailure& failure) { return "Could not save file: " + failure.detail; }

std::string savePanelMessage() { return "Choose where to save. This file contains no photos, filenames, or locations."; }

std::string attachDescription(const DeviceEnvironment& environment)
{
    // Only the system name varies here. The string ends with the dash and a space, with nothing
    // after it inside this function.
    return "Recent Vesk logs, your " + environment.osName() + " version, the last backup's counts — ";
}

std::string environmentItem(const DeviceEnvironment& environment)
{
    return "Environment — Vesk version, " + environment.osName() + " version, Arm / Intel";
}

// This and the functions below branch only on clientConfigured: true gives the "share"/"sharing"
// wording and false gives the "record"/"recording" wording.
std::string usageSwitchTitle(bool clientConfigured)
{
    return clientConfigured ? "Share anonymous usage stats" : "Record anonymous usage stats";
}

std::string consentAcceptButton(bool clientConfigured)
{
    return clientConfigured ? "Share anonymous stats" : "Record anonymous stats";
}

std::string sharedDataNote(bool clientConfigured)
{
    return clientConfigured ? "The exact, anonymous events sent in the last 7 days. This is everything — nothing else "
                              "leaves your computer."
                            : "The exact, anonymous events recorded in the last 7 days. This is everything — nothing "
                              "is sent while no analytics client is configured.";
}

std::string sharedDataTitle(bool clientConfigured)
{
    return clientConfigured ? "View my shared data" : "View my recorded data";
}

std::string deleteAndStop(bool clientConfigured)
{
    return clientConfigured ? "Delete & stop sharing" : "Delete & stop recording";
}

std::string usageOffLine(bool clientConfigured)
{
    return clientConfigured ? "Analytics is off. Nothing is being shared." : "Usage stats are off. Nothing is being recorded.";
}

std::string consentBodyLead(bool clientConfigured) { return clientConfigured ? "Share " : "Record "; }

std::string consentDisclosure(bool clientConfigured)
{
    return clientConfigured ? "See exactly what's shared" : "See exactly what's recorded";
}

std::string consentFootnote(bool clientConfigured)
{
    // Wrapping the first part in std::string lets + join it with the char pointers the conditional
    // yields.
    return std::string("You can change this anytime in Privacy. Turning it off stops ") +
           (clientConfigured ? "sharing" : "recording") + " immediately.";
}

} // namespace vesk::InsightsTexts
