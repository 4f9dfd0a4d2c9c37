#include "core/engine/LibraryIndexer.h"

#include "core/media/CalendarMediaItem.h"
#include "core/media/ExifReader.h"
#include "core/records/MediaType.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"

#include <optional>
#include <system_error>
#include <unordered_map>

namespace vesk {
namespace {

using Path = std::filesystem::path;

// Stored folder times keep whole milliseconds, so times are compared and recorded at that precision.
Date wholeMillis(Date d) { return dates::fromUnixMillis(dates::toUnixMillisFloor(d)); }

std::string parentOf(const std::string& rel) {
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

class Run {
public:
    Run(const PathTemplate& layout, const std::map<std::string, Date>& priorMTimes,
        const std::vector<IndexedFile>& priorFiles, std::string rootText, std::stop_token stop)
        : layout_(layout), priorMTimes_(priorMTimes), rootText_(std::move(rootText)), stop_(std::move(stop)) {
        for (const auto& file : priorFiles) priorFilesByFolder_[parentOf(file.relPath)].push_back(&file);
        for (const auto& [rel, time] : priorMTimes) {
            if (!rel.empty()) knownSubfolders_[parentOf(rel)].push_back(rel);
        }
    }

    LibraryIndexer::Result& result() { return result_; }

    // Walks one folder; true when the folder and everything below it was read in full. Only then
    // is its time recorded, so a later run lists again whatever this run could not read.
    bool walk(const Path& folder, const std::string& rel, std::optional<fs::FileFacts> facts = std::nullopt) {
        if (stop_.stop_requested()) return false;
        if (!facts) facts = fs::stat(folder);
        if (!facts || !facts->isDirectory) return false;
        const Date mtime = wholeMillis(facts->modificationTime);

        const auto prior = priorMTimes_.find(rel);
        if (prior != priorMTimes_.end() && wholeMillis(prior->second) == mtime) {
            if (auto known = knownSubfoldersOnDisk(folder, rel)) {
                if (auto it = priorFilesByFolder_.find(rel); it != priorFilesByFolder_.end())
                    for (const IndexedFile* file : it->second) result_.files.push_back(*file);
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
        } catch (const std::system_error&) {
            return false;
        }
        bool whole = true;
        for (const auto& entry : entries) {
            if (stop_.stop_requested()) return false;
            const std::string name = entry.path.filename().string();
            const std::string childRel = join(rel, name);
            if (entry.isDirectory) {
                whole = walk(entry.path, childRel) && whole;
                continue;
            }
            if (!entry.isRegular || !mediaTypeFromExtension(fs::pathExtension(std::string_view(name)))) continue;
            const auto fileFacts = fs::stat(entry.path);
            if (!fileFacts) {
                whole = false;
                continue;
            }
            if (!fileFacts->isRegular) continue;
            Date day;
            if (auto fromFolders = layout_.captureDate(childRel)) day = *fromFolders;
            else day = dates::startOfLocalDay(ExifReader::captureDate(entry.path));
            result_.files.push_back(IndexedFile{rootText_, childRel, day, fileFacts->size, std::nullopt, std::nullopt});
        }
        if (whole) result_.dirMTimes[rel] = mtime;
        return whole;
    }

private:
    struct Known {
        Path path;
        std::string rel;
        fs::FileFacts facts;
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
    std::unordered_map<std::string, std::vector<const IndexedFile*>> priorFilesByFolder_;
    std::unordered_map<std::string, std::vector<std::string>> knownSubfolders_;
    LibraryIndexer::Result result_;
};

} // namespace

LibraryIndexer::Result LibraryIndexer::index(const Path& root, const PathTemplate& layout,
                                             const std::map<std::string, Date>& priorMTimes,
                                             const std::vector<IndexedFile>& priorFiles, std::stop_token stop) const {
    std::error_code ec;
    const Path resolved = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(resolved, ec)) throw VeskError::sourceNotReadable(root.string());

    Run run(layout, priorMTimes, priorFiles, root.string(), std::move(stop));
    const bool whole = run.walk(resolved, "");
    Result result = std::move(run.result());
    result.complete = whole;

    std::map<Date, std::int64_t> bytesByDay;
    for (const auto& file : result.files) {
        result.filesByDay[file.day].push_back(file.url());
        bytesByDay[file.day] += file.size;
    }
    for (const auto& [day, urls] : result.filesByDay) {
        const auto shots = static_cast<std::int64_t>(CalendarMediaItem::group(urls).size());
        result.days.emplace_back(day, static_cast<std::int64_t>(urls.size()), bytesByDay[day], shots);
    }
    return result;
}

} // namespace vesk
