#include "core/engine/LibraryIndexer.h"

#include "core/media/CalendarMediaItem.h"
#include "core/media/ExifReader.h"
#include "core/records/MediaType.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <cerrno>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace vesk {
namespace {

using Path = std::filesystem::path;

// Stored folder times keep whole milliseconds, so times are compared and recorded at that precision.
Date wholeMillis(Date d) { return dates::fromUnixMillis(dates::toUnixMillisFloor(d)); }

// How far before the run's start a folder's time must lie to vouch for its listing: a file added
// while the folder is listed may leave the folder's time where it was read (coarse clocks, FAT's
// 2-second times), and must still make the next run list the folder.
constexpr auto kSettleMargin = std::chrono::seconds(2);

std::string parentOf(const std::string& rel) {
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

bool isRefusal(const std::system_error& e) {
    return e.code().category() == std::generic_category() && (e.code().value() == EACCES || e.code().value() == EPERM);
}

class Run {
public:
    Run(const PathTemplate& layout, const std::map<std::string, Date>& priorMTimes, std::string rootText,
        std::stop_token stop, Date start)
        : layout_(layout), priorMTimes_(priorMTimes), rootText_(std::move(rootText)), stop_(std::move(stop)),
          newest_(wholeMillis(start - kSettleMargin)) {
        for (const auto& [rel, time] : priorMTimes) {
            if (!rel.empty()) knownSubfolders_[parentOf(rel)].push_back(rel);
        }
    }

    LibraryIndexer::Result& result() { return result_; }

    // Walks one folder; true when the folder and everything below it was read in full (a folder
    // refused by permission counts as read, without files). Only then is its time recorded, so a
    // later run lists again whatever this run could not read.
    bool walk(const Path& folder, const std::string& rel, std::optional<fs::FileFacts> facts = std::nullopt) {
        if (stop_.stop_requested()) return false;
        if (!facts) facts = fs::stat(folder);
        if (!facts || !facts->isDirectory) return false;
        const Date mtime = wholeMillis(facts->modificationTime);
        const bool settled = mtime <= newest_;
        const Date recorded = settled ? mtime : LibraryIndexer::listAgainTime();

        const auto prior = priorMTimes_.find(rel);
        if (settled && prior != priorMTimes_.end() && wholeMillis(prior->second) == mtime) {
            if (auto known = knownSubfoldersOnDisk(folder, rel)) {
                pieces_.push_back({rel, 0, 0});
                takenOver_.insert(rel);
                bool whole = true;
                for (auto& [path, relPath, subFacts] : *known) whole = walk(path, relPath, subFacts) && whole;
                if (whole) result_.dirMTimes[rel] = mtime;
                return whole;
            }
            // A known subfolder is gone although the folder's time was kept (a tool restored it):
            // the previous run's view of this folder cannot be trusted, so it is listed afresh.
        }

        std::vector<fs::WalkEntry> entries;
        try {
            entries = fs::listDirectory(folder, /*skipHidden=*/true);
        } catch (const std::system_error& e) {
            // A folder this user may not list stays unreadable run after run; the library around
            // it is still indexed in full. The root itself is never stored around.
            if (rel.empty() || !isRefusal(e)) return false;
            result_.refused.push_back(rel);
            result_.dirMTimes[rel] = LibraryIndexer::listAgainTime();
            if (prior == priorMTimes_.end() || prior->second != LibraryIndexer::listAgainTime())
                changedFolders_.push_back(rel);
            return true;
        }
        changedFolders_.push_back(rel);
        Piece piece{{}, newFiles_.size(), 0};
        // The day the folder names give is the same for every file of the folder.
        std::optional<std::optional<Date>> folderDay;
        bool whole = true;
        for (const auto& entry : entries) {
            if (stop_.stop_requested()) return false;
            const std::string name = entry.path.filename().string();
            const std::string childRel = join(rel, name);
            if (entry.isDirectory) {
                piece.end = newFiles_.size();
                if (piece.end > piece.begin) pieces_.push_back(piece);
                whole = walk(entry.path, childRel) && whole;
                piece = {{}, newFiles_.size(), 0};
                continue;
            }
            if (!entry.isRegular || !mediaTypeFromExtension(fs::pathExtension(std::string_view(name)))) continue;
            const auto fileFacts = fs::stat(entry.path);
            if (!fileFacts) {
                whole = false;
                continue;
            }
            if (!fileFacts->isRegular) continue;
            if (!folderDay) folderDay = layout_.captureDate(childRel);
            const Date day = *folderDay ? **folderDay : dates::startOfLocalDay(ExifReader::captureDate(entry.path));
            newFiles_.push_back(IndexedFile{rootText_, childRel, day, fileFacts->size, std::nullopt, std::nullopt});
        }
        piece.end = newFiles_.size();
        if (piece.end > piece.begin) pieces_.push_back(piece);
        if (whole) result_.dirMTimes[rel] = recorded;
        return whole;
    }

    // True when the run saw what the previous one stored: no folder listed, refused anew or gone.
    bool unchanged() const {
        if (!changedFolders_.empty()) return false;
        for (const auto& [rel, time] : priorMTimes_)
            if (!result_.dirMTimes.contains(rel)) return false;
        return true;
    }

    // Puts the files together in walk order, taking the unchanged folders' files over from
    // priorFiles, and works out which folders and days differ from the previous run.
    void assemble(std::vector<IndexedFile> priorFiles) {
        std::unordered_map<std::string, std::vector<IndexedFile>> priorByFolder;
        for (auto& file : priorFiles) {
            auto folder = parentOf(file.relPath);
            priorByFolder[std::move(folder)].push_back(std::move(file));
        }
        priorFiles = {};
        auto& files = result_.files;
        files.reserve(newFiles_.size() + priorFiles.size());
        for (const Piece& piece : pieces_) {
            if (piece.begin == piece.end) {
                const auto it = priorByFolder.find(piece.takenOver);
                if (it == priorByFolder.end()) continue;
                for (auto& file : it->second) files.push_back(std::move(file));
                priorByFolder.erase(it);
            } else {
                for (std::size_t i = piece.begin; i < piece.end; ++i) files.push_back(std::move(newFiles_[i]));
            }
        }
        newFiles_ = {};

        auto& scope = result_.scope;
        scope.whole = priorMTimes_.empty();
        if (scope.whole) return;
        // Rewritten: listed folders, folders refused anew, folders gone, and any folder whose
        // prior files were not taken over; with the days of their old and new files.
        std::set<std::string> folders(changedFolders_.begin(), changedFolders_.end());
        for (const auto& [rel, time] : priorMTimes_)
            if (!result_.dirMTimes.contains(rel)) folders.insert(rel);
        std::set<Date> days;
        for (const auto& [folder, old] : priorByFolder) {
            if (takenOver_.contains(folder)) continue;
            folders.insert(folder);
            for (const auto& file : old) days.insert(file.day);
        }
        for (const auto& file : files)
            if (folders.contains(parentOf(file.relPath))) days.insert(file.day);
        scope.folders.assign(folders.begin(), folders.end());
        scope.days.assign(days.begin(), days.end());
    }

private:
    struct Known {
        Path path;
        std::string rel;
        fs::FileFacts facts;
    };

    // A stretch of the result in walk order: the prior files of a folder taken over (begin ==
    // end), or the new files [begin, end).
    struct Piece {
        std::string takenOver;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The previously known subfolders of an unchanged folder with their current facts; none when
    // one of them is no longer a folder there.
    std::optional<std::vector<Known>> knownSubfoldersOnDisk(const Path& folder, const std::string& rel) const {
        std::vector<Known> out;
        const auto it = knownSubfolders_.find(rel);
        if (it == knownSubfolders_.end()) return out;
        for (const std::string& subRel : it->second) {
            const std::string name = rel.empty() ? subRel : subRel.substr(rel.size() + 1);
            // Names a listing can never give (empty, hidden, "..") are not followed out of the folder.
            if (name.empty() || fs::isHiddenName(name) || name.find('/') != std::string::npos) continue;
            auto facts = fs::stat(folder / name);
            if (!facts || !facts->isDirectory) return std::nullopt;
            out.push_back({folder / name, subRel, *facts});
        }
        return out;
    }

    const PathTemplate& layout_;
    const std::map<std::string, Date>& priorMTimes_;
    std::string rootText_;
    std::stop_token stop_;
    Date newest_;
    std::unordered_map<std::string, std::vector<std::string>> knownSubfolders_;
    std::vector<Piece> pieces_;
    std::vector<IndexedFile> newFiles_;
    std::unordered_set<std::string> takenOver_;
    std::vector<std::string> changedFolders_;
    LibraryIndexer::Result result_;
};

// The day totals of files, ascending; with the URLs of each day when filesByDay is given.
std::vector<DayStat> dayTotals(const std::vector<IndexedFile>& files,
                               std::map<Date, std::vector<Path>>* filesByDay) {
    std::map<Date, std::vector<const IndexedFile*>> byDay;
    for (const auto& file : files) byDay[file.day].push_back(&file);
    std::vector<DayStat> days;
    days.reserve(byDay.size());
    for (const auto& [day, members] : byDay) {
        std::vector<Path> urls;
        urls.reserve(members.size());
        std::int64_t bytes = 0;
        for (const IndexedFile* file : members) {
            urls.push_back(file->url());
            bytes += file->size;
        }
        const auto shots = static_cast<std::int64_t>(CalendarMediaItem::group(urls).size());
        days.emplace_back(day, static_cast<std::int64_t>(urls.size()), bytes, shots);
        if (filesByDay) (*filesByDay)[day] = std::move(urls);
    }
    return days;
}

LibraryIndexer::Result runIndex(const Path& root, const PathTemplate& layout,
                                const std::map<std::string, Date>& priorMTimes,
                                const std::function<std::vector<IndexedFile>()>& loadPriorFiles, bool always,
                                std::stop_token stop) {
    std::error_code ec;
    const Path resolved = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(resolved, ec)) throw VeskError::sourceNotReadable(root.string());

    Run run(layout, priorMTimes, root.string(), std::move(stop), SystemClock::shared().now());
    const bool whole = run.walk(resolved, "");
    const bool unchanged = whole && run.unchanged();
    if (!always && (!whole || unchanged)) {
        // Nothing to store: an incomplete result never replaces an index, an unchanged one needs
        // no rewrite.
        auto& result = run.result();
        result.complete = whole;
        result.unchanged = unchanged;
        return std::move(result);
    }
    // Without prior folder times nothing is taken over and every stored row is replaced.
    const bool needPrior = loadPriorFiles && (always || !priorMTimes.empty());
    run.assemble(needPrior ? loadPriorFiles() : std::vector<IndexedFile>{});
    LibraryIndexer::Result result = std::move(run.result());
    result.complete = whole;
    result.unchanged = unchanged;
    result.days = dayTotals(result.files, always ? &result.filesByDay : nullptr);
    return result;
}

} // namespace

Date LibraryIndexer::listAgainTime() {
    // 1700-01-01 00:00:00 UTC: before any file system's first time, and within what the store keeps.
    return dates::fromUnixMillis(-8'520'336'000'000);
}

LibraryIndexer::Result LibraryIndexer::index(const Path& root, const PathTemplate& layout,
                                             const std::map<std::string, Date>& priorMTimes,
                                             const std::vector<IndexedFile>& priorFiles, std::stop_token stop) const {
    return runIndex(root, layout, priorMTimes, [&] { return priorFiles; }, true, std::move(stop));
}

LibraryIndexer::Result LibraryIndexer::update(const Path& root, const PathTemplate& layout,
                                              const std::map<std::string, Date>& priorMTimes,
                                              const std::function<std::vector<IndexedFile>()>& loadPriorFiles,
                                              std::stop_token stop) const {
    return runIndex(root, layout, priorMTimes, loadPriorFiles, false, std::move(stop));
}

} // namespace vesk
