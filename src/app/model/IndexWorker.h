#pragma once
// Runs library index walks for the model off the GUI thread. One root is never walked or written
// by two runs at once. A request is served by a walk of its root that starts after the request
// was made: a request made while the root is walked gets one more walk after it (the running walk
// may have listed folders before the change that caused the request), and requests waiting for
// the same root share that one later walk. The walk and the write are replaceable, so tests can
// hold a walk open or fail a write.
#include "core/engine/LibraryIndexer.h"
#include "core/records/PathTemplate.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

class ImportDatabase;

class IndexWorker {
public:
    // Reads what the previous walk stored and walks the root (LibraryIndexer::update by default),
    // looking at every file also in folders whose time is unchanged when everyFile is set. The
    // default reads the library's job writes before it walks (result.scope.sightsRead), so the
    // write keeps what jobs record meanwhile.
    using Walk = std::function<LibraryIndexer::Result(ImportDatabase& db, const std::filesystem::path& root,
                                                      const PathTemplate& layout, std::stop_token stop,
                                                      bool everyFile)>;
    // Stores one complete walk's result in one transaction (nothing when the walk found no change).
    // A stop requested meanwhile ends the write between batches and stores nothing (quitting
    // does not wait for a whole library's rows).
    using Write = std::function<void(ImportDatabase& db, const std::string& root,
                                     const LibraryIndexer::Result& result, std::stop_token stop)>;

    // One library to walk: its root; the layout its files lie in, read when its walk starts; and
    // whether the root is still that mounted library, asked when the walk starts and again before
    // it writes (an unplugged drive leaves an empty folder that would walk as a complete library).
    // Both are called on the walking thread.
    struct Library {
        std::filesystem::path root;
        std::function<PathTemplate()> layout;
        std::function<bool()> mounted;
    };

    IndexWorker();

    Walk walk;
    Write write;

    // Records a request for root now (when the caller asks, not when its job gets a thread) and
    // returns its ticket: the number of the first walk of root that serves it. A request for
    // every file (the user's own refresh) makes that walk look at every file.
    std::int64_t request(const std::filesystem::path& root, bool everyFile = false);

    // Serves a request: walks and writes the library, or waits for the walk that serves it when
    // another run started that one. Returns none on success, else the failure's text: the walk's
    // error, "Cannot read source: <root>" for an incomplete walk or a root that is no longer the
    // mounted library (both write nothing), or the write's error. Safe to call from several
    // threads; the wait ends early when stop is requested.
    std::optional<std::string> indexRoot(ImportDatabase& db, const Library& library, std::int64_t ticket,
                                         std::stop_token stop);

    // Stores what a job saw of the libraries' files (the digests it wrote or read, the facts of
    // files it only looked at) in their rows, each under its root as the index keys it
    // (ImportDatabase::recordDigests). Never throws: a digest not stored leaves its file to the
    // name, size and time comparison. The files a job moved within a library take their known
    // digests along in the same write, as do the records of a job's own copies it settled
    // (settledCopies, by root: read back, replaced, or gone). Returns whether any row changed.
    static bool recordDigests(ImportDatabase& db, const DigestsByRoot& digests, const MovesByRoot& moves = {},
                              const std::map<std::string, std::vector<std::string>>& settledCopies = {});
    // Makes the next walks of these libraries list every folder afresh, until one has recorded
    // their times anew: a job that moves files between folders may leave a folder's time where it
    // was (a driver that keeps no folder times, a kill before the job's end). Called before the
    // job's first move. Never throws: without the database no walk reuses anything either.
    static void forgetFolderTimes(ImportDatabase& db, const std::vector<std::filesystem::path>& roots);
    // The digests the index knows for the files of root. Never throws: a root whose digests
    // cannot be read has none.
    static DigestTable knownDigests(ImportDatabase& db, const std::filesystem::path& root);

    // The media files of root whose facts its last stored walk could not read (relative paths);
    // empty before any walk of root was stored.
    std::vector<std::string> unreadableFiles(const std::filesystem::path& root) const;

    // Why the last walk of root failed; none when it succeeded or none has ended.
    std::optional<std::string> lastFailure(const std::filesystem::path& root) const;

    // Walks finished so far (tests).
    std::int64_t walksDone() const;
    // Results written so far (a walk that found no change writes none).
    std::int64_t writesDone() const;
    // True while a walk of root runs (tests).
    bool isWalking(const std::string& root) const;

private:
    struct RootState {
        bool walking = false;
        std::int64_t started = 0;     // walks started
        std::int64_t finished = 0;    // walks ended
        std::int64_t everyFileFrom = 0; // walks up to this number look at every file
        std::optional<std::string> lastOutcome;
        std::vector<std::string> unreadable; // of the last walk stored
    };

    std::optional<std::string> walkAndWrite(ImportDatabase& db, const Library& library, const std::stop_token& stop,
                                            bool everyFile);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, RootState> roots_;
    std::int64_t walksDone_ = 0;
    std::int64_t writesDone_ = 0;
};

} // namespace vesk
