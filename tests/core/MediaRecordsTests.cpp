// Media types, camera profiles and scanned files.
#include "core/records/CameraProfile.h"
#include "core/records/MediaType.h"
#include "core/records/StaysOnCard.h"
#include "core/records/ScannedFile.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(MediaTypes, ExtensionTable) {
    struct Case { const char* ext; std::optional<MediaType> type; };
    const Case cases[] = {
        {"jpg", MediaType::photo}, {"JpG", MediaType::photo}, {"HEIF", MediaType::photo},
        {"arw", MediaType::rawPhoto}, {"RW2", MediaType::rawPhoto},
        {"INSV", MediaType::video}, {"mts", MediaType::video},
        {"insp", MediaType::sidecar}, {"lrf", MediaType::sidecar}, {"XMP", MediaType::sidecar},
        {"cr2", std::nullopt}, {"CR2", std::nullopt}, {"", std::nullopt}, {"txt", std::nullopt},
        {".jpg", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaTypeFromExtension(c.ext), c.type) << c.ext;
    EXPECT_EQ(extensionMap().size(), 23u);
    for (MediaType t : {MediaType::photo, MediaType::rawPhoto, MediaType::video, MediaType::sidecar})
        EXPECT_EQ(mediaTypeFromString(toString(t)), t);
    EXPECT_FALSE(mediaTypeFromString("Photo"));
}

TEST(MediaTypes, CameraKindsOutsideTheTableAreNeverMediaOfIt) {
    for (const char* ext : {"cr2", "CR2", "tif", "TIFF", "crw", "braw"}) {
        EXPECT_TRUE(isCameraKindOutsideTable(ext)) << ext;
        EXPECT_FALSE(mediaTypeFromExtension(ext)) << ext;
    }
    for (const auto& [ext, type] : extensionMap()) EXPECT_FALSE(isCameraKindOutsideTable(ext)) << ext;
    for (const char* ext : {"ctg", "xml", "lrv", "thm", "txt", ""}) EXPECT_FALSE(isCameraKindOutsideTable(ext)) << ext;
}

TEST(StaysOnCard, KindsMostFirstAndTheLineSaysHowManyStay) {
    const StaysOnCard stays{{"/c/DCIM/B.insp", "/c/DCIM/A.CR2", "/c/DCIM/b.cr2", "/c/X.xmp", "/c/DCIM/C.INSP", "/c/D.Cr2"}};
    EXPECT_EQ(stays.kinds(), (std::vector<StaysOnCard::Kind>{{"CR2", 3}, {"INSP", 2}, {"XMP", 1}}));
    struct Case {
        std::int64_t count;
        std::string kinds, line;
    } cases[] = {
        {12, "CR2 \u00D710, INSP \u00D72", "12 files stay only on this card: CR2 \u00D710, INSP \u00D72"},
        {1, "XMP \u00D71", "1 file stays only on this card: XMP \u00D71"},
        {0, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StaysOnCard::line(c.count, c.kinds), c.line);
    EXPECT_EQ(stays.line(), "6 files stay only on this card: CR2 \u00D73, INSP \u00D72, XMP \u00D71");
    EXPECT_EQ(StaysOnCard{}.line(), "");
}

TEST(CameraProfiles, MinimalObjectDecodesWithDefaultsAndWritesAllKeys) {
    const auto p = CameraProfile::fromJson(json::parse(R"({"id":"x1","displayName":"X One","extra":5,
                                                            "filenamePrefixes":null})"));
    EXPECT_EQ(p, (CameraProfile{"x1", "X One", {}, {}, {}, {}, {}, false}));
    EXPECT_EQ(json::dumpCompact(p.toJson()),
              R"({"dcimFolderHints":[],"displayName":"X One","exactPrefixMatch":false,"filenamePrefixes":[],)"
              R"("id":"x1","includeExtensions":[],"signatureExtensions":[],"volumeNameHints":[]})");
    const CameraProfile full{"a", "A", {"V"}, {"D"}, {"arw"}, {"P_"}, {"mp4"}, true};
    EXPECT_EQ(CameraProfile::fromJson(full.toJson()), full);
}

TEST(CameraProfiles, StrictDecodingFailures) {
    for (const char* bad : {R"({"id":"x"})", R"({"displayName":"X"})", R"({"id":"x","displayName":"X","volumeNameHints":"SONY"})",
                            R"({"id":"x","displayName":"X","exactPrefixMatch":1})", R"({"id":5,"displayName":"X"})",
                            R"({"id":"x","displayName":"X","dcimFolderHints":["A",2]})", R"(["x"])"})
        EXPECT_THROW(CameraProfile::fromJson(json::parse(bad)), JsonDecodeError) << bad;
    EXPECT_THROW(cameraProfilesFromJson(json::parse(R"([{"id":"a","displayName":"A"},{"id":"b"}])")), JsonDecodeError);
}

TEST(CameraProfiles, BuiltInTable) {
    const auto& b = CameraProfile::builtIn();
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b.front().id, "sony");
    EXPECT_EQ(b.back().id, "pixel");
    EXPECT_EQ(b[6].id, "gopro");
    EXPECT_TRUE(b[6].volumeNameHints.empty() && b[6].dcimFolderHints.empty() && b[6].signatureExtensions.empty());
    EXPECT_EQ(b[6].filenamePrefixes.size(), 5u);
    for (const auto& p : b) EXPECT_TRUE(p.includeExtensions.empty() && !p.exactPrefixMatch) << p.id;
}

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
