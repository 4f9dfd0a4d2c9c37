#include "core/records/CameraName.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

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

TEST(CameraName, NamesReadFromFilesFallBackToUnknownCamera)
{
    EXPECT_EQ(cameraName::fromRead("a/b"), "a_b");
    EXPECT_EQ(cameraName::fromRead(std::string("\x01\x7f", 2)), "__");
    EXPECT_EQ(cameraName::fromRead(""), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead("."), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead(".."), "Unknown_Camera");
    EXPECT_EQ(cameraName::fromRead("Canon EOS R5"), "Canon EOS R5");
}

} // namespace
} // namespace vesk
