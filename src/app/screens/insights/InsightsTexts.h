#pragma once
// The texts of the privacy, consent, feedback and diagnostics screens that hold numbers or name
// the running system, as pure functions so tests can read them without a window.

#include "app/model/InsightsModel.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsReport.h"

#include <optional>
#include <string>

namespace vesk::InsightsTexts {

// "First backup complete · 2418 photos safe on 2 drives" (plain digits, "drive" only for 1).
std::string successPill(const DiagnosticsReport::LastBackup& summary);
// "The last backup — 2400 files, 2 drives, 361s" ("The last import — …" when the last completed run
// was an import), or the placeholder without a summary.
std::string lastBackupLine(const std::optional<DiagnosticsReport::LastBackup>& summary);
// "Your Linux version & chip — Debian GNU/Linux 12, x86_64".
std::string environmentLine(const DeviceEnvironment& environment);
// The feedback confirmation's count: never below 1 ("1 message queued", "3 messages queued").
std::string queuedLabel(int count);
// The help screen's queue line ("1 message queued on this computer · nothing is sent while no
// delivery is configured", "3 messages queued …").
std::string waitingLine(int count);
// What happens to a message here, said alike wherever feedback is written or waits: no delivery
// is configured, so it stays queued.
std::string queueNote();
// Where an analytics client is configured, consented events are shared; without one they are only
// recorded on this computer, and the Privacy switch, the consent card's answer and the shared-data
// note say so.
std::string usageSwitchTitle(bool clientConfigured);
std::string consentAcceptButton(bool clientConfigured);
std::string sharedDataNote(bool clientConfigured);
// The Privacy screen's data card title, its delete button and the empty log's line while off.
std::string sharedDataTitle(bool clientConfigured);
std::string deleteAndStop(bool clientConfigured);
std::string usageOffLine(bool clientConfigured);
// The consent card says the same word throughout: its body's first word ("Share " or "Record "),
// its disclosure row and its footnote.
std::string consentBodyLead(bool clientConfigured);
std::string consentDisclosure(bool clientConfigured);
std::string consentFootnote(bool clientConfigured);
// "Could not save file: <why>", for a diagnostics file or usage log not written.
std::string saveFailed(const InsightsModel::SaveFailure& failure);
// The message on the panel that asks where to save a diagnostics report or the usage log.
std::string savePanelMessage();
// The attach row's description, naming the system.
std::string attachDescription(const DeviceEnvironment& environment);
// The third collected item of the shared-data lists, naming the system.
std::string environmentItem(const DeviceEnvironment& environment);

} // namespace vesk::InsightsTexts
