#pragma once
// Shared set-up of the backup, layout and re-organise tests: libraries added through the fake
// folder panel, media files dated by their modification time, and a private tmpfs.
#include "ModelFixture.h"

#include "core/base/FileSize.h"
#include "core/platform/FileSystem.h"
#include "core/store/ImportDatabase.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vesk::test {

// 2023-05-06 12:00 UTC; these files carry no EXIF, so the capture date is the modification time.
inline const Date kMay2023 = dates::fromUnixSeconds(1'683'374'400);

inline void writeMedia(const std::filesystem::path& file, const std::string& bytes, Date date = kMay2023)
{
    writeFile(file, bytes);
    fs::setModificationTime(file, date);
}

// Adds folder as a library through the panel; the library counts as mounted while it exists. A
// library a model made earlier in the test stored at that folder is the one returned (a folder is
// never added twice).
inline Destination addLibraryAt(FakeServices& fakes, AppState& model, const std::filesystem::path& folder)
{
    for (const auto& d : model.registry().config().destinations)
        if (d.url() == folder) return d;
    std::filesystem::create_directories(folder);
    fakes.folderChooser->answers.push_back({QString::fromStdString(folder.string())});
    EXPECT_TRUE(model.registry().addLibrary());
    model.registry().waitForSidecarWrites();
    // The walk its addition started has stored what the folder holds.
    waitUntil([&] { return !model.calendar().backgroundIndexing(); }, 60000);
    return model.registry().config().destinations.back();
}

// Marks a library as holding indexed files, as a walk of it stored them (after the walk its
// addition started, which found its folder empty).
inline void markPopulated(AppState& model, const Destination& library, std::int64_t files)
{
    waitUntil([&] { return !model.calendar().backgroundIndexing(); });
    model.database()->replaceDirectoryMTimes(library.path, {{"", kMay2023}});
    model.database()->replaceDayIndex(library.path, {DayStat(kMay2023, files, files * 100)});
    std::vector<IndexedFile> rows;
    for (std::int64_t i = 1; i <= files; ++i) rows.emplace_back(library.path, "2023/IMG_" + std::to_string(i) + ".JPG", kMay2023, 100);
    model.database()->replaceFiles(library.path, rows);
    model.registry().refreshLibraryStats();
    // The protection count lands off the GUI thread.
    waitUntil([&] { return model.registry().protectionCurrent(); });
}

inline std::vector<std::string> noticeTitles(const FakeNotifier& notifier)
{
    std::vector<std::string> out;
    for (const auto& n : notifier.notices) out.push_back(n.title.toStdString());
    return out;
}

// Enters a private mount namespace, so tmpfs mounts vanish with the test process. False where the
// process may not (then the test is skipped).
inline bool privateMounts(std::string& why)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

inline bool mountTmpfs(const std::filesystem::path& folder, const std::string& size)
{
    std::filesystem::create_directories(folder);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

} // namespace vesk::test
