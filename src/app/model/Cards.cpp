// Camera cards: which mounted volumes are cards, access to unreadable ones, eject with one retry,
// and what every mount or unmount sets off.
#include "app/media/ThumbnailLoader.h"
#include "app/model/AppState.h"
#include "app/services/Services.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "core/store/FolderBookmark.h"

#include <QPointer>

#include <dirent.h>

namespace vesk {

namespace {

// `inner` is `outer` or lies below it, compared by whole path components.
bool isSameOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    // Walks both paths together, and inner may run longer than outer. Example: /Volumes/CARD/DCIM
    // against /Volumes/CARD matches "/", "Volumes" and "CARD" and returns true, while
    // /Volumes/CARD2 fails at the last component.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // For an outer such as /Volumes/ the iterator yields an empty final element, which would
        // otherwise never equal a component of inner.
        if (o->empty() && std::next(o) == outer.end()) break; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Gives one spelling per folder so paths compare with ==. Both /Volumes/CARD/ and /Volumes/./CARD
// become /Volumes/CARD, while the root / stays as it is.
std::filesystem::path normalised(const std::filesystem::path& p)
{
    std::filesystem::path n = p.lexically_normal();
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
}

} // namespace

// Stored card bookmarks are keyed by the volume's UUID when the identity table has one, else by
// the volume name. Cards that share a name but have different UUIDs therefore keep separate
// bookmarks.
std::string AppState::cardKey(const VolumeLister::Volume& volume) const
{
    if (auto v = volumes_.volumeOf(volume.url); v && !v->uuid.empty()) return v->uuid;
    return volume.name;
}

// A card counts as readable only if its directory opens and lists at least one entry besides . and
// .., so an empty listing also counts as unreadable and leads to needsAccess.
bool AppState::isVolumeReadable(const std::filesystem::path& volume) const
{
    // Through the I/O seam, so tests can make a card unreadable.
    DIR* dir = io::opendir(volume.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

// Does nothing when no bookmark is stored, when it cannot be parsed or resolved, or when access
// cannot start. On success the resolved folder joins cardAccessURLs, and a stale bookmark is
// rewritten and saved.
void AppState::tryRestoreCardAccess(const VolumeLister::Volume& volume)
{
    const std::string key = cardKey(volume);
    const auto stored = local.cardBookmarks.find(key);
    if (stored == local.cardBookmarks.end()) return;
    const auto bookmark = FolderBookmark::fromBytes(stored->second);
    if (!bookmark) return;
    const auto resolved = bookmark->resolve(volumes_);
    if (!resolved) return;
    if (!FolderBookmark::startAccess(resolved->folder)) return;
    cardAccessURLs.push_back(resolved->folder);
    if (resolved->isStale) {
        if (auto fresh = FolderBookmark::make(resolved->folder, volumes_)) {
            local.cardBookmarks[key] = fresh->toBytes();
            saveLocal();
            diagnostics_->log("bookmark_stale \u2192 refreshed card access");
        }
    }
}

// Rebuilds the card list from the external volumes. Only volumes with a DCIM directory count. An
// unreadable one gets one bookmark restore and a second read before it is marked needsAccess, and
// only readable ones are matched to a camera.
void AppState::refreshVolumes()
{
    assertGuiThread();
    // In previewMode the current sources are left untouched.
    if (previewMode) return;
    const CameraIdentifier identifier(registry_->allCameraProfiles());
    std::vector<VolumeLister::Volume> volumes;
    if (services_.volumeMonitor) volumes = services_.volumeMonitor->externalVolumes();

    std::vector<DetectedSource> found;
    for (const auto& volume : volumes) {
        std::error_code ec;
        // A failed check sets ec instead of throwing and is treated as no DCIM, so that volume is
        // skipped.
        if (!std::filesystem::is_directory(volume.url / "DCIM", ec)) continue;
        bool readable = isVolumeReadable(volume.url);
        if (!readable) {
            tryRestoreCardAccess(volume);
            readable = isVolumeReadable(volume.url);
        }
        DetectedSource source;
        source.volume = volume;
        source.needsAccess = !readable;
        if (readable) source.match = identifier.identify(volume.url, volume.name);
        found.push_back(std::move(source));
    }
    setSources(std::move(found));

    // Keeps the selection if its card is still listed, otherwise selects the first card, or
    // nothing when no card is left.
    bool selectedPresent = false;
    for (const auto& s : sources_) selectedPresent = selectedPresent || (selectedSourceID_ && s.id() == *selectedSourceID_);
    if (!selectedPresent)
        setSelectedSourceID(sources_.empty() ? std::nullopt : std::optional<std::string>(sources_.front().id()));
}

// Asks the user to pick the card in the folder chooser, starting in the folder the card is mounted
// in. A cancelled choice, or no chooser at all, is logged and tracked as a permission denial.
void AppState::grantCardAccess(const DetectedSource& source)
{
    assertGuiThread();
    FolderChooser::Request panel;
    panel.title = QStringLiteral("Select your camera card \u201C%1\u201D so Vesk can read it.")
                      .arg(QString::fromStdString(source.volume.name));
    panel.acceptLabel = QStringLiteral("Grant Access");
    panel.startFolder = QString::fromStdString(source.volume.url.parent_path().string());
    panel.multiple = false;
    diagnostics_->log("card mounted \u00B7 permission requested");

    const QStringList chosenList =
        services_.folderChooser ? services_.folderChooser->chooseFolders(panel) : QStringList{};
    if (chosenList.isEmpty() || chosenList.front().isEmpty()) {
        diagnostics_->log("ERR card_permission_denied");
        telemetry_->track("error_type", TelemetryKind::error,
                          {TelemetryProperty("kind", "card_permission_denied"),
                           TelemetryProperty("macos", DeviceEnvironment::system().osVersion())});
        return;
    }
    // Normalised so the comparisons below match the card's root whether or not the chosen path
    // ends in a separator.
    const std::filesystem::path chosen = normalised(chosenList.front().toStdString());
    if (FolderBookmark::startAccess(chosen)) cardAccessURLs.push_back(chosen);

    // A bookmark only for the card itself or the folder it is mounted in: one for a folder inside
    // the card (or anywhere else) would not open the card's root next time.
    const std::filesystem::path root = normalised(source.volume.url);
    if (chosen == root || chosen == root.parent_path()) {
        if (auto bookmark = FolderBookmark::make(chosen, volumes_)) {
            local.cardBookmarks[cardKey(source.volume)] = bookmark->toBytes();
            saveLocal();
        }
    }

    // Rebuilt after access has started, so the cards' needsAccess reflects the new access.
    refreshVolumes();

    // The first listed card at or below the chosen folder decides, and choosing the mount folder
    // can match several. If that card still needs access nothing more happens; otherwise it is
    // selected and scanned.
    for (const auto& card : sources_) {
        if (!isSameOrBelow(normalised(card.volume.url), chosen)) continue;
        if (card.needsAccess) return;
        setSelectedSourceID(card.id());
        scan();
        return;
    }
}

// Refuses while this card is the one importing. Otherwise it stops any scan and empties the file
// list and image caches. It returns to idle unless another card is importing.
void AppState::eject(const DetectedSource& source)
{
    assertGuiThread();
    if (phase_.kind == Phase::Kind::importing && importSourceID_ && *importSourceID_ == source.id()) {
        setImportError(std::string("Cancel the import before ejecting this card."));
        return;
    }
    if (scanTask) scanTask->cancel();
    scanGeneration_.next(); // a late scan result must not refill the list
    setScannedFiles({});
    ThumbnailLoader::shared().clearImageCaches();
    if (phase_.kind != Phase::Kind::importing) setPhase(Phase::idle());
    setImportError(std::nullopt);

    const std::filesystem::path volume = source.volume.url;
    // The first eject attempt runs 400 ms after the list has been cleared.
    services_.timers->singleShot(std::chrono::milliseconds(400), this, [this, volume] { ejectAttempt(volume, 1); });
}

// Tries at most twice. A first failure retries after 1000 ms, a second failure shows as an import
// error, and success reports nothing.
void AppState::ejectAttempt(const std::filesystem::path& volume, int attempt)
{
    if (!services_.ejector) return;
    services_.ejector->eject(QString::fromStdString(volume.string()), this,
                             [this, volume, attempt](std::optional<QString> failure) {
                                 if (!failure) return;
                                 if (attempt == 1) {
                                     services_.timers->singleShot(std::chrono::milliseconds(1000), this,
                                                                  [this, volume] { ejectAttempt(volume, 2); });
                                     return;
                                 }
                                 setImportError("Eject failed: " + failure->toStdString());
                             });
}

void AppState::handleVolumeChange()
{
    assertGuiThread();
    ++volumeChangePasses_;
    volumes_ = VolumeIdentity::read(services_.volumeSources);
    // Library availability first: the cards, the import and the index follow it.
    const std::vector<std::filesystem::path> newlyAvailable = registry_->volumesChanged();
    refreshVolumes();
    dismissFinishedImport();
    // A library drive that came or went changes what the card still needs, and the review's
    // footer, summary and grid follow the needed files.
    recomputeNeeded();

    // Only drives that became available are indexed, and autoIndexSpy, when set, sees them first.
    if (!newlyAvailable.empty()) {
        if (autoIndexSpy) autoIndexSpy(newlyAvailable);
        autoIndex(newlyAvailable);
    }
}

} // namespace vesk
