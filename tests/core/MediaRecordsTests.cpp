// Media types, camera profiles and scanned files.
#include "core/records/CameraProfile.h"
#include "core/records/MediaType.h"
#include "core/records/StaysOnCard.h"
#include "core/records/ScannedFile.h"

#include <gtest/gtest.h>

using namespace vesk;

// Lookup ignores case, takes only a bare extension (no dot, no file name) and knows "jpeg" but not
// "cr2".
TEST(MediaTypes, ExtensionTable) {
    struct Case { const char* ext; std::optional<MediaType> type; };
    const Case cases[] = {
        {"jpg", MediaType::photo}, {"JpG", MediaType::photo}, {"HEIF", MediaType::photo},
        {"arw", MediaType::rawPhoto}, {"RW2", MediaType::rawPhoto},
        {"INSV", MediaType::video}, {"mts", MediaType::video},
        {"insp", MediaType::sidecar}, {"lrf", MediaType::sidecar}, {"XMP", MediaType::sidecar},
        {"cr2", std::nullopt}, {"CR2", std::nullopt}, {"", std::nullopt}, {"txt", std::nullopt},
        {".jpg", std::nullopt}, {"JPEG", MediaType::photo}, {"jpegx", std::nullopt}, {"photograph.jpg", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaTypeFromExtension(c.ext), c.type) << c.ext;
    // The table size is fixed here, so adding or removing an extension means updating this count.
    EXPECT_EQ(extensionMap().size(), 23u);
    // Every type's toString form parses back to the same type, but "Photo" is rejected, so parsing
    // does not accept every capitalisation.
    for (MediaType t : {MediaType::photo, MediaType::rawPhoto, MediaType::video, MediaType::sidecar})
        EXPECT_EQ(mediaTypeFromString(toString(t)), t);
    EXPECT_FALSE(mediaTypeFromString("Photo"));
}

TEST(StaysOnCard, KindsMostFirstAndTheLineSaysHowManyStay) {
    const StaysOnCard stays{{"/c/DCIM/B.insp", "/c/DCIM/A.CR2", "/c/DCIM/b.cr2", "/c/X.xmp", "/c/DCIM/C.INSP", "/c/D.Cr2"}, {}};
    // Extensions are grouped in upper case (A.CR2, b.cr2 and D.Cr2 make CR2 ×3) and ordered by
    // count, highest first.
    EXPECT_EQ(stays.kinds(), (std::vector<StaysOnCard::Kind>{{"CR2", 3}, {"INSP", 2}, {"XMP", 1}}));
    struct Case {
        std::int64_t count;
        std::string kinds, line;
    } cases[] = {
        {12, "CR2 \u00D710, INSP \u00D72", "12 files stay only on this card: CR2 \u00D710, INSP \u00D72"},
        {1, "XMP \u00D71", "1 file stays only on this card: XMP \u00D71"},
        {0, "", ""},
    };
    // A count of 0 gives an empty line whatever the kinds text. A count of 1 switches to "file
    // stays".
    for (const auto& c : cases) EXPECT_EQ(StaysOnCard::line(c.count, c.kinds), c.line);
    EXPECT_EQ(stays.line(), "6 files stay only on this card: CR2 \u00D73, INSP \u00D72, XMP \u00D71");
    // A file without an extension still shows a kind.
    EXPECT_EQ((StaysOnCard{{"/c/README", "/c/DCIM/A.CR2", "/c/.hidden", "/c/notes."}, {}}).kindsText(),
              "no extension \u00D73, CR2 \u00D71");
    // In the check above, README, ".hidden" and "notes." all count as "no extension", and that
    // group leads with three. An empty StaysOnCard gives no line.
    EXPECT_EQ(StaysOnCard{}.line(), "");

    // New files left out come first, by name, the first five of them.
    StaysOnCard leftOut{{}, {"/c/DCIM/IMG_0202.JPG"}};
    EXPECT_EQ(leftOut.line(), "1 new file you left out stays only on this card: IMG_0202.JPG");
    // Adding a file makes two sentences joined by ". ", with the left-out files first.
    leftOut.files = {"/c/DCIM/A.CR2"};
    EXPECT_EQ(leftOut.line(), "1 new file you left out stays only on this card: IMG_0202.JPG. "
                              "1 file stays only on this card: CR2 \u00D71");
    // count() adds files and leftOut: 1 + 1.
    EXPECT_EQ(leftOut.count(), 2);
    leftOut.leftOut = {"/c/1.JPG", "/c/2.JPG", "/c/3.JPG", "/c/4.JPG", "/c/5.JPG", "/c/6.JPG", "/c/7.JPG"};
    // Only the first five names are listed, and the other two become "and 2 more".
    EXPECT_EQ(leftOut.leftOutNames(), "1.JPG, 2.JPG, 3.JPG, 4.JPG, 5.JPG and 2 more");
    // The caller passes the total and the prepared names separately. With 7 the verb turns plural,
    // "stay".
    EXPECT_EQ(StaysOnCard::leftOutLine(7, leftOut.leftOutNames()),
              "7 new files you left out stay only on this card: 1.JPG, 2.JPG, 3.JPG, 4.JPG, 5.JPG and 2 more");
    // Files a stopped run did not reach are not copied, not left out, and come first.
    StaysOnCard stopped{{"/c/DCIM/A.CR2"}, {"/c/DCIM/IMG_0202.JPG"}, {"/c/DCIM/IMG_0203.JPG", "/c/DCIM/IMG_0204.JPG"}};
    // The third brace list is the files not reached. Its sentence comes first, then left out, then
    // the kinds.
    EXPECT_EQ(stopped.line(), "2 new files not copied stay only on this card: IMG_0203.JPG, IMG_0204.JPG. "
                              "1 new file you left out stays only on this card: IMG_0202.JPG. "
                              "1 file stays only on this card: CR2 \u00D71");
    // 1 file + 1 left out + 2 not copied = 4.
    EXPECT_EQ(stopped.count(), 4);
    // Files the review found on the drives that the stopped run did not prove there are named apart:
    // likely there, but not checked.
    stopped.unchecked = {"/c/DCIM/IMG_0100.JPG"};
    // The unchecked sentence goes second, after not copied and before left out.
    EXPECT_EQ(stopped.line(), "2 new files not copied stay only on this card: IMG_0203.JPG, IMG_0204.JPG. "
                              "1 file the run did not check against your drives stays on this card: IMG_0100.JPG. "
                              "1 new file you left out stays only on this card: IMG_0202.JPG. "
                              "1 file stays only on this card: CR2 \u00D71");
    EXPECT_EQ(stopped.count(), 5);
    // The count and the names text are independent inputs, so 26 is not checked against the names.
    EXPECT_EQ(StaysOnCard::uncheckedLine(26, "A.JPG and 25 more"),
              "26 files the run did not check against your drives stay on this card: A.JPG and 25 more");
    EXPECT_EQ(StaysOnCard::notCopiedLine(1, "IMG_0203.JPG"), "1 new file not copied stays only on this card: IMG_0203.JPG");
}

// Unknown keys are ignored, a null or missing array decodes as empty, and exactPrefixMatch
// defaults to false.
TEST(CameraProfiles, MinimalObjectDecodesWithDefaultsAndWritesAllKeys) {
    const auto p = CameraProfile::fromJson(json::parse(R"({"id":"x1","displayName":"X One","extra":5,
                                                            "filenamePrefixes":null})"));
    EXPECT_EQ(p, (CameraProfile{"x1", "X One", {}, {}, {}, {}, {}, false}));
    // Every key is written, even empty arrays, and the keys come out in alphabetical order.
    EXPECT_EQ(json::dumpCompact(p.toJson()),
              R"({"dcimFolderHints":[],"displayName":"X One","exactPrefixMatch":false,"filenamePrefixes":[],)"
              R"("id":"x1","includeExtensions":[],"signatureExtensions":[],"volumeNameHints":[]})");
    // Every field is non-default, so the round trip checks that each one is both written and read
    // back.
    const CameraProfile full{"a", "A", {"V"}, {"D"}, {"arw"}, {"P_"}, {"mp4"}, true};
    EXPECT_EQ(CameraProfile::fromJson(full.toJson()), full);
}

// These throw: a missing id or displayName, a string in place of an array, 1 for a bool, a number
// for id, a non-string array element, or a top-level array.
TEST(CameraProfiles, StrictDecodingFailures) {
    for (const char* bad : {R"({"id":"x"})", R"({"displayName":"X"})", R"({"id":"x","displayName":"X","volumeNameHints":"SONY"})",
                            R"({"id":"x","displayName":"X","exactPrefixMatch":1})", R"({"id":5,"displayName":"X"})",
                            R"({"id":"x","displayName":"X","dcimFolderHints":["A",2]})", R"(["x"])"})
        EXPECT_THROW(CameraProfile::fromJson(json::parse(bad)), JsonDecodeError) << bad;
    // One bad profile makes the whole list throw; it is not skipped.
    EXPECT_THROW(cameraProfilesFromJson(json::parse(R"([{"id":"a","displayName":"A"},{"id":"b"}])")), JsonDecodeError);
}

TEST(CameraProfiles, BuiltInTable) {
    const auto& b = CameraProfile::builtIn();
    // The table's size, its ends and the gopro entry at index 6 are fixed, so reordering or adding
    // profiles breaks this test.
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b.front().id, "sony");
    EXPECT_EQ(b.back().id, "pixel");
    EXPECT_EQ(b[6].id, "gopro");
    // gopro has no volume, folder or signature hints and is recognised only by its five filename
    // prefixes.
    EXPECT_TRUE(b[6].volumeNameHints.empty() && b[6].dcimFolderHints.empty() && b[6].signatureExtensions.empty());
    EXPECT_EQ(b[6].filenamePrefixes.size(), 5u);
    for (const auto& p : b) EXPECT_TRUE(p.includeExtensions.empty() && !p.exactPrefixMatch) << p.id;
}

// id() depends only on the path, while == compares every field, so a changed size or a cleared
// cameraID makes two files unequal with the same id.
TEST(ScannedFiles, IdentityIsThePathEqualityIsAllFields) {
    ScannedFile a{"/card/DCIM/DSC1.ARW", "DSC1.ARW", 10, MediaType::rawPhoto, Date{}, "sony", "Sony", std::nullopt};
    ScannedFile b = a;
    b.fileSize = 11;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    b = a;
    b.cameraID.reset();
    EXPECT_NE(a, b);
}

// What stays on a card after a run, from its scan, the files the scan passed by, the new files
// (needed) and those the run took: GoPro and 360 proxies and thumbnails go with their clips, a
// photo's sidecar with its photo; files already in a library never stay.
TEST(StaysOnCard, NewFilesNotTakenAndFilesNoImportTakesStayButNotWhatGoesWithACopiedClip) {
    const std::filesystem::path card = "/c/DCIM";
    // Builds a ScannedFile with only its path, name and type set, the fields StaysOnCard::of reads
    // here.
    const auto file = [&](const std::string& name, MediaType type) {
        ScannedFile f;
        f.sourceURL = card / name;
        f.fileName = f.sourceURL.filename();
        f.mediaType = type;
        return f;
    };
    // GoPro GX clips with THM thumbnails, a GH clip without one, a 360 .insv with its .lrf proxy,
    // two Canon photos with XMP sidecars, and a DJI clip with an LRF.
    const std::vector<ScannedFile> scanned = {
        file("100GOPRO/GX010001.MP4", MediaType::video), file("100GOPRO/GX010001.THM", MediaType::sidecar),
        file("100GOPRO/GX010002.MP4", MediaType::video), file("100GOPRO/GX010002.THM", MediaType::sidecar),
        file("100GOPRO/GH010003.MP4", MediaType::video),
        file("Camera01/VID_20240601_090500_00_002.insv", MediaType::video),
        file("Camera01/LRV_20240601_090500_01_002.lrf", MediaType::sidecar),
        file("100CANON/IMG_0202.JPG", MediaType::photo), file("100CANON/IMG_0202.XMP", MediaType::sidecar),
        file("100CANON/IMG_0100.JPG", MediaType::photo), file("100CANON/IMG_0100.XMP", MediaType::sidecar),
        file("100MEDIA/DJI_0001.MP4", MediaType::video), file("100MEDIA/DJI_0001.LRF", MediaType::sidecar),
    };
    using Names = std::vector<std::string>;
    // The proxies are not in the scan. They are given as files the scan passed by, and go with
    // their clips.
    const Names proxies = {"100GOPRO/GL010001.LRV", "100GOPRO/GL010002.LRV", "100GOPRO/GL010003.LRV"};
    const Names clips = {"100GOPRO/GX010001.MP4", "100GOPRO/GX010002.MP4", "100GOPRO/GH010003.MP4",
                         "Camera01/VID_20240601_090500_00_002.insv"};
    const Names photo = {"100CANON/IMG_0202.JPG"};
    // The thumbnails and the sidecar that ride with the needed clips and photo.
    const Names riders = {"100GOPRO/GX010001.THM", "100GOPRO/GX010002.THM", "100CANON/IMG_0202.XMP"};
    const auto join = [](std::initializer_list<Names> parts) {
        Names all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // passedBy, needed and taken feed StaysOnCard::of; files and leftOut are the expected results.
    struct Case {
        const char* what;
        Names passedBy, needed, taken, files, leftOut;
        Names asked = {}, notCopied = {}; // the files the run was to copy; those of them it did not reach
        Names proving = {}, unchecked = {}; // of those asked, the ones only to prove there; those not reached
    } cases[] = {
        {"every clip and photo copied", proxies, join({clips, photo}), join({clips, photo, riders}), {}, {}},
        {"one clip unticked: the clip alone is named", proxies, join({clips, photo}),
         {"100GOPRO/GX010001.MP4", "100GOPRO/GH010003.MP4", "100GOPRO/GX010001.THM",
          "Camera01/VID_20240601_090500_00_002.insv", "100CANON/IMG_0202.JPG", "100CANON/IMG_0202.XMP"},
         {}, {"100GOPRO/GX010002.MP4"}},
        {"a photo unticked: its sidecar goes with it", {}, join({clips, photo}), join({clips, riders}), {}, photo},
        {"a run stopped before its last files", {}, join({clips, photo}), {"100GOPRO/GX010001.MP4"}, {},
         {"100CANON/IMG_0202.JPG", "100GOPRO/GH010003.MP4", "100GOPRO/GX010002.MP4",
          "Camera01/VID_20240601_090500_00_002.insv"}},
        {"a run stopped before its last files, one clip unticked: the files it was to copy are not copied", {},
         join({clips, photo}), {"100GOPRO/GX010001.MP4"}, {}, {"100GOPRO/GX010002.MP4"},
         {"100GOPRO/GX010001.MP4", "100GOPRO/GH010003.MP4", "Camera01/VID_20240601_090500_00_002.insv",
          "100CANON/IMG_0202.JPG", "100CANON/IMG_0202.XMP"},
         {"100CANON/IMG_0202.JPG", "100GOPRO/GH010003.MP4", "Camera01/VID_20240601_090500_00_002.insv"}},
        {"everything in a library already", proxies, {}, {}, {}, {}},
        {"a proxy or thumbnail whose clip is not on the card, kinds outside the table",
         {"100GOPRO/GL010009.LRV", "100GOPRO/GX010009.THM", "100GOPRO/GS010004.360", "100CANON/IMG_0100.CR2",
          "100MEDIA/DJI_0001.MPO", "VOICE/MEMO0001.WAV", "Camera01/LRV_20240601_090500_01_003.lrf"},
         {}, {},
         {"100CANON/IMG_0100.CR2", "100GOPRO/GL010009.LRV", "100GOPRO/GS010004.360", "100GOPRO/GX010009.THM",
          "100MEDIA/DJI_0001.MPO", "Camera01/LRV_20240601_090500_01_003.lrf", "VOICE/MEMO0001.WAV"},
         {}},
        {"a new sidecar of a photo in a library, not taken", {}, {"100CANON/IMG_0100.XMP"}, {}, {},
         {"100CANON/IMG_0100.XMP"}},
        {"a new thumbnail or proxy of a clip in a library, not taken", {},
         {"100GOPRO/GX010001.THM", "100MEDIA/DJI_0001.LRF"}, {}, {}, {}},
        {"a run stopped before it proved what the review found there: not checked, apart from those not copied", {},
         {"100GOPRO/GX010001.MP4", "100GOPRO/GX010002.MP4", "100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP",
          "100MEDIA/DJI_0001.MP4"},
         {"100GOPRO/GX010001.MP4", "100MEDIA/DJI_0001.MP4"}, {}, {},
         {"100GOPRO/GX010001.MP4", "100GOPRO/GX010002.MP4", "100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP",
          "100MEDIA/DJI_0001.MP4"},
         {"100GOPRO/GX010002.MP4"},
         {"100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP", "100MEDIA/DJI_0001.MP4"},
         {"100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP"}},
    };
    // Expected vectors are compared in order, so the results must come out sorted by path:
    // 100CANON before 100GOPRO before Camera01, GH before GX.
    const auto paths = [&](const Names& names) {
        std::vector<std::filesystem::path> out;
        for (const auto& n : names) out.push_back(card / n);
        return out;
    };
    // The set arguments are keyed by the native text of each full path.
    const auto ids = [&](const Names& names) {
        std::set<std::string> out;
        for (const auto& n : names) out.insert((card / n).native());
        return out;
    };
    for (const auto& c : cases) {
        // Failures are labelled with the case's description.
        SCOPED_TRACE(c.what);
        // The cases show that a clip's proxy and thumbnail never stay when the clip is unticked or
        // in a library. A photo's unticked sidecar is not named apart. Passed-by files with no
        // clip on the card, or of kinds outside the table, all stay. With nothing asked, files a
        // stopped run did not reach count as left out. With asked set, those become not copied,
        // and a proving file not taken becomes unchecked, sidecar included.
        const StaysOnCard stays =
            StaysOnCard::of(scanned, paths(c.passedBy), ids(c.needed), ids(c.taken), ids(c.asked), ids(c.proving));
        EXPECT_EQ(stays.files, paths(c.files));
        EXPECT_EQ(stays.leftOut, paths(c.leftOut));
        EXPECT_EQ(stays.notCopied, paths(c.notCopied));
        EXPECT_EQ(stays.unchecked, paths(c.unchecked));
    }
    // What a run reads again as found in the libraries: files neither needed nor taken, and a
    // sidecar only where no photo of its name is needed (else it may be missing and ride with it).
    const auto there = [&](const Names& needed, const Names& taken) {
        std::vector<std::filesystem::path> out;
        // inLibraries returns indices into scanned, turned back into paths here.
        for (std::size_t i : StaysOnCard::inLibraries(scanned, ids(needed), ids(taken))) out.push_back(scanned[i].sourceURL);
        return out;
    };
    // Everything needed was taken, so the Canon IMG_0100 pair and the DJI pair are neither needed
    // nor taken. The insv's .lrf is left out because its clip was needed.
    EXPECT_EQ(there(join({clips, photo}), join({clips, photo, riders})),
              paths({"100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP", "100MEDIA/DJI_0001.MP4", "100MEDIA/DJI_0001.LRF"}));
    // With DJI_0001.MP4 also needed and nothing taken, its LRF drops out and only the IMG_0100
    // pair remains.
    EXPECT_EQ(there(join({clips, photo, {"100MEDIA/DJI_0001.MP4"}}), {}),
              paths({"100CANON/IMG_0100.JPG", "100CANON/IMG_0100.XMP"}));
    // A sidecar whose photo is not on the card is never offered, and stays.
    const std::vector<ScannedFile> stray = {file("100CANON/IMG_9999.XMP", MediaType::sidecar),
                                            file("Camera01/IMG_20240601_090000_00_001.insp", MediaType::sidecar)};
    // This uses the four-argument form. Sidecars with no photo of their name on the card stay even
    // when nothing is passed by, needed or taken.
    EXPECT_EQ(StaysOnCard::of(stray, {}, {}, {}).files,
              paths({"100CANON/IMG_9999.XMP", "Camera01/IMG_20240601_090000_00_001.insp"}));
}
