/*
 * Turns the model into the tray menu's entries without side effects. A running import takes the
 * top block, or else a running backup: a status line with its percentage, a speed-and-time line
 * while not paused, pause or resume, cancel, then a separator. Detected cards follow, one line
 * each. The fixed commands come after, with the login toggle only when asked for, and quit always
 * last.
 */
#include "app/shell/MenuModel.h"

#include "app/model/AppState.h"
#include "app/model/BackupJob.h"
#include "app/screens/shared/SharedTexts.h"

#include <cmath>
#include <optional>
#include <string>

namespace vesk {
namespace {

// Joins a status and its percentage, as in "Backing up · 40%".
const QString kDot = QStringLiteral(" \u00B7 ");

bool importing(const AppState& s) { return s.cardImport().phase().kind == CardImport::Phase::Kind::importing; }

// Plain lines carry no command; only toggle entries set checked.
MenuEntry line(const QString& text) { return {MenuEntry::Kind::line, text, MenuEntry::Command::none, false}; }
MenuEntry command(const QString& text, MenuEntry::Command c) { return {MenuEntry::Kind::command, text, c, false}; }
MenuEntry separator() { return {MenuEntry::Kind::separator, {}, MenuEntry::Command::none, false}; }

} // namespace

QString percent(double fraction)
{
    // 0.625 becomes 62.5, rounds to 63 and shows as "63%". Values are not capped, so 1.2 gives
    // "120%".
    const double v = fraction * 100;
    if (!std::isfinite(v)) return QStringLiteral("0%");
    return QString::number(static_cast<long long>(std::round(v))) + QLatin1Char('%');
}

std::vector<MenuEntry> buildMenuModel(const AppState& s, bool showLoginSwitch, bool loginEnabled)
{
    using C = MenuEntry::Command;
    std::vector<MenuEntry> out;
    // The tray shows one job, the import first, with that job's own speed and time left.
    auto detailOf = [&s](JobActivity::Job job) {
        return SharedTexts::speedAndTimeLeft(s.activity().speedText(job), s.activity().etaText(job));
    };
    if (importing(s)) {
        if (s.cardImport().paused()) {
            out.push_back(line(QStringLiteral("Import paused") + kDot + percent(s.cardImport().fractionComplete())));
            out.push_back(command(QStringLiteral("Resume Import"), C::resumeImport));
        } else {
            // Counts imported items against the total, as in "Importing 3/10 · 30%".
            out.push_back(line(QStringLiteral("Importing %1/%2").arg(s.cardImport().importedIDs().size()).arg(s.cardImport().importTotal()) + kDot +
                               percent(s.cardImport().fractionComplete())));
            if (const auto detail = detailOf(JobActivity::Job::import)) out.push_back(line(*detail));
            out.push_back(command(QStringLiteral("Pause Import"), C::pauseImport));
        }
        out.push_back(command(QStringLiteral("Cancel Import"), C::cancelImport));
        out.push_back(separator());
    } else if (s.backup().running()) {
        if (s.backup().paused()) {
            out.push_back(line(QStringLiteral("Backup paused") + kDot + percent(s.backup().fraction())));
            out.push_back(command(QStringLiteral("Resume Backup"), C::resumeBackup));
        } else {
            out.push_back(line(QStringLiteral("Backing up") + kDot + percent(s.backup().fraction())));
            if (const auto detail = detailOf(JobActivity::Job::mirror)) out.push_back(line(*detail));
            out.push_back(command(QStringLiteral("Pause Backup"), C::pauseBackup));
        }
        out.push_back(command(QStringLiteral("Cancel Backup"), C::cancelBackup));
        out.push_back(separator());
    }

    if (s.cardImport().sources().empty()) {
        out.push_back(line(QStringLiteral("No camera cards detected")));
    } else {
        for (const auto& source : s.cardImport().sources()) {
            // A card with no matched profile shows as an unknown camera, followed by its volume
            // name.
            const QString camera = source.match ? QString::fromStdString(source.match->profile.displayName)
                                                : QStringLiteral("Unknown camera");
            out.push_back(line(camera + QStringLiteral(" \u2014 ") + QString::fromStdString(source.volume.name)));
        }
    }
    out.push_back(separator());
    out.push_back(command(QStringLiteral("Open Vesk"), C::openVesk));
    out.push_back(command(QStringLiteral("Send Feedback\u2026"), C::sendFeedback));
    if (showLoginSwitch)
        out.push_back({MenuEntry::Kind::toggle, QStringLiteral("Start Vesk at Login"), C::launchAtLogin, loginEnabled});
    out.push_back(separator());
    out.push_back(command(QStringLiteral("Quit Vesk"), C::quit));
    return out;
}

} // namespace vesk
