/*
 * Checks that animations start off under the test runner, collapsing durations to zero, and pass
 * them through once enabled.
 */
#include "app/design/Animations.h"

#include <gtest/gtest.h>

TEST(Animations, OffInTestsAndDurationsCollapse)
{
    EXPECT_FALSE(vesk::animations::enabled());
    EXPECT_EQ(vesk::animations::duration(200), 0);
    vesk::animations::setEnabled(true);
    EXPECT_EQ(vesk::animations::duration(200), 200);
    vesk::animations::setEnabled(false);
}
