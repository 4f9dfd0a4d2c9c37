// Which mounted volumes are camera cards, their volume identity, access to unreadable ones.
#include "app/model/MountedCards.h"

#include "app/services/Services.h"
#include "core/insights/DeviceEnvironment.h"
#include "core/insights/DiagnosticsLog.h"
#include "core/insights/Telemetry.h"
#include "core/insights/TelemetryRecords.h"
#include "core/platform/IoFaults.h"
#include "core/platform/VolumeIdentity.h"
#include "core/records/FolderPrompt.h"
#include "core/store/FolderBookmark.h"
#include "core/store/LocalStore.h"

#include <algorithm>

#include <dirent.h>

namespace vesk {

namespace {

// `inner` is `outer` or lies below it, compared by whole path components.
bool isSameOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    // Walks both component lists side by side and fails on the first mismatch or when inner runs
    // out first. For example, inner "/media/u/CARD" and outer "/media/u" match on "/", "media" and
    // "u" and give true, while inner "/media/ux" fails at "ux", unlike a plain string-prefix test.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A path ending in a separator yields an empty last component, so "/media/u/" is treated
        // as "/media/u" instead of demanding an empty component in inner.
        if (o->empty() && std::next(o) == outer.end()) break; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

std::filesystem::path normalised(const std::filesystem::path& p)
{
    std::filesystem::path n = p.lexically_normal();
    // Drops the empty filename a trailing separator leaves after lexically_normal, so
    // "/media/u/CARD/" becomes "/media/u/CARD" and compares equal to it; the root "/" is kept as
    // it is.
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
}

} // namespace

MountedCards::MountedCards(Context& context, Services& services, QObject* parent)
    : QObject(parent), context_(context), services_(services)
{
}

void MountedCards::setCards(std::vector<Card> value)
{
    cards_ = std::move(value);
    changes_.mark(Change::cards);
}

void MountedCards::setChosenID(std::optional<std::string> value)
{
    chosenID_ = std::move(value);
    changes_.mark(Change::chosen);
}

std::optional<MountedCards::Card> MountedCards::chosen() const
{
    // Returns a copy of the card, or none when nothing is chosen or the chosen id no longer names
    // any listed card.
    if (!chosenID_) return std::nullopt;
    for (const auto& c : cards_)
        if (c.id() == *chosenID_) return c;
    return std::nullopt;
}

std::string MountedCards::identityOf(const VolumeIdentity& volumes, const std::filesystem::path& folder)
{
    const auto volume = volumes.volumeOf(folder);
    // The empty string stands for a folder that lies on no known mount.
    return volume ? volume->identity() : std::string();
}

std::string MountedCards::identityNow(const std::filesystem::path& folder) const
{
    // Reads the mount table afresh from the volume sources on every call, while refresh uses the
    // table the context read at the last volume change.
    return identityOf(VolumeIdentity::read(services_.volumeSources), folder);
}

std::string MountedCards::cardKey(const VolumeLister::Volume& volume) const
{
    // Prefers the UUID from the last-read mount table. Two cards carrying one label share the name
    // key, so without a UUID their bookmarks replace each other.
    if (auto v = context_.volumes().volumeOf(volume.url); v && !v->uuid.empty()) return v->uuid;
    return volume.name;
}

bool MountedCards::isVolumeReadable(const std::filesystem::path& volume) const
{
    // Through the I/O seam, so tests can make a card unreadable.
    DIR* dir = io::opendir(volume.c_str());
    // A failed opendir and a root that lists only "." and ".." both count as unreadable.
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

void MountedCards::tryRestoreAccess(const VolumeLister::Volume& volume)
{
    // Every early return below leaves access unchanged; the caller decides by listing the root
    // again.
    const std::string key = cardKey(volume);
    LocalStore& local = context_.localStore();
    const auto stored = local.cardBookmarks.find(key);
    if (stored == local.cardBookmarks.end()) return;
    const auto bookmark = FolderBookmark::fromBytes(stored->second);
    if (!bookmark) return;
    const auto resolved = bookmark->resolve(context_.volumes());
    if (!resolved) return;
    // Only a folder whose access actually started is recorded in accessedFolders_.
    if (!FolderBookmark::startAccess(resolved->folder)) return;
    accessedFolders_.push_back(resolved->folder);
    // A stale bookmark still opened the folder. It is replaced by one made from the resolved
    // folder, and the store is saved at once.
    if (resolved->isStale) {
        if (auto fresh = FolderBookmark::make(resolved->folder, context_.volumes())) {
            local.cardBookmarks[key] = fresh->toBytes();
            context_.saveLocalStore();
            context_.diagnostics().log("bookmark_stale \u2192 refreshed card access");
        }
    }
}

void MountedCards::refresh()
{
    // Held for the whole method so setCards and setChosenID below mark into one batch. The preview
    // check returns before either, so seeded cards are left untouched.
    auto batch = changes_.batch();
    if (context_.previewMode()) return;
    const CameraIdentifier identifier(context_.cameraProfiles());
    std::vector<VolumeLister::Volume> volumes;
    // Without a volume monitor the list stays empty, so every card is dropped and the choice is
    // cleared.
    if (services_.volumeMonitor) volumes = services_.volumeMonitor->externalVolumes();

    std::vector<Card> found;
    for (const auto& volume : volumes) {
        std::error_code ec;
        // Only volumes with a DCIM folder at their root are cards; a stat error counts as no
        // folder.
        if (!std::filesystem::is_directory(volume.url / "DCIM", ec)) continue;
        bool readable = isVolumeReadable(volume.url);
        if (!readable) {
            // Restoring a stored bookmark may open the root, so readability is checked a second
            // time.
            tryRestoreAccess(volume);
            readable = isVolumeReadable(volume.url);
        }
        Card card;
        card.volume = volume;
        card.needsAccess = !readable;
        // Camera matching reads the card's contents, so an unreadable card gets no match.
        if (readable) card.match = identifier.identify(volume.url, volume.name);
        card.identity = identityOf(context_.volumes(), volume.url);
        found.push_back(std::move(card));
    }
    setCards(std::move(found));

    bool chosenPresent = false;
    // Keeps the choice when its id is still among the cards; otherwise the first card is chosen,
    // or none when no card remains. For example, unplugging the chosen one of two cards moves the
    // choice to the other.
    for (const auto& c : cards_) chosenPresent = chosenPresent || (chosenID_ && c.id() == *chosenID_);
    if (!chosenPresent) setChosenID(cards_.empty() ? std::nullopt : std::optional<std::string>(cards_.front().id()));
}

void MountedCards::choose(std::optional<std::string> id)
{
    auto batch = changes_.batch();
    setChosenID(std::move(id));
}

std::optional<std::string> MountedCards::grantAccess(const Card& card)
{
    auto batch = changes_.batch();
    FolderChooser::Request panel;
    const FolderPrompt prompt = FolderPrompt::cardAccess(card.volume.name);
    panel.title = QString::fromStdString(prompt.title);
    panel.acceptLabel = QString::fromStdString(prompt.acceptLabel);
    panel.startFolder = QString::fromStdString(card.volume.url.parent_path().string());
    panel.multiple = false;
    context_.diagnostics().log("card mounted \u00B7 permission requested");

    // Without a folder chooser this takes the denied path.
    const QStringList chosenList =
        services_.folderChooser ? services_.folderChooser->chooseFolders(panel) : QStringList{};
    // A cancelled panel and an empty first entry both count as denied and are logged and tracked
    // as card_permission_denied.
    if (chosenList.isEmpty() || chosenList.front().isEmpty()) {
        context_.diagnostics().log("ERR card_permission_denied");
        context_.telemetry().track("error_type", TelemetryKind::error,
                                   {TelemetryProperty("kind", "card_permission_denied"),
                                    DeviceEnvironment::system().osProperty()});
        return std::nullopt;
    }
    // Normalised so a trailing separator from the chooser does not defeat the equality and prefix
    // tests below.
    const std::filesystem::path chosen = normalised(chosenList.front().toStdString());
    if (FolderBookmark::startAccess(chosen)) accessedFolders_.push_back(chosen);

    // A bookmark only for the card itself or the folder it is mounted in: one for a folder inside
    // the card (or anywhere else) would not open the card's root next time.
    const std::filesystem::path root = normalised(card.volume.url);
    if (chosen == root || chosen == root.parent_path()) {
        if (auto bookmark = FolderBookmark::make(chosen, context_.volumes())) {
            context_.localStore().cardBookmarks[cardKey(card.volume)] = bookmark->toBytes();
            context_.saveLocalStore();
        }
    }

    // Rescans at once, so the access just started and any bookmark saved decide each card's
    // needsAccess.
    refresh();

    // The first card whose root lies at or below the chosen folder is the one it opened. Choosing
    // the mount folder "/media/u" can match any card mounted there, and the first in list order
    // wins.
    for (const auto& c : cards_) {
        if (!isSameOrBelow(normalised(c.volume.url), chosen)) continue;
        // A card still unreadable after the grant gives none, so it is not scanned.
        if (c.needsAccess) return std::nullopt;
        return c.id();
    }
    return std::nullopt;
}

void MountedCards::seed(std::vector<Card> cards)
{
    // Replaces the cards only; the chosen id stays as it was, even if it names no seeded card.
    auto batch = changes_.batch();
    setCards(std::move(cards));
}

} // namespace vesk
