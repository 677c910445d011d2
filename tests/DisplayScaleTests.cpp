#include "XDisplayFixtures.h"

#include "app/DisplayScale.h"

#include <gtest/gtest.h>

TEST (DisplayScale, TakesAWholeFactorFromOneToFourAndNothingElse)
{
    const struct
    {
        const char* value;
        std::optional<int> scale;
    } cases[] = {
        { "2", 2 },
        { "1", 1 },
        { "4", 4 },
        { " 3\n", 3 },
        { "02", 2 },
        { "", std::nullopt },
        { "0", std::nullopt },
        { "5", std::nullopt },
        { "200", std::nullopt },
        { "-2", std::nullopt },
        { "+2", std::nullopt },
        { "1.5", std::nullopt },
        { "2x", std::nullopt },
        { "two", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DisplayScale::parse (c.value), c.scale) << "GDK_SCALE=\"" << c.value << "\"";
}

TEST (DisplayScaleOnScreen, GdkScaleTwoDoublesTheWindowOnABareXServer)
{
    // An X server with no desktop settings, as the tests run on: the framework finds a scale of 1 by itself.
    const juce::String title { "Vesk Kelpo Bank Maker" };
    ASSERT_TRUE (XDisplayFixtures::createWindowManagerAtoms()) << "no display";
    ASSERT_FALSE (XDisplayFixtures::findTopLevelWindow (title).has_value()) << "a copy is already running";

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (
        { "env", "GDK_SCALE=2", "ALSA_CONFIG_PATH=" KELPO_TEST_SOURCE_DIR "/no-audio-devices.conf", KELPO_APP_PATH }));

    // env runs the program in its own place: killing the child kills the program. (Closing it is tested elsewhere.)
    const juce::ScopeGuard stopped { [&app]
                                     {
                                         app.kill();
                                         app.waitForProcessToFinish (5000);
                                     } };

    // The window can be mapped before it is given its size.
    std::optional<XDisplayFixtures::TopLevelWindow> window;
    const auto end = juce::Time::getMillisecondCounter() + 15000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        window = XDisplayFixtures::findTopLevelWindow (title);

        if (window.has_value() && window->width == 2 * 532 && window->height == 2 * 719)
            break;

        juce::Thread::sleep (50);
    }

    ASSERT_TRUE (window.has_value()) << "no window titled " << title;
    EXPECT_EQ (window->width, 2 * 532);
    EXPECT_EQ (window->height, 2 * 719);
}
