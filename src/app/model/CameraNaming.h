#pragma once
// Naming the cameras of scanned files: the groups of files no camera profile knows (the chosen
// card's and the re-organise's), assigning a file to a camera by hand, identifying the card's
// files again when the profiles change, reading the model names of cameras the user has not named
// yet, the name typed for a card no profile knows and the profile made from it when an import
// starts. The card's files stay the card import's: this model reads and replaces them through its
// Context. Published with changed(flags).
#include "app/model/ChangePublisher.h"
#include "app/model/JobRunner.h"
#include "app/model/MountedCards.h"
#include "core/media/CameraIdentifier.h"
#include "core/records/CameraProfile.h"
#include "core/records/ScannedFile.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class CameraNaming final : public QObject {
    Q_OBJECT

public:
    // What camera naming reads from and stores into the rest of the application.
    class Context {
    public:
        virtual ~Context() = default;
        // Built-in and user-named camera profiles.
        virtual std::vector<CameraProfile> cameraProfiles() const = 0;
        virtual const std::vector<CameraProfile>& customProfiles() const = 0;
        // Keeps the card's own camera among the user-named profiles unless one of its id is there.
        virtual void addCameraProfile(const CameraProfile& profile) = 0;
        // The chosen card's scanned files, and whether the card itself is recognised (then it files
        // every file without a camera of its own under the card's camera).
        virtual const std::vector<ScannedFile>& cardFiles() const = 0;
        virtual bool cardRecognised() const = 0;
        // Which scan the card's files come from; a newer scan gives a new number.
        virtual std::uint64_t cardScan() const = 0;
        // The same scan's files with other cameras.
        virtual void replaceCardFiles(std::vector<ScannedFile> files) = 0;
        // Files of other workflows that are named by camera too (the re-organise's scan).
        virtual const std::vector<ScannedFile>& otherScannedFiles() const = 0;
    };

    enum class Change {
        groups = 0x1,    // the files without a camera may have changed
        typedName = 0x2, // the name typed for an unknown card
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Scanned files without a camera that share one file-name pattern.
    struct UnknownCameraGroup {
        CameraPattern pattern;
        ScannedFile sample;
        int count = 0;
        const std::string& id() const { return pattern.prefix; }
    };

    CameraNaming(Context& context, JobRunner& jobs, QObject* parent = nullptr);

    // Most files first.
    std::vector<UnknownCameraGroup> unknownCameraGroups() const;
    // The name typed for a card no profile knows.
    const std::string& unknownCameraName() const { return unknownCameraName_; }

    void typeUnknownCameraName(std::string name);
    // Files one of the card's files under profile (none: under no camera).
    void overrideCamera(const ScannedFile& file, const std::optional<CameraProfile>& profile);
    // Identifies the card's files again with the current profiles.
    void reidentifyScannedFiles();
    // Reads, on the low-priority pool, the model name of each camera of the card's files that no
    // user-named profile knows, and names those files after it (for the scan that asked only).
    void resolveCameraModels();
    // The camera an import from source files under: the card's match, else a profile made from the
    // typed name (kept among the user-named ones; the typed name is cleared), else none. needed
    // are the files the import may copy; their uncommon extensions mark the new profile.
    std::optional<CameraProfile> resolveCamera(const MountedCards::Card& source, const std::vector<ScannedFile>& needed);
    // The files the groups are made of changed (the card's, the card chosen, the re-organise's).
    void filesChanged();

Q_SIGNALS:
    void changed(vesk::CameraNaming::Changes what);

private:
    Context& context_;
    JobRunner& jobs_;
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};
    std::string unknownCameraName_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CameraNaming::Changes)

} // namespace vesk
