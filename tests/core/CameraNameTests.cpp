/*
 * Tests the camera-name rules: fromTyped cleans what a user typed and gives nullopt when nothing
 * usable is left, fromRead cleans a name read from a file and falls back to "Unknown_Camera", and
 * ofGroup names a group of scanned files. ofGroup asks a reader callback for each file's model in
 * group order, stops at the first answer it takes, cleans that answer the way fromTyped does, and
 * gives up once its stop token is set.
 */
#include "core/records/CameraName.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace vesk {
namespace {

// In fromTyped, outer blanks are trimmed and ASCII blanks inside become underscores, so "  ../../x
// " trims to "../../x" and its slashes turn it into ".._.._x". A lone "." or ".." is refused. The
// NUL case is built with an explicit length so the embedded zero byte stays in the string.
TEST(CameraName, TypedNamesAreTrimmedJoinedAndCleanedOrRefused)
{
    struct Case {
        std::string typed;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"  Fuji X100 ", "Fuji_X100"},
        {"\tMy\u00A0Cam\u2003", "My\u00A0Cam"}, // tabs and other space separators trimmed, kept inside
        {"a/b", "a_b"},
        {std::string("nul\0x", 5), "nul_x"},
        {"line\nbreak", "line_break"},
        {"  ../../x  ", ".._.._x"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" . ", std::nullopt},
        {"..", std::nullopt},
        {"\u00C9cran", "\u00C9cran"},
    };
    for (const auto& c : cases) EXPECT_EQ(cameraName::fromTyped(c.typed), c.name) << c.typed;
}

// fromRead replaces slashes and control bytes the way fromTyped does, but it never refuses a name,
// and the blanks in "Canon EOS R5" are kept.
TEST(CameraName, NamesReadFromFilesFallBackToUnknownCamera)
{
    EXPECT_EQ(cameraName::fromRead("a/b"), "a_b");
    // Each control byte, here 0x01 and DEL, becomes one underscore.
    EXPECT_EQ(cameraName::fromRead(std::string("\x01\x7f", 2)), "__");
    EXPECT_EQ(cameraName::fromRead(""), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead("."), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead(".."), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead("Canon EOS R5"), "Canon EOS R5");
}

// A group's name comes from its first photo or RAW file that names a model; a group without
// photos asks its first file.
TEST(CameraName, AGroupIsNamedAfterItsFirstStillThatNamesAModel)
{
    const std::map<std::string, std::string> models = {{"B.CR3", "Canon EOS R5"}, {"C.JPG", "Canon EOS R6"},
                                                       {"V.MP4", "Canon EOS R6"}};
    std::vector<std::string> asked;
    // The reader logs every file name it is asked about, so each case can check both the order
    // ofGroup asks in and where it stops.
    const auto read = [&](const std::filesystem::path& f) -> std::optional<std::string> {
        asked.push_back(f.filename().string());
        const auto it = models.find(f.filename().string());
        return it == models.end() ? std::nullopt : std::optional(it->second);
    };
    // Each file uses its name as both path and file name, with size 1.
    const auto of = [](const char* name, MediaType type) { return ScannedFile{name, name, 1, type, {}, {}, {}, {}}; };
    const auto a = of("A.JPG", MediaType::photo), b = of("B.CR3", MediaType::rawPhoto), c = of("C.JPG", MediaType::photo);
    const auto v = of("V.MP4", MediaType::video), s = of("S.XMP", MediaType::sidecar);
    struct Case {
        std::vector<ScannedFile> files;
        std::optional<std::string> name;
        std::vector<std::string> asked;
    };
    // {v, s, a, b, c}: the video and the sidecar are skipped while stills exist, A.JPG names no
    // model, B.CR3 does, and C.JPG is never asked. {v, s}: with no stills only the first file is
    // asked. {s, v}: the sidecar answers nothing and the video is not asked.
    const std::vector<Case> cases = {
        {{v, s, a, b, c}, "Canon_EOS_R5", {"A.JPG", "B.CR3"}},
        {{c, b}, "Canon_EOS_R6", {"C.JPG"}},
        {{a}, std::nullopt, {"A.JPG"}},
        {{v, s}, "Canon_EOS_R6", {"V.MP4"}},
        {{s, v}, std::nullopt, {"S.XMP"}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c2 : cases) {
        // All cases share one log, so it is cleared before each case.
        asked.clear();
        EXPECT_EQ(cameraName::ofGroup(c2.files, read), c2.name);
        EXPECT_EQ(asked, c2.asked);
    }
    // The stop is requested before the call, so the result is nullopt even though B.CR3 names a
    // model.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(cameraName::ofGroup({a, b}, read, stop.get_token()), std::nullopt);
}

} // namespace
} // namespace vesk
