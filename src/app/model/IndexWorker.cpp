#include "app/model/IndexWorker.h"

#include "core/base/Date.h"
#include "core/base/VeskError.h"
#include "core/store/ImportDatabase.h"

#include <exception>
#include <set>
#include <utility>

namespace vesk {

namespace {

LibraryIndexer::Result walkWithPrior(ImportDatabase& db, const std::filesystem::path& root,
                                     const PathTemplate& layout, std::stop_token stop, bool everyFile)
{
    const std::string key = root.string();
    // Read before the walk looks at any file: what jobs write into the library from here on may
    // be newer than what the walk sees, and its write keeps it (IndexScope::sightsRead). Unread,
    // every job's write counts as such.
    std::int64_t sights = 0;
    try {
        sights = db.jobSights(key);
    } catch (const std::exception&) {
        sights = 0;
    }
    std::map<std::string, Date> prior;
    try {
        prior = db.directoryMTimes(key);
    } catch (const std::exception&) {
        prior.clear();
    }
    // Folders holding files a job read that the index has no row of are listed, also where their
    // time is the one recorded (a copy that kept its folder's time), with the folders above them
    // that lead there.
    if (!prior.empty()) {
        std::vector<std::string> unindexed;
        try {
            unindexed = db.foldersOfUnindexedReads(key);
        } catch (const std::exception&) {
            unindexed.clear();
        }
        for (std::string folder : unindexed)
            while (true) {
                prior[folder] = LibraryIndexer::listAgainTime();
                if (folder.empty()) break;
                const auto slash = folder.rfind('/');
                folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
            }
    }
    bool priorFilesLost = false;
    LibraryIndexer indexer;
    indexer.lookAtEveryFile = everyFile;
    try {
        indexer.priorZone = db.libraryZone(key);
    } catch (const std::exception&) {
        indexer.priorZone.reset();
    }
    LibraryIndexer::StoredFiles stored{
        [&](const std::vector<std::string>& folders) -> std::vector<IndexedFile> {
            try {
                return db.indexedFilesIn(key, folders);
            } catch (const std::exception&) {
                priorFilesLost = true;
                return {};
            }
        },
        [&](const std::vector<Date>& days) -> std::vector<IndexedFile> {
            try {
                return db.indexedFilesOn(key, days);
            } catch (const std::exception&) {
                priorFilesLost = true;
                return {};
            }
        }};
    LibraryIndexer::Result result = indexer.update(root, layout, prior, stored, stop);
    // Folder times without their files would drop those files from the index: list everything
    // and replace the whole index.
    if (priorFilesLost) result = indexer.update(root, layout, {}, stored, stop);
    result.scope.sightsRead = sights;
    return result;
}

void writeResult(ImportDatabase& db, const std::string& root, const LibraryIndexer::Result& result,
                 std::stop_token stop)
{
    if (result.unchanged) {
        if (result.complete) db.settleLibraryZone(root, result.scope);
        return;
    }
    db.replaceIndex(root, result.files, result.dirMTimes, result.days, result.scope, std::move(stop));
}

} // namespace

IndexWorker::IndexWorker() : walk(walkWithPrior), write(writeResult) {}

std::int64_t IndexWorker::request(const std::filesystem::path& root, bool everyFile)
{
    std::lock_guard lock(mutex_);
    RootState& state = roots_[root.string()];
    const std::int64_t ticket = state.started + 1;
    if (everyFile) state.everyFileFrom = ticket;
    return ticket;
}

std::optional<std::string> IndexWorker::indexRoot(ImportDatabase& db, const Library& library, std::int64_t ticket,
                                                  std::stop_token stop)
{
    const std::string key = library.root.string();
    std::unique_lock lock(mutex_);
    RootState& state = roots_[key];
    while (true) {
        if (stop.stop_requested()) return VeskError::sourceNotReadable(key).what();
        // A walk that started after the request has ended: it served this one too.
        if (state.finished >= ticket) return state.lastOutcome;
        if (!state.walking) break;
        changed_.wait(lock, stop, [&] { return !state.walking || state.finished >= ticket; });
    }
    state.walking = true;
    ++state.started;
    // The walk that serves a waiting request for every file looks at every file.
    const bool everyFile = state.everyFileFrom >= state.started;
    lock.unlock();

    std::optional<std::string> outcome = walkAndWrite(db, library, stop, everyFile);

    lock.lock();
    state.walking = false;
    ++state.finished;
    state.lastOutcome = outcome;
    ++walksDone_;
    lock.unlock();
    changed_.notify_all();
    return outcome;
}

std::optional<std::string> IndexWorker::walkAndWrite(ImportDatabase& db, const Library& library,
                                                     const std::stop_token& stop, bool everyFile)
{
    const std::filesystem::path& root = library.root;
    const auto stillMounted = [&] { return !library.mounted || library.mounted(); };
    // What the folder shows once its drive has gone never replaces the library's index.
    if (!stillMounted()) return VeskError::sourceNotReadable(root.string()).what();
    // A zone change since the last operation (the user travelled) decides this walk's days.
    dates::refreshZone();
    LibraryIndexer::Result result;
    try {
        result = walk(db, root, library.layout(), stop, everyFile);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    // A partial result lacks files the library has: it never replaces the stored index.
    if (!result.complete || !stillMounted()) return VeskError::sourceNotReadable(root.string()).what();
    try {
        write(db, root.string(), result, stop);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    std::lock_guard lock(mutex_);
    if (!result.unchanged) ++writesDone_;
    roots_[root.string()].unreadable = std::move(result.unreadable);
    return std::nullopt;
}

bool IndexWorker::recordDigests(ImportDatabase& db, const DigestsByRoot& digests, const MovesByRoot& moves,
                                const std::map<std::string, std::vector<std::string>>& settledCopies)
{
    static const std::vector<FileDigest> noDigests;
    static const std::vector<FileMove> noMoves;
    static const std::vector<std::string> noPaths;
    std::set<std::string> roots;
    for (const auto& [root, files] : digests) roots.insert(root);
    for (const auto& [root, files] : moves) roots.insert(root);
    for (const auto& [root, paths] : settledCopies) roots.insert(root);
    bool changed = false;
    for (const auto& root : roots) {
        const auto d = digests.find(root);
        const auto m = moves.find(root);
        const auto s = settledCopies.find(root);
        try {
            changed = db.recordDigests(IndexedFile::rootKey(root), d == digests.end() ? noDigests : d->second,
                                       m == moves.end() ? noMoves : m->second,
                                       s == settledCopies.end() ? noPaths : s->second) > 0 || changed;
        } catch (const std::exception&) {
        }
    }
    return changed;
}

void IndexWorker::forgetFolderTimes(ImportDatabase& db, const std::vector<std::filesystem::path>& roots)
{
    for (const auto& root : roots) {
        try {
            db.replaceDirectoryMTimes(IndexedFile::rootKey(root.string()), {});
        } catch (const std::exception&) {
        }
    }
}

DigestTable IndexWorker::knownDigests(ImportDatabase& db, const std::filesystem::path& root)
{
    try {
        return db.knownDigests(IndexedFile::rootKey(root.string()));
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> IndexWorker::unreadableFiles(const std::filesystem::path& root) const
{
    std::lock_guard lock(mutex_);
    const auto it = roots_.find(root.string());
    return it == roots_.end() ? std::vector<std::string>{} : it->second.unreadable;
}

std::optional<std::string> IndexWorker::lastFailure(const std::filesystem::path& root) const
{
    std::lock_guard lock(mutex_);
    const auto it = roots_.find(root.string());
    return it == roots_.end() || it->second.finished == 0 ? std::nullopt : it->second.lastOutcome;
}

std::int64_t IndexWorker::walksDone() const
{
    std::lock_guard lock(mutex_);
    return walksDone_;
}

std::int64_t IndexWorker::writesDone() const
{
    std::lock_guard lock(mutex_);
    return writesDone_;
}

bool IndexWorker::isWalking(const std::string& root) const
{
    std::lock_guard lock(mutex_);
    auto it = roots_.find(root);
    return it != roots_.end() && it->second.walking;
}

} // namespace vesk
