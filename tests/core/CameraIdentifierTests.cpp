// Camera identification of cards and files, and the name patterns of unknown cameras.
#include "core/media/CameraIdentifier.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vesk;

namespace {

CameraProfile custom(std::string id) {
    CameraProfile p;
    p.id = id;
    p.displayName = id;
    return p;
}

std::string matchText(const std::optional<CameraMatch>& m) {
    return m ? m->profile.id + ":" + std::to_string(m->score) : "none";
}

} // namespace

TEST(CameraPattern, LeadingLettersAndUnderscoresUpperCased) {
    const std::pair<const char*, const char*> cases[] = {
        {"DSC01234.ARW", "DSC"}, {"IMG_1234.JPG", "IMG_"}, {"gopr0042.mp4", "GOPR"}, {"_DSC1234.NEF", "_DSC"},
        {"0001.jpg", ""},        {"IMG_1234.JPG.xmp", "IMG_"}, {"straße1.jpg", "STRASSE"}, {"PXL_2024-06.jpg", "PXL_"},
    };
    for (const auto& [name, prefix] : cases) EXPECT_EQ(CameraPattern::of(std::filesystem::path("/card") / name).prefix, prefix) << name;
    EXPECT_EQ(CameraPattern::of("a/dsc1.jpg"), CameraPattern::of("b/DSC9.ARW"));
    std::unordered_set<CameraPattern> set{CameraPattern::of("x/IMG_1.JPG"), CameraPattern::of("y/img_2.jpg")};
    EXPECT_EQ(set.size(), 1u);
}

TEST(CameraIdentifier, FilesAgainstTheBuiltInProfiles) {
    const CameraIdentifier identifier(CameraProfile::builtIn());
    const std::pair<const char*, const char*> cases[] = {
        {"DSC01234.ARW", "sony"},      // prefix 3 + extension 2
        {"DSCF1234.RAF", "fujifilm"},  // Sony's DSC is followed by a letter here: no points for Sony
        {"DSCF1234.ARW", "fujifilm"},  // prefix 3 beats Sony's extension 2
        {"DSC.JPG", "none"},           // the prefix alone is no match
        {"DSC_0001.NEF", "nikon"},
        {"img_0001.jpg", "canon"},
        {"IMG_0001.CR3", "canon"},
        {"C0001.MP4", "sony"},
        {"GX010042.MP4", "gopro"},
        {"PXL_20240601_101500.jpg", "pixel"},
        {"R0001234.DNG", "ricoh"},
        {"DJI_0001.LRF", "dji"},
        {"holiday.jpg", "none"},
        {"whatever.arw", "sony"},      // the extension alone
        {"DSC\u0661\u0662.jpg", "sony"}, // any number character, not only 0-9
        {"IMG_0001.CR2", "canon"},     // cr2 is a signature extension even though it is no media
    };
    for (const auto& [name, id] : cases) {
        const auto profile = identifier.identifyFile(std::filesystem::path("/card/DCIM/100TEST") / name);
        EXPECT_EQ(profile ? profile->id : "none", id) << name;
    }
}

TEST(CameraIdentifier, FilePrefixAndExtensionRulesOfUserProfiles) {
    auto exactUpper = custom("exact-upper");
    exactUpper.filenamePrefixes = {"IMG_"};
    exactUpper.exactPrefixMatch = true;
    auto exactLower = custom("exact-lower");
    exactLower.filenamePrefixes = {"img_"};
    exactLower.exactPrefixMatch = true;
    auto looseLower = custom("loose-lower");
    looseLower.filenamePrefixes = {"", "img_"};
    auto exactEmpty = custom("exact-empty");
    exactEmpty.filenamePrefixes = {""};
    exactEmpty.exactPrefixMatch = true;
    auto upperExtension = custom("upper-ext");
    upperExtension.signatureExtensions = {"ARW"};

    struct Case { std::vector<CameraProfile> profiles; const char* file; const char* expected; };
    const Case cases[] = {
        {{exactUpper}, "img_0001.jpg", "exact-upper"},
        {{exactLower}, "img_0001.jpg", "none"},   // exact entries are not upper-cased
        {{looseLower}, "img_0001.jpg", "loose-lower"},
        {{exactUpper}, "IMG_.jpg", "exact-upper"},  // exact: the whole pattern, no digit needed
        {{exactUpper}, "IMG_X1.jpg", "none"},       // pattern IMG_X
        {{exactUpper}, "IMGA_1.jpg", "none"},
        {{exactEmpty}, "0001.jpg", "exact-empty"},
        {{exactEmpty}, "A001.jpg", "none"},
        {{upperExtension}, "DSC01234.ARW", "none"}, // stored extensions are compared as written
        {{exactUpper, looseLower}, "IMG_0001.jpg", "exact-upper"}, // equal scores: the earlier
        {{}, "IMG_0001.jpg", "none"},
    };
    for (const auto& c : cases) {
        const auto profile = CameraIdentifier(c.profiles).identifyFile(std::filesystem::path("/x") / c.file);
        EXPECT_EQ(profile ? profile->id : "none", c.expected) << c.file;
    }
}

TEST(CameraIdentifier, CardsAgainstTheBuiltInProfiles) {
    test::TempDir dir;
    const auto& root = dir.path();
    test::writeFile(root / "EOS_DIGITAL/DCIM/100_0601/IMG_0001.JPG", "");           // name only
    test::writeFile(root / "NIKON D850/DCIM/100NIKON/DSC_0001.JPG", "");             // name + folder
    test::writeFile(root / "SONY/DCIM/100MSDCF/DSC00001.ARW", "");                   // all three
    test::writeFile(root / "Untitled/DCIM/101_FUJI/DSCF0001.RAF", "");               // folder + extension
    test::writeFile(root / "SONY_NO_DCIM/PRIVATE/M4ROOT/CLIP/C0001.MP4", "");
    test::writeFile(root / "SONY_FILE_DCIM/DCIM", "a file, not a folder");
    test::writeFile(root / "Blank/DCIM/100TEST/.hidden.raf", "");                    // hidden: not sampled
    test::writeFile(root / "Blank/DCIM/100TEST/0001.txt", "");

    const CameraIdentifier identifier(CameraProfile::builtIn());
    const std::pair<const char*, const char*> cases[] = {
        {"EOS_DIGITAL", "canon:2"}, {"NIKON D850", "nikon:5"}, {"SONY", "sony:7"}, {"Untitled", "fujifilm:5"},
        {"SONY_NO_DCIM", "none"},   {"SONY_FILE_DCIM", "none"}, {"Blank", "none"},
    };
    for (const auto& [volume, expected] : cases) EXPECT_EQ(matchText(identifier.identify(root / volume)), expected) << volume;
    EXPECT_EQ(matchText(identifier.identify(root / "SONY/")), "sony:7"); // a trailing separator
    // A label the caller knows stands for the volume name: the mount point's name is not used.
    EXPECT_EQ(matchText(identifier.identify(root / "NIKON D850", "Untitled")), "nikon:3");
    EXPECT_EQ(matchText(identifier.identify(root / "Untitled", "FUJIFILM")), "fujifilm:7");
    EXPECT_EQ(matchText(CameraIdentifier({}).identify(root / "SONY")), "none");
}

TEST(CameraIdentifier, CardHintRulesOfUserProfiles) {
    test::TempDir dir;
    // The volume name is decomposed (E + combining acute); the hint below is composed.
    const auto volume = dir.path() / "CAME\u0301RA 1";
    test::writeFile(volume / "DCIM/100ACME/A0001.ARW", "");
    test::writeFile(volume / "DCIM/.hidden/x.jpg", "");
    test::writeFile(volume / "DCIM/readme.txt", "");

    auto byName = custom("by-name");
    byName.volumeNameHints = {"", "caméra"};
    auto emptyHints = custom("empty-hints");
    emptyHints.volumeNameHints = {""};
    emptyHints.dcimFolderHints = {""};
    auto upperExtension = custom("upper-ext");
    upperExtension.signatureExtensions = {"ARW"}; // lower-cased for the card test
    auto folderAndName = custom("folder-and-name");
    folderAndName.volumeNameHints = {"RA 1"};
    folderAndName.dcimFolderHints = {"acme", "100"}; // counted once

    EXPECT_EQ(matchText(CameraIdentifier({byName}).identify(volume)), "by-name:2");
    EXPECT_EQ(matchText(CameraIdentifier({emptyHints}).identify(volume)), "none");
    EXPECT_EQ(matchText(CameraIdentifier({upperExtension}).identify(volume)), "upper-ext:2");
    EXPECT_EQ(matchText(CameraIdentifier({byName, upperExtension, folderAndName}).identify(volume)), "folder-and-name:5");
    EXPECT_EQ(matchText(CameraIdentifier({upperExtension, byName}).identify(volume)), "upper-ext:2"); // tie: the earlier
    EXPECT_EQ(CameraIdentifier::dcimSubfolderNames(volume), std::vector<std::string>{"100ACME"});
}

TEST(CameraIdentifier, ExtensionSampleStopsAfterTwoHundredEntries) {
    test::TempDir dir;
    const auto volume = dir.path() / "CARD";
    for (int i = 0; i < 200; ++i) test::writeFile(volume / "DCIM/100TEST" / ("A" + std::to_string(1000 + i) + ".JPG"), "");
    test::writeFile(volume / "DCIM/100TEST/B0001.RAF", ""); // the 201st entry with an extension
    test::writeFile(volume / "DCIM/100TEST/NOEXT", "");     // not counted

    EXPECT_EQ(CameraIdentifier::sampleExtensions(volume, 200), (std::set<std::string>{"jpg"}));
    EXPECT_EQ(CameraIdentifier::sampleExtensions(volume, 201), (std::set<std::string>{"jpg", "raf"}));
    EXPECT_EQ(matchText(CameraIdentifier(CameraProfile::builtIn()).identify(volume)), "none");
    // Without DCIM the sample comes from the volume root.
    test::writeFile(dir.path() / "LOOSE/clip.MP4", "");
    EXPECT_EQ(CameraIdentifier::sampleExtensions(dir.path() / "LOOSE", 200), (std::set<std::string>{"mp4"}));
}
