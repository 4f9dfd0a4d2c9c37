/*
 * Tests how LaunchEnvironment parses the preview and theme values, and which section the app opens
 * on for each preview screen.
 */
#include "ShellTestSupport.h"

#include "app/shell/VeskApp.h"

#include <gtest/gtest.h>

namespace VESK_UNITY_ID {
using namespace vesk;

// Only an exact, case-sensitive screen name selects a preview. A capitalised value, a padded
// value, an empty value and an unset variable each take the instance lock.
TEST(VeskApp, EnvironmentValuesAreWholeAndCaseSensitive)
{
    struct Case {
        const char* preview;
        bool present;
        std::optional<PreviewScreen> screen;
        bool locks; // a value that names no preview screen is an ordinary launch on the user's stores
    } cases[] = {
        {"onboarding2", true, PreviewScreen::onboarding2, false}, {"Calendar", true, std::nullopt, true},
        {"calendar ", true, std::nullopt, true}, {"", true, std::nullopt, true}, {nullptr, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The theme argument is parsed independently of the preview value.
        const auto env = LaunchEnvironment::from(c.preview, "dusk");
        EXPECT_EQ(env.previewPresent, c.present);
        EXPECT_EQ(env.previewScreen, c.screen);
        EXPECT_EQ(env.takesInstanceLock(), c.locks) << (c.preview ? c.preview : "(unset)");
        EXPECT_EQ(env.previewTheme, ColorScheme::dark); // the two act independently
    }
    // Theme names are case-sensitive as well: "Dusk" is rejected, while "shore" selects light.
    EXPECT_EQ(LaunchEnvironment::from("home", "Dusk").previewTheme, std::nullopt);
    EXPECT_EQ(LaunchEnvironment::from(nullptr, "shore").previewTheme, ColorScheme::light);
}

TEST(VeskApp, PreviewSeedingOpensTheScreensSection)
{
    test::FakeServices services;
    auto state = services.makeModel();
    struct Case {
        PreviewScreen screen;
        AppSection section;
    } cases[] = {{PreviewScreen::safe, AppSection::importMedia}, {PreviewScreen::backup, AppSection::mirror},
                 {PreviewScreen::onboarding3, AppSection::home}, {PreviewScreen::consent, AppSection::home},
                 {PreviewScreen::diagnostics, AppSection::helpFeedback}, {PreviewScreen::organize, AppSection::organize}};
    for (const Case& c : cases) {
        // Seeding a preview screen both records it on the model and switches to the section in the
        // table. The onboarding and consent screens open Home.
        seedPreviewScreen(*state, c.screen);
        EXPECT_EQ(state->previewScreen, c.screen);
        EXPECT_EQ(state->section(), c.section);
    }
}
} // namespace VESK_UNITY_ID
