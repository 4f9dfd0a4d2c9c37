#include "core/platform/WriteRefusal.h"

#include "TestSupport.h"
#include "core/base/Json.h"
#include "core/base/VeskError.h"
#include "core/engine/FileScanner.h"
#include "core/engine/ImportEngine.h"
#include "core/engine/MirrorEngine.h"
#include "core/engine/ReorganizeEngine.h"
#include "core/media/CameraIdentifier.h"
#include "core/platform/FileSystem.h"
#include "core/store/ImportDatabase.h"
#include "core/store/LibrarySidecar.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

// The mount table's own lines, over folders of a test folder.
void writeMountTable(const stdfs::path& proc, const std::vector<std::pair<std::string, stdfs::path>>& mounts) {
    std::string table = "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    int id = 30;
    for (const auto& [type, point] : mounts) {
        ++id;
        table += std::to_string(id - 1) + " 1 0:" + std::to_string(id) + " / " + point.string() + " rw,relatime - " + type +
                 " " + (type.starts_with("fuse.") ? type.substr(5) : "/dev/sdb1") + " rw\n";
    }
    test::writeFile(proc / "self/mountinfo", table);
}

// Which folders are refused follows the driver of the mount that holds them: fusefat's alone,
// a folder not made yet included, never the kernel's FAT drivers or another FUSE driver, nor a
// mount of another driver inside a fusefat one.
TEST(WriteRefusal, OnlyAFolderOnAFuseFatMountIsRefused) {
    const test::TempDir dir;
    const stdfs::path proc = dir.path() / "proc", drives = dir.path() / "media";
    struct Mount {
        const char* type;
        const char* folder;
    };
    const Mount mounts[] = {{"fuse.fusefat", "stick"},   {"vfat", "kernel"},      {"msdos", "old"},
                            {"fuse.exfat", "exfat"},     {"fuseblk", "block"},    {"ext4", "disk"},
                            {"ext4", "stick/inside"}};
    std::vector<std::pair<std::string, stdfs::path>> table;
    for (const auto& m : mounts) {
        stdfs::create_directories(drives / m.folder);
        table.emplace_back(m.type, drives / m.folder);
    }
    writeMountTable(proc, table);
    struct Case {
        stdfs::path folder;
        bool refused;
    };
    const Case cases[] = {
        {drives / "stick", true},          {drives / "stick/Photos/2024", true}, // not made yet
        {drives / "kernel/Photos", false}, {drives / "old", false},
        {drives / "exfat/Photos", false},  {drives / "block", false},
        {drives / "disk", false},          {drives / "stick/inside/Photos", false},
        {dir.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const auto refusal = WriteRefusal::of(c.folder, proc);
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (!c.refused) {
            EXPECT_NO_THROW(WriteRefusal::check(c.folder, proc));
            continue;
        }
        EXPECT_EQ(refusal->driver, "fusefat");
        EXPECT_EQ(refusal->mountPoint, drives / "stick");
        try {
            WriteRefusal::check(c.folder, proc);
            ADD_FAILURE() << "not refused";
        } catch (const VeskError& e) {
            EXPECT_EQ(e.kind(), VeskError::Kind::writesRefused);
            const std::string text = e.what();
            EXPECT_NE(text.find(c.folder.string()), std::string::npos) << text;
            EXPECT_NE(text.find("fusefat"), std::string::npos) << text;
            EXPECT_NE(text.find("Unmount the drive and plug it in again"), std::string::npos) << text;
            EXPECT_NE(text.find("the system's FAT driver"), std::string::npos) << text;
        }
    }
    // A mount table that cannot be read refuses nothing.
    EXPECT_FALSE(WriteRefusal::of(drives / "stick", dir.path() / "none"));
}

// What a drive shows: every entry below root with its kind, size, modification time and bytes.
struct Entry {
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    std::string bytes;
    friend bool operator==(const Entry&, const Entry&) = default;
};
std::map<std::string, Entry> snapshot(const stdfs::path& root) {
    std::map<std::string, Entry> out;
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        Entry e{S_ISDIR(st.st_mode), st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, {}};
        if (S_ISREG(st.st_mode)) e.bytes = test::readFile(it->path());
        out[it->path().lexically_relative(root).string()] = e;
    }
    return out;
}

// A library and a backup target on a stick its fusefat driver serves: an import, a backup, a
// re-organise into it or out of it (originals removed) and a re-layout are refused before they
// write anything, with the words that name the driver, and a sidecar write that would change the
// file is refused too; nothing on the stick changes (names, sizes, times, bytes). The stick is
// still read: indexed, scanned, backed up from and re-organised from (originals kept).
TEST(WriteRefusal, NoJobWritesThroughFuseFatWhileItsFilesAreStillRead) {
    const test::TempDir dir;
    const stdfs::path stick = dir.path() / "Stick", home = dir.path() / "Home", card = dir.path() / "Card";
    stdfs::create_directories(stick);
    stdfs::create_directories(home);
    test::writeFile(card / "IMG_9000.JPG", "a card photo");
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive drive(stick, test::FuseDrive::Driver::fat);
        if (!drive.mounted()) return test::kMountUnavailable;
        // The user's library, put there by the user, and an empty backup target.
        const stdfs::path library = stick / "Photos", backup = stick / "Backup";
        for (int i = 1; i <= 3; ++i) {
            test::writeFile(library / "2023/05" / ("IMG_" + std::to_string(i) + ".JPG"), "photo " + std::to_string(i));
            fs::setModificationTime(library / "2023/05" / ("IMG_" + std::to_string(i) + ".JPG"),
                                    dates::fromUnixSeconds(1'683'374'400 + 2 * i));
        }
        stdfs::create_directories(backup);
        LibrarySidecar sidecar;
        sidecar.pathTemplate = PathTemplate({PathComponent::year, PathComponent::monthNumber});
        // The one an earlier version wrote there.
        test::writeFile(LibrarySidecar::url(library), json::dumpPretty(sidecar.toJson()));
        const auto before = snapshot(stick);

        // Each write, refused with the driver's words before it starts.
        int failed = 0;
        const auto refused = [&](const char* what, const std::function<void()>& job) {
            try {
                job();
                std::fprintf(stderr, "%s: not refused\n", what);
                ++failed;
            } catch (const VeskError& e) {
                if (e.kind() != VeskError::Kind::writesRefused || std::string(e.what()).find("fusefat") == std::string::npos) {
                    std::fprintf(stderr, "%s: %s\n", what, e.what());
                    ++failed;
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", what, e.what());
                ++failed;
            }
        };
        ImportDatabase db(ImportDatabase::inMemory);
        const ScannedFile cardPhoto{card / "IMG_9000.JPG", "IMG_9000.JPG", 12, MediaType::photo,
                                    dates::fromUnixSeconds(1'683'374'400), std::nullopt, std::nullopt, std::nullopt};
        refused("import", [&] {
            ImportEngine(db, PathTemplate::defaultTemplate(), true).run({cardPhoto}, std::nullopt, {home, library});
        });
        refused("backup", [&] { MirrorEngine(true).run(home, {backup}); });
        const ReorganizeEngine reorganize(PathTemplate({PathComponent::year}), CameraIdentifier({}));
        refused("re-organise into it", [&] { reorganize.run(card, library, false); });
        refused("re-organise out of it", [&] { reorganize.run(library, home, true); });
        refused("re-layout", [&] { reorganize.run(library, library, true); });
        LibrarySidecar changed = sidecar;
        changed.pathTemplate = PathTemplate({PathComponent::year});
        refused("sidecar", [&] { changed.write(library); });
        refused("new sidecar", [&] { changed.write(backup); });
        if (sidecar.write(library)) return 11; // the same content: nothing to write, nothing refused
        if (failed > 0) return 12;
        if (snapshot(stick) != before) return 13;
        if (!test::listNames(home).empty()) return 14; // the import wrote no other library either
        stdfs::create_directories(home / "Backup");
        stdfs::create_directories(home / "Filed");

        // Read: indexed, scanned, backed up from, and re-organised from with the originals kept.
        if (!test::indexLibrary(db, library) || db.protectionFiles(library.string()).size() != 3) return 15;
        if (FileScanner(CameraIdentifier({})).scan(library, {}, false).size() != 3) return 16;
        const auto mirrored = MirrorEngine(true).run(library, {home / "Backup"});
        if (mirrored.copied != 3 || !mirrored.failures.empty()) return 17;
        const auto copied = reorganize.run(library, home / "Filed", false);
        if (copied.relocated != 3 || !copied.failures.empty()) return 18;
        if (snapshot(stick) != before) return 19;
        return 0;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE FAT drive can be mounted here";
    EXPECT_EQ(code, 0) << "12: a write not refused as it should be; 13, 19: the stick changed";
}

} // namespace
} // namespace vesk
