// The card and folder scan: what is found, in which order, progress, failures and cancellation.
#include "core/base/Cancellation.h"
#include "core/engine/FileScanner.h"
#include "core/engine/NeededFiles.h"
#include "core/records/RiderPlacement.h"
#include "core/records/StaysOnCard.h"
#include "core/base/VeskError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/IoFaults.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cerrno>
#include <thread>

using namespace vesk;

namespace {

const FileScanner scanner{CameraIdentifier(CameraProfile::builtIn())};

Date local(int y, int m, int d, int h) { return *dates::localDateTime(y, m, d, h, 0, 0); }

// What a scan of card leaves on it when every file it found is in a library already: the files it
// passed by and the sidecars no import takes. With files, the scan's result goes there too.
StaysOnCard staysOn(const std::filesystem::path& card, std::vector<std::filesystem::path>* unreadable = nullptr,
                    std::vector<ScannedFile>* files = nullptr) {
    std::vector<std::filesystem::path> passedBy;
    const auto found = scanner.scan(card, {}, true, {}, {}, unreadable, &passedBy);
    if (files) *files = found;
    return StaysOnCard::of(found, passedBy, {}, {});
}

// Relative paths of the scanned files, in result order.
std::vector<std::string> names(const std::vector<ScannedFile>& files, const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.sourceURL.lexically_relative(root).string());
    return out;
}

// A card: stills in DCIM with dates that run against the name order, clutter that must never be
// found, media outside DCIM, and the camera video folders beside it.
struct Card {
    test::TempDir dir;
    std::filesystem::path root = dir.path() / "SONY";

    Card() {
        const auto shots = root / "DCIM/100MSDCF";
        test::writeJpeg(shots / "DSC00001.JPG", {.dateTimeOriginal = "2024:06:03 09:00:00"});
        test::writeJpeg(shots / "DSC00002.ARW", {.dateTimeOriginal = "2024:06:01 09:00:00"});
        test::writeJpeg(shots / "IMG_0003.jpg", {.dateTimeOriginal = "2024:06:02 09:00:00"});
        test::writeJpeg(shots / ".hidden.JPG", {});
        test::writeJpeg(root / "DCIM/.trash/DSC00009.JPG", {});
        test::writeJpeg(root / "DCIM/Import.app/DSC00010.JPG", {}); // package contents
        test::writeFile(shots / "notes.txt", "x");
        test::writeFile(shots / "OLD_0001.CR2", "x");               // no media extension
        std::filesystem::create_symlink(shots / "DSC00001.JPG", shots / "link.JPG");
        test::writeJpeg(root / "Backup/outside.JPG", {.dateTimeOriginal = "2024:05:01 09:00:00"});

        const auto clip = root / "PRIVATE/M4ROOT/CLIP/C0001.MP4";
        std::filesystem::create_directories(clip.parent_path());
        std::filesystem::copy_file(std::filesystem::path(VESK_FIXTURES_DIR) / "media/plain.mp4", clip);
        fs::setModificationTime(clip, local(2024, 6, 4, 9));
        test::writeFile(root / "PRIVATE/M4ROOT/CLIP/C0001M01.XML", "<xml/>");
        test::writeJpeg(root / "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", {.dateTimeOriginal = "2024:05:02 09:00:00"});
        const auto stream = root / "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS";
        test::writeFile(stream, std::string(512, '\x47'));
        fs::setModificationTime(stream, local(2024, 6, 5, 9));
    }
};

} // namespace

TEST(FileScanner, CardScanFindsDcimAndCameraVideoFoldersInDateOrder) {
    test::ScopedTimeZone tz("Europe/Berlin");
    Card card;
    const auto files = scanner.scan(card.root, {}, /*preferDCIM=*/true);
    EXPECT_EQ(names(files, card.root),
              (std::vector<std::string>{"DCIM/100MSDCF/DSC00002.ARW", "DCIM/100MSDCF/IMG_0003.jpg",
                                        "DCIM/100MSDCF/DSC00001.JPG", "PRIVATE/M4ROOT/CLIP/C0001.MP4",
                                        "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"}));
    ASSERT_EQ(files.size(), 5u);
    const ScannedFile expected{card.root / "DCIM/100MSDCF/DSC00002.ARW", "DSC00002.ARW",
                               static_cast<std::int64_t>(std::filesystem::file_size(files[0].sourceURL)),
                               MediaType::rawPhoto, local(2024, 6, 1, 9), "sony", "Sony",
                               fs::stat(files[0].sourceURL)->modificationTime};
    EXPECT_EQ(files[0], expected);
    EXPECT_EQ(files[1].cameraID, "canon");
    EXPECT_EQ(files[1].mediaType, MediaType::photo);
    EXPECT_EQ(files[3].mediaType, MediaType::video);
    EXPECT_EQ(files[3].captureDate, local(2024, 6, 4, 9)); // a clip's date is its file date
    EXPECT_EQ(files[3].cameraID, "sony");
    EXPECT_EQ(files[4].cameraID, std::nullopt);
    EXPECT_EQ(files[4].fileSize, 512);

    // What no import of this scan takes: the CR2 and the note beside the stills, the photo outside
    // DCIM, and the hidden and package files the scan passes by; the camera's thumbnails and its
    // clip metadata never count, nor a link (its file counts at its place).
    EXPECT_EQ(staysOn(card.root).files,
              (std::vector<std::filesystem::path>{card.root / "Backup/outside.JPG", card.root / "DCIM/.trash/DSC00009.JPG",
                                                  card.root / "DCIM/100MSDCF/.hidden.JPG",
                                                  card.root / "DCIM/100MSDCF/OLD_0001.CR2",
                                                  card.root / "DCIM/100MSDCF/notes.txt",
                                                  card.root / "DCIM/Import.app/DSC00010.JPG"}));
}

// A Canon body writing CR2 with its JPEGs, a 360 camera's stills beside its clip, a stray XMP and
// the cameras' index files: every file no import takes off the card is named; a card of JPEGs with
// the same housekeeping leaves nothing behind.
TEST(FileScanner, FilesNoImportTakesAreListedAndHousekeepingNeverIs) {
    test::ScopedTimeZone tz("UTC");
    test::TempDir dir;
    const auto card = dir.path() / "EOS_DIGITAL";
    const auto canon = card / "DCIM/100CANON";
    const auto housekeeping = [](const std::filesystem::path& root) {
        test::writeFile(root / "DCIM/CANONMSC/M0100.CTG", "index");
        test::writeFile(root / "MISC/AUTPRINT.MRK", "dpof");
        test::writeFile(root / "PRIVATE/M4ROOT/MEDIAPRO.XML", "<xml/>");
        test::writeJpeg(root / "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", {});
        test::writeFile(root / "AVF_INFO/AVIN0001.BNP", "index");
        test::writeFile(root / "System Volume Information/IndexerVolumeGuid", "x");
    };
    housekeeping(card);
    test::writeJpeg(canon / "IMG_4001.JPG", {.dateTimeOriginal = "2024:06:01 09:00:00"});
    test::writeFile(canon / "IMG_4001.XMP", "<x/>"); // rides with its JPEG
    test::writeFile(canon / "IMG_4001.CR2", "raw");
    test::writeFile(canon / "IMG_4002.cr2", "raw");
    test::writeFile(canon / "IMG_9999.XMP", "<x/>"); // its photo was deleted in the camera
    test::writeFile(card / "DCIM/Camera01/IMG_20240601_090000_00_001.insp", "360 still");
    test::writeFile(card / "DCIM/Camera01/VID_20240601_090500_00_002.insv", "360 clip");
    test::writeFile(card / "DCIM/Camera01/VID_20240601_090500_00_002.lrv", "proxy"); // the clip's proxy
    test::writeJpeg(card / "Backup/old.JPG", {}); // outside DCIM

    std::vector<ScannedFile> files;
    const StaysOnCard stays = staysOn(card, nullptr, &files);
    EXPECT_EQ(files.size(), 5u); // the JPEG, its XMP, the clip, and the stray XMP and INSP scanned as sidecars
    EXPECT_EQ(stays.files, (std::vector<std::filesystem::path>{card / "Backup/old.JPG", canon / "IMG_4001.CR2",
                                                               canon / "IMG_4002.cr2", canon / "IMG_9999.XMP",
                                                               card / "DCIM/Camera01/IMG_20240601_090000_00_001.insp"}));
    EXPECT_EQ(stays.kindsText(), "CR2 \u00D72, INSP \u00D71, JPG \u00D71, XMP \u00D71");

    test::TempDir plainDir;
    const auto jpegs = plainDir.path() / "CARD";
    test::writeJpeg(jpegs / "DCIM/100CANON/IMG_0001.JPG", {});
    test::writeJpeg(jpegs / "DCIM/100CANON/IMG_0002.JPG", {});
    housekeeping(jpegs);
    std::vector<std::filesystem::path> none{"/left/over"};
    EXPECT_EQ(scanner.scan(jpegs, {}, true, {}, {}, nullptr, &none).size(), 2u);
    EXPECT_TRUE(none.empty());
}

namespace {

// What stays on a card after an import of every new file on it but those unticked (paths below
// the card), one line per file below the card, left-out files marked.
std::string staysAfterImport(const std::filesystem::path& card, const std::vector<std::string>& unticked) {
    std::vector<std::filesystem::path> passedBy;
    const auto files = scanner.scan(card, {}, true, {}, {}, nullptr, &passedBy);
    const auto needed = NeededFiles::fromAnswers(files, std::vector<bool>(files.size(), true));
    std::vector<ScannedFile> ticked;
    for (const auto& f : files)
        if (needed.contains(f.id()) &&
            std::find(unticked.begin(), unticked.end(), f.sourceURL.lexically_relative(card)) == unticked.end())
            ticked.push_back(f);
    std::set<std::string> taken;
    for (const auto& f : RiderPlacement::withRiders(ticked, files)) taken.insert(f.id());
    const StaysOnCard stays = StaysOnCard::of(files, passedBy, needed, taken);
    std::string out;
    for (const auto& f : stays.leftOut) out += "left out " + f.lexically_relative(card).string() + "\n";
    for (const auto& f : stays.files) out += f.lexically_relative(card).string() + "\n";
    return out;
}

struct CardTree {
    const char* what;
    std::vector<std::string> files; // below the card
    std::vector<std::string> unticked;
    std::string stays;
};

const std::vector<CardTree>& cardTrees() {
    static const std::vector<CardTree> trees = {
        {"the housekeeping and junk of every make: safe",
         {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/._IMG_0001.JPG", "DCIM/100CANON/Thumbs.db",
          "DCIM/100CANON/M0100.CTG", "DCIM/CANONMSC/M0100.CTG", "NIKON001.DSC", "DCIM/.DS_Store", "._NIKON001.DSC",
          "PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0001M01.XML", "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG",
          "PRIVATE/M4ROOT/SUB/C0001S03.MP4", "PRIVATE/M4ROOT/MEDIAPRO.XML", "PRIVATE/M4ROOT/STATUS.BIN",
          "PRIVATE/M4ROOT/CUEUP.XML", "AVF_INFO/AVIN0001.BNP", "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
          "PRIVATE/AVCHD/BDMV/INDEX.BDM", "PRIVATE/AVCHD/BDMV/MOVIEOBJ.BDM", "PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
          "PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL", "PRIVATE/PANA_GRP/PAVC/LUMIX/PRG001.DAT",
          "MISC/AUTPRINT.MRK", "MISC/THM/100/DJI_0001.JPG", "MISC/version.txt", ".Trashes/501/IMG_0001.JPG",
          "System Volume Information/IndexerVolumeGuid", "$RECYCLE.BIN/S-1-5-21/desktop.ini", "LOST.DIR/12",
          ".Spotlight-V100/Store-V2/store.db", ".fseventsd/fseventsd-uuid", ".Trash-1000/files/IMG_0001.JPG",
          "PRIVATE/M4ROOT/GENERAL/setting.dat", "PRIVATE/THMBNL/C0002T01.JPG"},
         {},
         ""},
        {"housekeeping names away from their place are the user's",
         {"DCIM/100CANON/IMG_0001.JPG", "Videos/misc/holiday.MOV", "DCIM/100CANON/MISC/IMG_0009.CR2",
          "DCIM/THMBNL/IMG_5555.CR2", "DCIM/NIKON001.DSC", "Backup/LOST.DIR/IMG_0002.JPG", "Backup/M0100.CTG",
          "Backup/PRIVATE/M4ROOT/SUB/C0001S03.MP4", "Videos/AVF_INFO/trip.MOV"},
         {},
         "Backup/LOST.DIR/IMG_0002.JPG\nBackup/M0100.CTG\nBackup/PRIVATE/M4ROOT/SUB/C0001S03.MP4\n"
         "DCIM/100CANON/MISC/IMG_0009.CR2\nDCIM/NIKON001.DSC\nDCIM/THMBNL/IMG_5555.CR2\nVideos/AVF_INFO/trip.MOV\n"
         "Videos/misc/holiday.MOV\n"},
        {"hidden files count like any other",
         {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/.IMG_0002.JPG", "DCIM/.hidden/IMG_0003.JPG",
          ".backup/CLIP9.MP4", "PRIVATE/M4ROOT/CLIP/.C0002.MP4"},
         {},
         ".backup/CLIP9.MP4\nDCIM/.hidden/IMG_0003.JPG\nDCIM/100CANON/.IMG_0002.JPG\nPRIVATE/M4ROOT/CLIP/.C0002.MP4\n"},
        {"the application's own temporary and aside files are no one's",
         {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/.vesk-0123456789abcdef.part", ".vesk-0123456789abcdef.part",
          "Backup/.vesk-aside-0123abcd-old.JPG", "Backup/.vesk-aside-0123abcd.name"},
         {},
         ""},
        {"a card without DCIM: a desktop's trash at its root is junk, with all it holds",
         {"photos/IMG_0001.JPG", ".Trash-1000/files/IMG_0002.CR2", ".Trash-1000/info/IMG_0002.CR2.trashinfo",
          "photos/.Trash-1000/IMG_0003.CR2", "notes"},
         {},
         "notes\nphotos/.Trash-1000/IMG_0003.CR2\n"},
        {"a library folder on the card: its copies stay, its settings folder is the application's",
         {"DCIM/100CANON/IMG_0001.JPG", "Photos/.vesk/library.json", "Photos/.vesk/.library.json.tmp-0123",
          "DCIM/Library/.vesk/library.json", "Photos/2024/IMG_0001.JPG"},
         {},
         "Photos/2024/IMG_0001.JPG\n"},
        {"a DCIM folder spelt in lower case",
         {"dcim/100CANON/IMG_0001.JPG", "dcim/100CANON/IMG_0002.JPG"},
         {},
         ""},
        {"kinds no list names, and a proxy whose clip is gone",
         {"DCIM/100GOPRO/GS010001.360", "DCIM/100MEDIA/DJI_0001.MPO", "DCIM/100OLYMP/VN0001.WAV",
          "DCIM/100GOPRO/GL019999.LRV", "DCIM/100GOPRO/GX010001.MP4"},
         {},
         "DCIM/100GOPRO/GL019999.LRV\nDCIM/100GOPRO/GS010001.360\nDCIM/100MEDIA/DJI_0001.MPO\n"
         "DCIM/100OLYMP/VN0001.WAV\n"},
        {"a GoPro card whose clips are copied: safe",
         {"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/GX010001.THM", "DCIM/100GOPRO/GL010001.LRV",
          "DCIM/100GOPRO/GX010002.MP4", "DCIM/100GOPRO/GX010002.THM", "DCIM/100GOPRO/GL010002.LRV",
          "DCIM/100GOPRO/GH010003.MP4", "DCIM/100GOPRO/GH010003.THM", "DCIM/100GOPRO/GL010003.LRV"},
         {},
         ""},
        {"the GoPro card with one clip unticked: that clip alone",
         {"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/GX010001.THM", "DCIM/100GOPRO/GL010001.LRV",
          "DCIM/100GOPRO/GX010002.MP4", "DCIM/100GOPRO/GX010002.THM", "DCIM/100GOPRO/GL010002.LRV"},
         {"DCIM/100GOPRO/GX010002.MP4"},
         "left out DCIM/100GOPRO/GX010002.MP4\n"},
        {"a 360 card whose clip is copied: safe",
         {"DCIM/Camera01/VID_20240601_090500_00_002.insv", "DCIM/Camera01/VID_20240601_090500_10_002.insv",
          "DCIM/Camera01/LRV_20240601_090500_01_002.lrf"},
         {},
         ""},
    };
    return trees;
}

// Makes each tree below base and returns what stays on it, one text per tree.
std::vector<std::string> staysOnCardTrees(const std::filesystem::path& base) {
    std::vector<std::string> out;
    int n = 0;
    for (const auto& tree : cardTrees()) {
        const auto card = base / ("CARD" + std::to_string(++n));
        for (const auto& f : tree.files) test::writeFile(card / f, "bytes of " + f);
        out.push_back(staysAfterImport(card, tree.unticked));
    }
    return out;
}

} // namespace

// Every file an import leaves on a card counts, whatever its kind, but camera housekeeping, the
// junk of other systems and the thumbnails and proxies of a clip that was copied; a new file left
// unticked is named alone. On a card image where FUSE can mount one, and in a plain folder.
TEST(FileScanner, EveryFileAnImportLeavesOnACardCountsButHousekeepingAndWhatGoesWithACopiedClip) {
    test::TempDir dir;
    const auto found = staysOnCardTrees(dir.path());
    std::vector<std::string> expected;
    for (const auto& tree : cardTrees()) expected.push_back(tree.stays);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(found[i], expected[i]) << cardTrees()[i].what;

    const auto image = dir.path() / "image";
    std::filesystem::create_directories(image);
    const int code = test::runInPrivateMountNamespace([&] {
        const test::FuseDrive drive(image);
        if (!drive.mounted()) return test::kMountUnavailable;
        // The child's failures reach the test by its exit code; what differs is told on stderr.
        const auto onImage = staysOnCardTrees(image);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (onImage[i] != expected[i])
                std::cerr << cardTrees()[i].what << ": stays\n" << onImage[i] << "expected\n" << expected[i];
        return onImage == expected ? 0 : 1;
    });
    if (code == test::kMountUnavailable) GTEST_SKIP() << "no FUSE exFAT drive can be mounted here";
    EXPECT_EQ(code, 0) << "on an exFAT card image";
}

// On a card that ignores case, "DCIM" reaches a folder spelt "dcim"; the walk for files that stay
// knows it for the folder scanned, whatever its spelling. (A link named DCIM stands in for the
// case-insensitive lookup here.)
TEST(FileScanner, TheScannedFolderUnderAnotherSpellingIsNoFileThatStays) {
    test::TempDir dir;
    const auto card = dir.path() / "card";
    test::writeJpeg(card / "dcim/100/A.JPG", {});
    std::filesystem::create_directory_symlink("dcim", card / "DCIM");
    std::vector<ScannedFile> files;
    EXPECT_EQ(staysOn(card, nullptr, &files).files, std::vector<std::filesystem::path>{});
    EXPECT_EQ(names(files, card), std::vector<std::string>{"DCIM/100/A.JPG"});
}

// A link to a folder inside the card is not followed: the files it leads to are scanned once, and
// count once, at their real place. A DCIM that is such a link is read where it leads; a camera video
// folder that leads into DCIM adds nothing.
TEST(FileScanner, ALinkToAFolderOfTheCardCountsItsFilesOnceAtTheirPlace) {
    test::TempDir dir;
    const auto card = dir.path() / "card";
    test::writeJpeg(card / "Camera/100/A.JPG", {});
    test::writeFile(card / "Camera/100/notes.txt", "x");
    test::writeFile(card / "Backup/B.txt", "x");
    std::filesystem::create_directory_symlink("Camera", card / "DCIM");
    std::filesystem::create_directories(card / "Videos");
    std::filesystem::create_directory_symlink("../Backup", card / "Videos/all");
    std::filesystem::create_directories(card / "PRIVATE/M4ROOT");
    std::filesystem::create_directory_symlink("../../Camera/100", card / "PRIVATE/M4ROOT/CLIP");
    std::vector<ScannedFile> files;
    EXPECT_EQ(staysOn(card, nullptr, &files).files,
              (std::vector<std::filesystem::path>{card / "Backup/B.txt", card / "Camera/100/notes.txt"}));
    EXPECT_EQ(names(files, card), std::vector<std::string>{"Camera/100/A.JPG"});
}

// A Linux-formatted card or a folder source can hold links: a DCIM or camera video folder that is
// a link off the card is passed by like any link below it.
TEST(FileScanner, ACameraFolderThatIsALinkOffTheCardIsNotFollowed) {
    for (const std::string folder : {"DCIM", "PRIVATE/M4ROOT/CLIP", "PRIVATE/M4ROOT"}) {
        SCOPED_TRACE(folder);
        test::TempDir dir;
        const auto card = dir.path() / "card", elsewhere = dir.path() / "elsewhere";
        test::writeJpeg(card / "MISC/A.JPG", {});
        if (folder != "DCIM") test::writeJpeg(card / "DCIM/100/D.JPG", {});
        test::writeJpeg(elsewhere / "100/B.JPG", {});
        test::writeJpeg(elsewhere / "CLIP/C.JPG", {});
        std::filesystem::create_directories((card / folder).parent_path());
        std::filesystem::create_directory_symlink(elsewhere, card / folder);
        const auto files = scanner.scan(card, {}, true);
        EXPECT_FALSE(files.empty());
        for (const auto& file : files)
            EXPECT_TRUE(fs::liesWithin(file.sourceURL, card)) << file.sourceURL;
    }
}

TEST(FileScanner, WholeSourceWithoutTheDcimPreferenceOrWithoutADcimFolder) {
    test::ScopedTimeZone tz("UTC");
    Card card;
    const std::vector<std::string> everything{
        "Backup/outside.JPG", "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", "DCIM/100MSDCF/DSC00002.ARW",
        "DCIM/100MSDCF/IMG_0003.jpg", "DCIM/100MSDCF/DSC00001.JPG", "PRIVATE/M4ROOT/CLIP/C0001.MP4",
        "PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"};
    EXPECT_EQ(names(scanner.scan(card.root, {}, false), card.root), everything);

    // A plain file named DCIM: the whole source.
    std::filesystem::rename(card.root / "DCIM", card.root / "CARD");
    test::writeFile(card.root / "DCIM", "not a folder");
    EXPECT_EQ(scanner.scan(card.root, {}, true).size(), everything.size());
}

TEST(FileScanner, ExtensionFilterIsLowerCaseAndExact) {
    Card card;
    test::writeJpeg(card.root / "DCIM/100MSDCF/DSC00004.arw", {});
    EXPECT_EQ(names(scanner.scan(card.root / "DCIM", {"arw"}, false), card.root / "DCIM"),
              (std::vector<std::string>{"100MSDCF/DSC00002.ARW", "100MSDCF/DSC00004.arw"}));
    EXPECT_TRUE(scanner.scan(card.root, {"ARW"}, true).empty());
}

TEST(FileScanner, ProgressCountsEachFileOnTheCallingThread) {
    Card card;
    std::vector<FileScanner::Progress> calls;
    bool offThread = false;
    const auto caller = std::this_thread::get_id();
    const auto files = scanner.scan(card.root, {}, true, [&](const FileScanner::Progress& p) {
        offThread |= std::this_thread::get_id() != caller;
        calls.push_back(p);
    });
    ASSERT_EQ(calls.size(), files.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].filesFound, static_cast<int>(i + 1));
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const ScannedFile& f) { return f.fileName == calls[i].currentFile; }));
    }
    EXPECT_FALSE(offThread);

    test::TempDir empty;
    test::writeFile(empty.path() / "readme.txt", "x");
    bool called = false;
    EXPECT_TRUE(scanner.scan(empty.path(), {}, true, [&](const FileScanner::Progress&) { called = true; }).empty());
    EXPECT_FALSE(called);
}

TEST(FileScanner, UnreadableRootFailsWithItsPath) {
    test::TempDir dir;
    const auto expectFailure = [](const std::filesystem::path& source, bool preferDCIM, const std::filesystem::path& root) {
        try {
            scanner.scan(source, {}, preferDCIM);
            ADD_FAILURE() << "no failure for " << source;
        } catch (const VeskError& e) {
            EXPECT_EQ(e.kind(), VeskError::Kind::sourceNotReadable);
            EXPECT_EQ(std::string(e.what()), "Cannot read source: " + root.string());
        }
    };
    expectFailure(dir.path() / "missing", true, dir.path() / "missing");
    test::writeFile(dir.path() / "file.JPG", "x");
    expectFailure(dir.path() / "file.JPG", false, dir.path() / "file.JPG");

    // The DCIM folder that was chosen cannot be listed: its path is reported.
    std::filesystem::create_directories(dir.path() / "card/DCIM");
    {
        io::ScopedFault fault(io::Op::list, 1, EACCES);
        expectFailure(dir.path() / "card", true, dir.path() / "card/DCIM");
    }
    // A folder below the root that cannot be listed is passed over, and reported to a caller
    // that asks, so the card is not taken for fully imported.
    test::writeJpeg(dir.path() / "card/DCIM/100/A.JPG", {});
    test::writeJpeg(dir.path() / "card/DCIM/101/B.JPG", {});
    io::ScopedFault fault(io::Op::list, 2, EACCES);
    std::vector<std::filesystem::path> unreadable;
    EXPECT_EQ(names(scanner.scan(dir.path() / "card", {}, true, {}, {}, &unreadable), dir.path() / "card"),
              std::vector<std::string>{"DCIM/101/B.JPG"});
    EXPECT_EQ(unreadable, std::vector<std::filesystem::path>{dir.path() / "card/DCIM/100"});
}

// A folder outside the scanned ones that cannot be listed may hold files that stay on the card:
// it is reported like an unreadable folder in DCIM, so the card is not called safe.
TEST(FileScanner, AFolderOutsideTheScanThatCannotBeListedIsReported) {
    test::TempDir dir;
    const auto card = dir.path() / "card";
    test::writeJpeg(card / "DCIM/100/A.JPG", {});
    test::writeJpeg(card / "Backup/B.JPG", {});
    // Listed in turn: DCIM, DCIM/100, the card, Backup.
    io::ScopedFault fault(io::Op::list, 4, EACCES);
    std::vector<std::filesystem::path> unreadable;
    std::vector<ScannedFile> files;
    EXPECT_TRUE(staysOn(card, &unreadable, &files).empty());
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(io::Faults::calls(io::Op::list), 4);
    EXPECT_EQ(unreadable, std::vector<std::filesystem::path>{card / "Backup"});
}

TEST(FileScanner, CancellationThrowsAndDropsWhatWasCollected) {
    test::TempDir dir;
    const std::string jpeg = test::jpegWithExif({.dateTimeOriginal = "2024:06:01 09:00:00"});
    for (int i = 0; i < 40; ++i) test::writeFile(dir.path() / "DCIM/100" / ("IMG_" + std::to_string(1000 + i) + ".JPG"), jpeg);

    std::stop_source stop;
    int reported = 0;
    EXPECT_THROW(scanner.scan(dir.path(), {}, true, [&](const FileScanner::Progress& p) {
        reported = p.filesFound;
        if (p.filesFound == 3) stop.request_stop();
    }, stop.get_token()), Cancelled);
    // Only the files already past their check finish after the request.
    EXPECT_GE(reported, 3);
    EXPECT_LE(reported, 3 + FileScanner::poolWidth(FileScanner::activeProcessorCount()));

    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(scanner.scan(dir.path(), {}, true, {}, early.get_token()), Cancelled);

    // Cancelled after the last file passed its check: the scan ends normally.
    test::TempDir one;
    test::writeFile(one.path() / "IMG_0001.JPG", jpeg);
    std::stop_source late;
    EXPECT_EQ(scanner.scan(one.path(), {}, true, [&](const FileScanner::Progress&) { late.request_stop(); },
                           late.get_token()).size(), 1u);
}

TEST(FileScanner, PoolWidthIsTwoToFour) {
    const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {64, 4}};
    for (const auto& [processors, width] : cases) EXPECT_EQ(FileScanner::poolWidth(processors), width) << processors;
}

TEST(FileScanner, ANameReservationACrashLeftIsNoPhotoButAnEmptyFileIs) {
    Card card;
    const auto shots = card.root / "DCIM/100MSDCF";
    test::leaveCrashedReservation(shots / "DSC00005.JPG");
    test::writeFile(shots / "DSC00006.JPG", "");
    auto found = names(scanner.scan(card.root / "DCIM", {"jpg"}, false), card.root / "DCIM");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"100MSDCF/DSC00001.JPG", "100MSDCF/DSC00006.JPG", "100MSDCF/IMG_0003.jpg"}));

    // Nor does it stay on the card, nor its hidden marker, inside DCIM or outside it; an empty
    // file of the user's does.
    test::leaveCrashedReservation(shots / "DSC00005.txt");
    test::leaveCrashedReservation(card.root / "Backup/old.txt");
    test::writeFile(card.root / "Backup/empty.txt", "");
    const auto stays = staysOn(card.root).files;
    EXPECT_TRUE(std::none_of(stays.begin(), stays.end(), [&](const std::filesystem::path& f) {
        return f.filename() == "DSC00005.txt" || f.filename() == "old.txt" || f.filename().native().starts_with(".vesk-");
    })) << testing::PrintToString(stays);
    EXPECT_EQ(std::count(stays.begin(), stays.end(), card.root / "Backup/empty.txt"), 1);
}
