#pragma once
// The folder-layout change's model: a new path template waiting for the user's confirmation while
// libraries already hold indexed files, the re-layout that then moves the mounted libraries'
// files into it with its progress and closing message, what that run did, and the workflow's own
// error. Fields change only through the operations below; the changes of one operation are
// published with one changed(flags), and what happened with the event signals (started, progress,
// finished). ReorganizeEngine moves the files on a worker thread, one library at a time, its root
// as source and target.
#include "app/model/ChangePublisher.h"
#include "app/model/JobRunner.h"
#include "app/model/LibraryContext.h"
#include "core/base/Uuid.h"
#include "core/records/CameraProfile.h"
#include "core/records/Destination.h"
#include "core/records/PathTemplate.h"
#include "core/records/ReorganizeRecords.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk {

class ImportDatabase;

class Services;
class Telemetry;

class LayoutChange final : public QObject {
    Q_OBJECT

public:
    // What the change needs from the rest of the application besides what every library workflow
    // reads, given by the root model.
    class Context : public LibraryContext {
    public:
        // The index database the digests of the files the job wrote go to; none without one.
        virtual ImportDatabase* database() const = 0;
        // Indexed files of a library (0 when unknown).
        virtual std::int64_t fileCount(const Uuid& library) const = 0;
        // True while a running import, backup or re-organise reads or writes one of the libraries.
        virtual bool librariesInUse(const std::vector<Destination>& libraries) const = 0;
        // Stores the template as the layout (configuration, cloud) and as the layout the mounted
        // libraries record (see LibraryRegistry::setPathTemplate; changing: the libraries of the
        // change), except those whose files are about to move (moving: library id -> the layout
        // its files lie in), which keep recording that until recordLayout.
        virtual void applyTemplate(const PathTemplate& pathTemplate, const std::map<Uuid, PathTemplate>& moving,
                                   const std::set<Uuid>& changing) = 0;
        // A library's files now lie in this layout: its sidecar records it.
        virtual void recordLayout(const Uuid& library, const PathTemplate& layout) = 0;
        // Built-in and user-named camera profiles.
        virtual std::vector<CameraProfile> cameraProfiles() const = 0;
        virtual Telemetry& telemetry() const = 0;
        // The layout a library's sidecar records; none without one.
        virtual std::optional<PathTemplate> recordedLayout(const Destination& library) const = 0;
    };

    // What changed with one changed() signal.
    enum class Change {
        pending = 0x01,  // the change awaiting confirmation
        run = 0x02,      // running
        progress = 0x04, // status text or fraction
        outcome = 0x08,  // closing message, failure count and last outcome
        error = 0x10,
        libraries = 0x20, // which libraries hold files their index does not know was found again
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // A path-template change awaiting confirmation.
    struct Pending {
        Uuid id;
        PathTemplate pathTemplate;
        std::vector<Destination> affected; // libraries that already hold indexed files
        // The layout each affected library's files lie in, in the same order: the one its sidecar
        // records, else the configuration's at the request (an unplugged drive's cannot be read).
        std::vector<PathTemplate> layouts{};
        // The layout stays as it is: the libraries still in an earlier one are brought up to it.
        bool finishing = false;
        friend bool operator==(const Pending&, const Pending&) = default;
    };

    // What a re-layout did, so a partly failed run never reads like a finished one.
    struct Outcome {
        std::int64_t relocated = 0;
        std::int64_t alreadyInPlace = 0;
        std::int64_t failed = 0; // files that failed, plus one for each library whose run threw
        std::int64_t duplicatesRemoved = 0; // files removed because identical content was at their place
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    LayoutChange(Context& context, Services& services, JobRunner& jobs, QObject* parent = nullptr);
    ~LayoutChange() override;

    // ---- State --------------------------------------------------------------------------------
    const std::optional<Pending>& pending() const { return pending_; }
    bool running() const { return running_; }
    // The running re-layout's "Library i/n · [j/m] file".
    const std::string& status() const { return status_; }
    double fraction() const { return fraction_; }
    // The closing message of the last re-layout until it is dismissed.
    const std::optional<std::string>& message() const { return message_; }
    // Failures of the last re-layout, published before its closing message.
    int failureCount() const { return failureCount_; }
    const std::optional<Outcome>& lastOutcome() const { return lastOutcome_; }
    // Why the last confirmation was refused; none after a confirmation went through.
    const std::optional<RelayoutRefusal>& error() const { return error_; }
    // The refusal for a job that would touch a library being re-laid out; none when no library
    // of the list is.
    std::optional<std::string> libraryBlock(const std::vector<Destination>& libraries) const;
    // The library roots a running re-layout moves files in (empty while none runs).
    const std::vector<std::filesystem::path>& busyRoots() const { return busyRoots_; }
    // The configured libraries whose index holds at least one file, and the mounted ones whose
    // folder held a media file the index did not know yet when last looked (lookForUnindexedFiles).
    std::vector<Destination> populatedLibraries() const;
    // The mounted libraries holding files whose sidecar records another layout than the current
    // one (unplugged when it changed, or a re-layout of them failed or was stopped). Reads their
    // sidecars.
    std::vector<Destination> librariesBehind() const;
    // A request waits for the look into the libraries whose index holds no file (false in
    // between): its answer is pending, or applied, once that look lands.
    bool checking() const { return awaiting_.has_value(); }
    // The layout a library's files lie in: the one its sidecar records, else the configuration's.
    // Reads its sidecar.
    PathTemplate layoutOf(const Destination& library) const;

    // ---- Operations ---------------------------------------------------------------------------
    // A new layout: applied at once while no library holding indexed files lies in another, else
    // kept pending. The current layout again is pending for the libraries still behind it, else
    // nothing.
    void request(const PathTemplate& pathTemplate);
    // Applies the pending layout; with reorganize, the mounted affected libraries' files are then
    // moved into it, each from the layout it records, and each records the new one once its files
    // have all moved. Refused (pending kept, error set) while another job uses one of them.
    void confirm(bool reorganize);
    // Drops the pending change (the sheet's Cancel); the layout stays as it is.
    void withdraw();
    // Looks, off the GUI thread, for media files in the mounted libraries whose index holds none
    // (an index walk still to come); the answer lands as Change::libraries and a newer look makes
    // an older one's answer stale.
    void lookForUnindexedFiles();
    // Closes the finished re-layout's message.
    void dismissMessage();
    // Stops the running re-layout for good (quit); a re-layout is not cancelled otherwise.
    void shutDown();

    // ---- Demo data and screen tests -----------------------------------------------------------
    struct Seed {
        bool running = false;
        double fraction = 0;
        std::string status{};
        std::optional<std::string> message{};
        int failureCount = 0;
    };
    // A re-layout (running or finished) shown without a job behind it.
    void seed(const Seed& run);
    // A change shown for confirmation as request() would leave it.
    void seedPending(std::optional<Pending> pending);
    // Libraries shown as still in an earlier layout, the one their files lie in (a preview has no
    // sidecars to read).
    void seedBehind(std::vector<Destination> libraries, PathTemplate layout);

Q_SIGNALS:
    void changed(vesk::LayoutChange::Changes what);
    // A re-layout started.
    void started();
    // The running re-layout's progress within its current library, at most a few times a second.
    void progress(std::int64_t bytesDone, std::int64_t totalBytes);
    // A re-layout ended; moved: the library roots whose files it moved.
    void finished(const vesk::LayoutChange::Outcome& outcome, const std::vector<std::filesystem::path>& moved);

private:
    void setPending(std::optional<Pending> value);
    void setRunning(bool value);
    void setProgress(double fraction, std::string status);
    void setError(std::optional<RelayoutRefusal> value);
    void apply(const PathTemplate& pathTemplate, const std::vector<Destination>& affected,
               const std::map<Uuid, PathTemplate>& moving, bool changed);
    // request() once the libraries' files are known: pending or applied.
    void decide(const PathTemplate& pathTemplate);
    // The mounted libraries whose index holds no file (none in a preview): the ones a look walks.
    std::vector<Destination> unindexedLibraries() const;
    // Moves each library's files from its layout (layouts, in the same order) into target.
    void relayout(const std::vector<Destination>& libraries, const std::vector<PathTemplate>& layouts,
                  const PathTemplate& target);

    Context& context_;
    Services& services_;
    JobRunner& jobs_;
    // Gathers each operation's changes into one changed().
    ChangePublisher<Changes> changes_{[this](Changes what) { Q_EMIT changed(what); }};

    std::optional<Pending> pending_;
    bool running_ = false;
    std::string status_;
    double fraction_ = 0.0;
    std::optional<std::string> message_;
    int failureCount_ = 0;
    std::optional<Outcome> lastOutcome_;
    std::optional<RelayoutRefusal> error_;

    JobHandle task_; // stopped only at quit
    JobHandle lookTask_;
    Generation lookGeneration_;
    std::set<Uuid> holdingUnindexed_;     // as the last look found them
    std::optional<PathTemplate> awaiting_; // the request waiting for a look
    std::vector<std::filesystem::path> busyRoots_; // the libraries a running re-layout moves
    std::optional<std::vector<Destination>> seededBehind_;
    PathTemplate seededLayout_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LayoutChange::Changes)

} // namespace vesk
