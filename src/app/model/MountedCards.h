#pragma once
// The mounted camera cards and the chosen one. A card is an external volume with a "DCIM" folder
// at its root; each comes with the camera its contents suggest, whether the user must first grant
// access to it, and its volume identity, which tells two cards apart even when they carry one
// label and so one mount point. Also the card bookmarks that open unreadable cards again. The
// card-import workflow reads it: a scan belongs to the card identity it was made from. GUI thread.
#include "app/model/ChangePublisher.h"
#include "core/media/CameraIdentifier.h"
#include "core/platform/VolumeLister.h"
#include "core/records/CameraProfile.h"

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class DiagnosticsLog;
struct LocalStore;
class Services;
class Telemetry;
class VolumeIdentity;

class MountedCards final : public QObject {
    Q_OBJECT

public:
    // What the cards need from the rest of the application.
    class Context {
    public:
        virtual ~Context() = default;
        virtual bool previewMode() const = 0;
        // Built-in and user-named camera profiles.
        virtual std::vector<CameraProfile> cameraProfiles() const = 0;
        // The mount table as read at the last volume change.
        virtual const VolumeIdentity& volumes() const = 0;
        // The stored card bookmarks, and writing them.
        virtual LocalStore& localStore() = 0;
        virtual void saveLocalStore() = 0;
        virtual Telemetry& telemetry() const = 0;
        virtual DiagnosticsLog& diagnostics() const = 0;
    };

    enum class Change {
        cards = 0x1,  // the detected cards
        chosen = 0x2, // the chosen card
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // One mounted camera card.
    struct Card {
        VolumeLister::Volume volume;
        std::optional<CameraMatch> match;
        bool needsAccess = false; // its root cannot be listed, so the user must grant access
        // The volume mounted at the card's path when it was listed (identityOf); empty when the
        // mount table does not know it.
        std::string identity;
        std::string id() const { return volume.url.string(); }
    };

    MountedCards(Context& context, Services& services, QObject* parent = nullptr);

    const std::vector<Card>& cards() const { return cards_; }
    const std::optional<std::string>& chosenID() const { return chosenID_; }
    std::optional<Card> chosen() const;
    // Folders opened through a granted card access.
    const std::vector<std::filesystem::path>& accessedFolders() const { return accessedFolders_; }
    // The key under which a card's bookmark is stored: its volume UUID, else its name.
    std::string cardKey(const VolumeLister::Volume& volume) const;

    // Which volume a folder lies on (VolumeIdentity::Volume::identity); empty when no mount holds it.
    static std::string identityOf(const VolumeIdentity& volumes, const std::filesystem::path& folder);
    // The same from the mount table as it is now, not as last read.
    std::string identityNow(const std::filesystem::path& folder) const;

    // Finds the mounted cards again and keeps the chosen one when it is still there, else chooses
    // the first.
    void refresh();
    void choose(std::optional<std::string> id);
    // Asks the user for the card's folder and keeps a bookmark of it; the id of the card the
    // chosen folder opened (to be scanned), none when it opened none.
    std::optional<std::string> grantAccess(const Card& card);

    // Demo data and screen tests: cards shown without a mount behind them.
    void seed(std::vector<Card> cards);

Q_SIGNALS:
    void changed(vesk::MountedCards::Changes what);

private:
    void setCards(std::vector<Card> value);
    void setChosenID(std::optional<std::string> value);
    bool isVolumeReadable(const std::filesystem::path& volume) const;
    void tryRestoreAccess(const VolumeLister::Volume& volume);

    Context& context_;
    Services& services_;
    // Gathers each operation's changes into one changed().
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};
    std::vector<Card> cards_;
    std::optional<std::string> chosenID_;
    std::vector<std::filesystem::path> accessedFolders_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MountedCards::Changes)

} // namespace vesk
