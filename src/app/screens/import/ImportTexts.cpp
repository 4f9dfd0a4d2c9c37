/*
 * Builds the user-facing strings of the import screens from counts and flags, without touching
 * widgets or the model. Numbers go through format::plain and sizes through format::bytes. Some
 * builders compose others: safeTexts uses landfallHeadline and safeCardLine, libraryLines joins
 * libraryLine, and importButtonTitle and bannerText use the files helper.
 */
#include "app/screens/import/ImportTexts.h"

#include "app/design/Format.h"
#include "core/base/VeskError.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vesk::ImportTexts {

QString sourceLabel(const std::optional<QString>& cameraName, const QString& volumeName)
{
    // Example: no camera name and volume "CARD" give "Unknown camera — CARD".
    return cameraName.value_or(QStringLiteral("Unknown camera")) + QStringLiteral(" — ") + volumeName;
}

Summary reviewSummary(std::int64_t selected, std::int64_t needed, std::int64_t bytes, std::int64_t present)
{
    // Example: 3 selected of 5 needed with 2 present gives the bold "3 of 5 new" and a rest that
    // starts with a space, because the two labels sit with no spacing between them.
    return {format::plain(selected) + QStringLiteral(" of ") + format::plain(needed) + QStringLiteral(" new"),
            QStringLiteral(" selected · ") + format::bytes(bytes) + QStringLiteral(" · ") + format::plain(present)
                + QStringLiteral(" already on your drives")};
}

namespace {
// The nouns keep their plural for every count, 1 included.
QString items(std::int64_t n) { return format::plain(n) + QStringLiteral(" items"); }
// Used by importButtonTitle and bannerText; files() and items() keep the plural, so one file still
// reads "1 files".
QString files(std::int64_t n) { return format::plain(n) + QStringLiteral(" files"); }
} // namespace

QString daySummary(std::int64_t total, std::int64_t newCount, std::int64_t bytes, bool neutral)
{
    const QString lead = QStringLiteral("  ·  ");
    // Neutral days show only the total count.
    if (neutral) return lead + items(total);
    const std::int64_t onDrive = total - newCount;
    // Any nonzero difference between total and new shows the count already on drive and leaves out
    // the bytes. Example: total 12, new 9 gives "  ·  12 items · 3 already on drive".
    if (onDrive != 0)
        return lead + items(total) + QStringLiteral(" · ") + format::plain(onDrive)
            + QStringLiteral(" already on drive");
    // Only a day with every file new shows the new count and its bytes.
    return lead + format::plain(newCount) + QStringLiteral(" new · ") + format::bytes(bytes);
}

QString importButtonTitle(std::int64_t count)
{
    return QStringLiteral("Import ") + files(count);
}

QString routeLine(bool fast, bool filesStayOnCard)
{
    // A card whose scan left files on it is never called safe, not even ahead of the run.
    if (filesStayOnCard)
        return fast ? QStringLiteral("copy → keep the card (fast)") : QStringLiteral("copy → verify → keep the card");
    // Four outcomes: fast or verified, each ending in either keeping the card or safe to eject.
    return fast ? QStringLiteral("copy → safe to eject (fast)") : QStringLiteral("copy → verify → safe to eject");
}

QString importingHeadline(std::int64_t total)
{
    return QStringLiteral("Bringing ") + format::plain(total) + QStringLiteral(" files ashore");
}

QString importingSubtitle(bool verified)
{
    return verified ? QStringLiteral("Copying to every drive and verifying each one. Keep the card in — we’ll tell "
                                     "you the moment it’s safe.")
                    : QStringLiteral("Copying to every drive. Keep the card in — we’ll tell you the moment it’s safe.");
}

QString progressTitle(bool paused, bool verified)
{
    // Paused wins over the copy mode.
    if (paused) return QStringLiteral("Paused");
    return verified ? QStringLiteral("Copying & verifying") : QStringLiteral("Copying");
}

QString readBackTitle()
{
    return QStringLiteral("Reading the copies back");
}

QString provingTitle()
{
    return QStringLiteral("Checking the copies already on your drives");
}

QString readBackCount(std::int64_t checked, std::int64_t toCheck)
{
    // Checked is clamped to the range 0 to toCheck: 12 of 10 reads "10 of 10 checked", and a
    // negative count reads 0.
    return format::plain(std::clamp<std::int64_t>(checked, 0, toCheck)) + QStringLiteral(" of ") +
           format::plain(toCheck) + QStringLiteral(" checked");
}

QString progressDetail(bool paused, const std::optional<QString>& jobDetail, bool verified)
{
    if (paused) return QStringLiteral("Resume when you’re ready");
    // Order of choice: paused, then a non-empty job detail, then the copy mode's wording.
    if (jobDetail && !jobDetail->isEmpty()) return *jobDetail;
    return verified ? QStringLiteral("Verifying · SHA-256") : QStringLiteral("Fast copy · not re-verified");
}

std::int64_t filesDone(double fraction, std::int64_t total)
{
    // A NaN fraction or a non-positive total shows no files done.
    if (std::isnan(fraction) || total <= 0) return 0;
    const double clamped = fraction < 0 ? 0.0 : (fraction > 1 ? 1.0 : fraction);
    // Truncation rounds down: 0.999 × 10 = 9.99 gives 9, so the count reaches the total only at a
    // fraction of 1.
    return static_cast<std::int64_t>(std::trunc(clamped * static_cast<double>(total)));
}

QString progressCount(double fraction, std::int64_t total)
{
    return format::plain(filesDone(fraction, total)) + QStringLiteral(" / ") + format::plain(total);
}

QString landfallHeadline(std::int64_t count, std::int64_t sidecars)
{
    const QString sidecarWords = format::plain(sidecars) + (sidecars == 1 ? QStringLiteral(" sidecar") : QStringLiteral(" sidecars"));
    // A run of sidecars alone names no "0 photos".
    if (count == 0 && sidecars > 0)
        return sidecarWords + (sidecars == 1 ? QStringLiteral(" has made landfall.") : QStringLiteral(" have made landfall."));
    // Examples: count 5 and one sidecar give "5 photos and 1 sidecar have made landfall."; count
    // and sidecars both zero give "0 photos have made landfall.".
    QString headline = format::plain(count) + QStringLiteral(" photos");
    if (sidecars > 0) headline += QStringLiteral(" and ") + sidecarWords;
    return headline + QStringLiteral(" have made landfall.");
}

SafeTexts safeTexts(std::int64_t count, std::int64_t libraries, bool verified, bool cancelled, bool failed,
                    const QString& modelSummary, const QString& staysOnCard, std::int64_t sidecars, bool cancelledAtEnd)
{
    SafeTexts t;
    t.staysOnCard = staysOnCard;
    // Three outcomes: a cancel before the end, or a failure, is a warning that keeps the model's
    // summary and sets no card line; files left on the card make a warning success; otherwise it
    // is a plain success.
    if ((cancelled && !cancelledAtEnd) || failed) {
        t.badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
        t.warning = true;
        t.caption = cancelled ? QStringLiteral("Import cancelled") : QStringLiteral("Not safe to eject");
        t.headline = QStringLiteral("Keep the card.");
        t.summary = modelSummary;
        return t;
    }
    t.headline = landfallHeadline(count, sidecars);
    const QString drives = format::plain(libraries) + QLatin1Char(' ')
        + (libraries == 1 ? QStringLiteral("drive") : QStringLiteral("drives"));
    const QString copies = verified ? QStringLiteral(", each copy verified byte-for-byte.")
                                    : QStringLiteral(". Fast copy: the copies were not read back.");
    // A cancel that came after the last file stopped nothing: the view says what the run did.
    const QString lateCancel = cancelled ? QStringLiteral("The cancel came after the last file. ") : QString();
    // The card line counts sidecars together with the other files.
    t.cardLine = safeCardLine(count + sidecars, verified);
    t.cards = true;
    // A non-empty stays text turns a complete run into a warning, so the card is never called safe
    // while files remain only on it.
    if (!staysOnCard.isEmpty()) {
        // The import did all it was asked, but the card still holds files found nowhere else.
        t.badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
        t.warning = true;
        t.caption = QStringLiteral("Keep the card");
        t.sentence = lateCancel + QStringLiteral("The imported files now exist on ") + drives + copies
            + QStringLiteral(" Copy the files below yourself before you format the card.");
        return t;
    }
    t.badgeSymbol = QStringLiteral("checkmark");
    // A cancel that came at the end changes only the caption and adds the late-cancel lead to the
    // sentence.
    t.caption = cancelled ? QStringLiteral("Cancelled after the last file") : QStringLiteral("Safe to eject");
    t.sentence = lateCancel + QStringLiteral("Every file now exists on ") + drives + copies
        + QStringLiteral(" Your card is untouched — pull it whenever you like.");
    return t;
}

QString safeCardLine(std::int64_t count, bool verified)
{
    return QStringLiteral("✓ ") + format::plain(count) + (verified ? QStringLiteral(" verified") : QStringLiteral(" copied"));
}

QString renamedLine(const std::vector<std::string>& names)
{
    if (names.empty()) return {};
    constexpr std::size_t kShown = 5;
    QString line = QStringLiteral("Copied under a new name beside a different file: ");
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        line += (i ? QStringLiteral(", ") : QString()) + QString::fromStdString(names[i]);
    if (names.size() > kShown)
        line += QStringLiteral(" and ") + format::plain(static_cast<std::int64_t>(names.size() - kShown)) + QStringLiteral(" more");
    return line;
}

QString notPluggedIn()
{
    return QStringLiteral("not plugged in — no copy made there");
}

QString libraryLine(const LibraryResult& library, bool verified)
{
    const QString held = verified ? QStringLiteral(" verified") : QStringLiteral(" copied");
    QString line = library.name + QStringLiteral(": ");
    // Order of checks: offline, then any failures, then missing files, else complete; only the
    // first that applies is reported.
    if (library.offline) {
        line += notPluggedIn();
    } else if (library.failed > 0) {
        line += QStringLiteral("failed · ") + format::plain(library.held) + held + QStringLiteral(", ")
            + format::plain(library.failed) + QStringLiteral(" failed");
        if (!library.error.isEmpty()) line += QStringLiteral(" — ") + library.error;
    } else if (library.missing > 0) {
        // Each figure one set: the files not copied, and apart from them those not checked.
        const std::int64_t unchecked = std::clamp<std::int64_t>(library.unchecked, 0, library.missing);
        line += QStringLiteral("incomplete · ") + format::plain(library.held) + held;
        if (library.missing > unchecked)
            line += QStringLiteral(", ") + format::plain(library.missing - unchecked) + QStringLiteral(" not copied");
        if (unchecked > 0) line += QStringLiteral(", ") + format::plain(unchecked) + QStringLiteral(" not checked");
    } else {
        line += QStringLiteral("complete · ") + format::plain(library.held) + held;
    }
    return line;
}

bool libraryComplete(const LibraryResult& library)
{
    // Unchecked files make a library incomplete only through the missing count.
    return !library.offline && library.failed == 0 && library.missing == 0;
}

QString libraryLines(const std::vector<LibraryResult>& libraries, bool verified)
{
    QStringList lines;
    for (const auto& library : libraries) lines.push_back(libraryLine(library, verified));
    // One line per library, joined by newlines with none at the end; no libraries give an empty
    // string.
    return lines.join(QLatin1Char('\n'));
}

QString bannerText(std::int64_t fileCount, std::int64_t groups)
{
    // The camera noun follows the group count, while the files noun stays plural.
    return files(fileCount) + QStringLiteral(" from ") + format::plain(groups)
        + (groups == 1 ? QStringLiteral(" unrecognized camera") : QStringLiteral(" unrecognized cameras"));
}

QString reviewStaysOnCard(const QString& line, const QString& leftOutLine)
{
    // Both lines empty give an empty string, which ImportTab uses to hide the stays box and to
    // show the bare empty-card text.
    QString text = leftOutLine.isEmpty() ? QString() : leftOutLine + QLatin1Char('.');
    if (line.isEmpty()) return text;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    // Example: both lines present give "<left out>. <line>. Vesk does not import them: …".
    return text + line + QStringLiteral(". Vesk does not import them: copy them yourself before you format the card.");
}

QString scanProgress(const std::optional<int>& found)
{
    // Before a count is known the text is empty, so the scanning label stays blank.
    if (!found) return {};
    return QStringLiteral("Scanning ") + format::plain(*found) + QStringLiteral(" files\u2026");
}

QString errorText(const ImportError& error)
{
    using Kind = ImportError::Kind;
    // An empty detail is shown as "unknown error" in every case that shows the detail.
    const QString detail = error.detail.empty() ? QStringLiteral("unknown error") : QString::fromStdString(error.detail);
    switch (error.kind) {
    case Kind::ejectRefused: return QStringLiteral("Cancel the import before ejecting this card.");
    case Kind::ejectFailed: return QStringLiteral("Eject failed: ") + detail;
    case Kind::historyUnavailable: return QStringLiteral("Import history could not be opened: ") + detail;
    case Kind::noDestination: return QStringLiteral("Select at least one available destination.");
    case Kind::sourceChanged:
        // Uses the raw detail, not the "unknown error" fallback.
        return QString::fromStdString(VeskError::sourceChangedSinceScan(error.detail).description());
    case Kind::librariesBlocked:
    case Kind::scanFailed:
    case Kind::runFailed: return detail;
    }
    // Reached only for a kind value outside the listed cases.
    return detail;
}

} // namespace vesk::ImportTexts
