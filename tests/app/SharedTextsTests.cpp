// A failed save of the configuration on the error line of a screen that saves it: alone, or under
// the screen's own error; a long job's speed and time-left line.
#include "app/screens/shared/SharedTexts.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace VESK_UNITY_ID {
namespace {

TEST(SharedTexts, SaveErrorAloneOrUnderTheScreensOwn)
{
    const ConfigSaveError full{"No space left on device"};
    EXPECT_EQ(SharedTexts::saveError(full), "Could not save config: No space left on device");

    const LibraryOverlap same{LibraryOverlap::Kind::same, "Photos"};
    struct Case {
        std::optional<QString> own;
        std::optional<LibraryOverlap> refusal;
        std::optional<ConfigSaveError> save;
        std::optional<QString> line;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QString("Choose an available source library."), std::nullopt, std::nullopt, QString("Choose an available source library.")},
        {std::nullopt, std::nullopt, full, QString("Could not save config: No space left on device")},
        {QString("Choose an available source library."), std::nullopt, full,
         QString("Choose an available source library.\nCould not save config: No space left on device")},
        {std::nullopt, same, std::nullopt, QString("This folder is already the library “Photos” — it is not added again")},
        {std::nullopt, LibraryOverlap{LibraryOverlap::Kind::inside, "Photos"}, full,
         QString("This folder lies inside the library “Photos” — it is not added\nCould not save config: No space left on device")},
        {QString("Choose an available source library."), LibraryOverlap{LibraryOverlap::Kind::holds, "Photos"}, std::nullopt,
         QString("Choose an available source library.\nThis folder holds the library “Photos” — it is not added")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharedTexts::withSaveError(c.own, c.refusal, c.save), c.line) << c.line.value_or("none").toStdString();
}

// The import screen, the back-up screen and the tray show a job's speed and time left on one line.
TEST(SharedTexts, SpeedAndTimeLeftLine)
{
    struct Case {
        std::string speed;
        std::string timeLeft;
        std::optional<QString> line;
    };
    const std::vector<Case> cases = {
        {"", "", std::nullopt},
        {"2 MB/s", "", QString("2 MB/s")},
        {"", "about 4s left", QString("about 4s left")},
        {"2 MB/s", "about 4s left", QString("2 MB/s \u00B7 about 4s left")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharedTexts::speedAndTimeLeft(c.speed, c.timeLeft), c.line) << c.speed << " | " << c.timeLeft;
}

} // namespace
} // namespace VESK_UNITY_ID
} // namespace vesk::test
