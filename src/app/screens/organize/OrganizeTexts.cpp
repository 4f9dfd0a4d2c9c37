/*
 * Pure functions that turn scanned files, plans, run results and problems into the organise
 * screen's figures and wording, with no shared state: each result depends only on its arguments.
 * Folder paths pass through folderText before they are compared or named, so a trailing separator
 * never changes a match or a label. folderStats gathers a folder's counts, and figuresLine renders
 * them. mode picks one of three runs, and caption, confirmButton and confirmMessage switch on that
 * choice. filesToPlace and originalsRemoved supply the numbers the confirmation and the running
 * heading quote.
 */
#include "app/screens/organize/OrganizeTexts.h"

#include "app/design/Format.h"

#include <filesystem>
#include <set>
#include <string>

namespace vesk::OrganizeTexts {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The folder's path without trailing separators ("/" stays).
std::string folderText(const std::filesystem::path& folder)
{
    // The path is compared as its native string, so the separator tested is '/'; the size check
    // keeps a lone "/" intact, e.g. "/a/b//" becomes "/a/b" while "/" stays "/".
    std::string f = folder.native();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

QString lastComponent(const std::filesystem::path& folder)
{
    const std::string f = folderText(folder);
    const auto slash = f.find_last_of('/');
    // With no slash (a relative name) or the root, the whole text is the name; otherwise the text
    // after the last slash, e.g. "/Volumes/Card/DCIM/" gives "DCIM".
    const std::string name = slash == std::string::npos || f.size() == 1 ? f : f.substr(slash + 1);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

FolderStats folderStats(const std::vector<ScannedFile>& files, const std::filesystem::path& folder)
{
    const std::string f = folderText(folder);
    FolderStats stats;
    // Distinct names are counted, so two cameras with the same name count once, and camera files
    // without a name add a single nullopt entry.
    std::set<std::optional<std::string>> cameras;
    for (const auto& file : files) {
        const std::string& p = file.sourceURL.native();
        // A prefix match alone would put "/a/bc" inside "/a/b", so the next character must be '/',
        // or the paths must be equal, or the folder must be the root, which holds every absolute
        // path.
        const bool inside = p.size() >= f.size() && p.compare(0, f.size(), f) == 0 &&
                            (p.size() == f.size() || f == "/" || p[f.size()] == '/');
        if (!inside) continue;
        ++stats.files;
        stats.bytes += file.fileSize;
        // One folder can have both recognised cameras and unrecognised files; both facts are
        // recorded here.
        if (file.cameraID) cameras.insert(file.cameraName);
        else stats.unrecognised = true;
    }
    stats.recognised = static_cast<std::int64_t>(cameras.size());
    return stats;
}

std::vector<FiguresPiece> figuresLine(const FolderStats& stats)
{
    // A folder with no matching file gets no figures line at all.
    if (stats.files < 1) return {};
    std::vector<FiguresPiece> out{
        {format::grouped(stats.files) + QStringLiteral(" files \u00B7 ") + format::bytes(stats.bytes), Token::textMuted}};
    // Unrecognised files take precedence: a folder mixing both only shows "camera not recognised"
    // and drops the recognised count.
    if (stats.unrecognised) {
        out.push_back({QStringLiteral(" \u00B7 "), Token::textMuted});
        out.push_back({QStringLiteral("camera not recognised"), Token::clayCamera, true});
    } else if (stats.recognised >= 1) {
        out.push_back({QStringLiteral(" \u00B7 "), Token::textMuted});
        // The plural follows the count: 1 gives "1 camera recognised", 3 gives "3 cameras
        // recognised".
        out.push_back({format::plain(stats.recognised) + QStringLiteral(" camera") +
                           (stats.recognised == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" recognised"),
                       Token::accentText});
    }
    return out;
}

Mode mode(bool deleteOriginals, bool sameDrive)
{
    if (!deleteOriginals) return Mode::copy;
    // Rename is chosen only when originals are deleted; a copy keeps originals even on the
    // library's own drive.
    return sameDrive ? Mode::moveByRename : Mode::copyVerifyDelete;
}

QString caption(Mode mode)
{
    switch (mode) {
    case Mode::copy: return QStringLiteral("Originals are kept \u2014 the folder is duplicated into the library.");
    case Mode::copyVerifyDelete: return QStringLiteral("Copy \u2192 checksum-verify \u2192 remove. Peak extra space \u2248 one file.");
    case Mode::moveByRename:
        return QStringLiteral("Same drive as the library \u2014 relocated instantly by rename, no extra space.");
    }
    // Reached only with a value outside the three enumerators; the caller then gets an empty
    // string.
    return {};
}

QString confirmButton(Mode mode)
{
    switch (mode) {
    case Mode::copy: return QStringLiteral("Copy into Library");
    case Mode::copyVerifyDelete: return QStringLiteral("Copy, Verify & Delete Originals");
    case Mode::moveByRename: return QStringLiteral("Move into Library");
    }
    return {};
}

bool isDestructive(Mode mode) { return mode != Mode::copy; }

QString confirmTitle(bool deleteOriginals)
{
    return deleteOriginals ? QStringLiteral("Move files into the library?") : QStringLiteral("Copy files into the library?");
}

std::int64_t filesToPlace(const std::optional<ReorganizePlan>& plan)
{
    // Colliding files are counted because they still land in the library under a free name.
    return plan ? plan->toRelocate + plan->collisions : 0;
}

std::int64_t originalsRemoved(const std::optional<ReorganizePlan>& plan)
{
    // Example: toRelocate 10, collisions 2 and alreadyInPlace 3 give 12 files placed and 15
    // originals removed.
    return plan ? filesToPlace(plan) + plan->alreadyInPlace : 0;
}

QString confirmMessage(Mode mode, const std::optional<ReorganizePlan>& plan)
{
    const QString n = format::plain(filesToPlace(plan));
    // Files already in the library lose their originals too when originals are deleted.
    const std::int64_t inPlace = plan ? plan->alreadyInPlace : 0;
    switch (mode) {
    case Mode::copy: return n + QStringLiteral(" files will be copied into the library. The source folder is left untouched.");
    case Mode::copyVerifyDelete:
        // With the figures above this reads "15 originals will be removed from the source folder:
        // 12 after they are copied and verified, 3 already in the library."
        if (inPlace > 0)
            return format::plain(originalsRemoved(plan)) + QStringLiteral(" originals will be removed from the source folder: ") +
                   n + QStringLiteral(" after they are copied and verified, ") + format::plain(inPlace) +
                   QStringLiteral(" already in the library. Originals are deleted only after a verified copy exists.");
        return n + QStringLiteral(" files will be copied, verified, and then removed from the source folder. Originals are "
                                  "deleted only after a verified copy exists.");
    case Mode::moveByRename: {
        QString text = n + QStringLiteral(" files will be relocated within the same drive by rename \u2014 instant, with no "
                                          "copying and no extra space used.");
        // The rename wording adds the already-placed originals only when there are some.
        if (inPlace > 0)
            text += QStringLiteral(" The originals of ") + format::plain(inPlace) +
                    QStringLiteral(" files already in the library are removed too.");
        return text;
    }
    }
    return {};
}

bool canOrganise(bool hasLibrary, bool libraryAvailable, const std::optional<ReorganizePlan>& plan)
{
    // Without a plan nothing is enabled, so a deleting run is never confirmed against unknown
    // counts.
    if (!hasLibrary || !libraryAvailable || !plan) return false;
    return !plan->nothingToDo() && plan->fits();
}

QString planPlaceholder(bool scanning, bool hasLibrary, bool libraryAvailable, bool hasFolders)
{
    // The checks run in order: scanning wins over everything, then a missing library; "Working
    // out" needs a mounted library and at least one folder.
    if (scanning) return QStringLiteral("Reading the folders\u2026");
    if (!hasLibrary) return QStringLiteral("Choose a library to see the plan.");
    if (libraryAvailable && hasFolders) return QStringLiteral("Working out the plan\u2026");
    return QStringLiteral("Plug the library in to see the plan.");
}

QString planHeadline(const ReorganizePlan& plan)
{
    return format::grouped(plan.fileCount) + QStringLiteral(" files \u00B7 ") + format::bytes(plan.totalBytes);
}

std::optional<QString> roomWarning(const ReorganizePlan& plan)
{
    if (plan.fits()) return std::nullopt;
    // The message quotes the largest file against the free space, the two figures behind fits.
    return QStringLiteral("The library volume may not have room even for one file (") + format::bytes(plan.largestFileBytes) +
           QStringLiteral(" needed, ") + format::bytes(plan.availableBytes) + QStringLiteral(" free).");
}

QString nudgeTitle(std::int64_t groups)
{
    return format::plain(groups) + QStringLiteral(" camera") + (groups == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" need") + (groups == 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" a name");
}

QString organiseTitle(const std::optional<QString>& libraryName)
{
    return libraryName ? QStringLiteral("Organise into ") + *libraryName : QStringLiteral("Organise folder");
}

QString organiseCaption(bool deleteOriginals)
{
    return deleteOriginals ? QStringLiteral("copy \u2192 verify \u2192 remove originals")
                           : QStringLiteral("copy \u2192 verify \u00B7 originals kept");
}

QString runningSubtitle(const std::vector<std::filesystem::path>& folders)
{
    if (folders.empty()) return QStringLiteral("folder");
    if (folders.size() == 1) return lastComponent(folders.front());
    // Three folders "/x/A", "/x/B" and "/x/C" give "A + 2 more".
    return lastComponent(folders.front()) + QStringLiteral(" + ") +
           format::plain(static_cast<std::int64_t>(folders.size()) - 1) + QStringLiteral(" more");
}

QString runningEyebrow(const std::vector<std::filesystem::path>& folders)
{
    // The folder name is upper-cased along with the prefix.
    return (QStringLiteral("Organising \u00B7 ") + runningSubtitle(folders)).toUpper();
}

QString runningHeading(const std::optional<ReorganizePlan>& plan, std::int64_t scannedFiles)
{
    // Before a plan exists, the heading counts every scanned file instead of the files to place.
    return QStringLiteral("Folding ") + format::grouped(plan ? filesToPlace(plan) : scannedFiles) +
           QStringLiteral(" files into place");
}

QString runningStatus(const std::string& status)
{
    // An empty status from the run shows the default copying line.
    return status.empty() ? QStringLiteral("Copying & verifying\u2026") : qs(status);
}

QString resultHeadline(const ReorganizeResult& result, bool cancelled)
{
    const QString text = QStringLiteral("Re-organised ") + format::plain(result.relocated) + QStringLiteral(" files \u00B7 ") +
                         format::bytes(result.bytesRelocated);
    // A cancelled run still reports what it relocated, after the "Cancelled" prefix.
    return cancelled ? QStringLiteral("Cancelled \u2014 ") + text : text;
}

QString resultSymbol(const ReorganizeResult&, bool cancelled)
{
    // The symbol depends only on cancellation; failures change the colour in resultToken, not the
    // symbol.
    return cancelled ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

Token resultToken(const ReorganizeResult& result, bool cancelled)
{
    // Any failure or a cancellation turns the card to clayEvent, even when files were relocated.
    return cancelled || !result.failures.empty() ? Token::clayEvent : Token::accent;
}

QStringList resultDetails(const ReorganizeResult& result)
{
    QStringList out;
    // Each count line appears only when its count is at least one; failures follow as one line
    // each, in the result's order.
    if (result.alreadyInPlace >= 1) out << format::plain(result.alreadyInPlace) + QStringLiteral(" already in place");
    if (result.deletedOriginals >= 1)
        out << format::plain(result.deletedOriginals) + QStringLiteral(" originals removed after verification");
    if (result.leftForNextPlan >= 1)
        out << format::plain(result.leftForNextPlan) +
                   QStringLiteral(" arrived after the plan was confirmed \u2014 left in place for the next plan");
    for (const auto& f : result.failures) out << QStringLiteral("FAILED: ") + qs(f);
    return out;
}

QString folderNotConnected()
{
    return QStringLiteral("Drive not connected \u2014 its files are left out of the plan until it is plugged in");
}

QString problem(const ReorganizeProblem& problem)
{
    using Kind = ReorganizeProblem::Kind;
    switch (problem.kind) {
    case Kind::noInput: return QStringLiteral("Choose at least one source folder and an available library.");
    case Kind::folderHoldsLibrary:
        return QStringLiteral("\u201C%1\u201D contains the library \u201C%2\u201D. Choose folders outside the library.")
            .arg(QString::fromStdString(problem.path), QString::fromStdString(problem.library));
    case Kind::folderNotConnected:
        return QStringLiteral("The drive of \u201C%1\u201D is not connected. Plug it in to see the plan.")
            .arg(QString::fromStdString(std::filesystem::path(problem.path).filename().string()));
    case Kind::blocked:
    // Blocked and failed problems have no fixed wording and show the detail text the system
    // supplied.
    case Kind::failed: break;
    }
    return problem.detail.empty() ? QStringLiteral("unknown error") : QString::fromStdString(problem.detail);
}

} // namespace vesk::OrganizeTexts
