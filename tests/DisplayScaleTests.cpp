#include "XDisplayFixtures.h"

#include "UiTestFixtures.h"

#include "app/DisplayScale.h"
#include "app/FittedContent.h"
#include "app/WindowFit.h"
#include "editor/KelpoAppWindow.h"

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
    // On a screen with room for the doubled window and its title bar: a smaller one would have it fitted.
    const juce::String title { "Vesk Kelpo Bank Maker" };
    const XDisplayFixtures::OwnXServer screen { 2560, 1600 };
    ASSERT_TRUE (screen.getName().isNotEmpty()) << "no X server of its own (Xvfb)";

    juce::ChildProcess app;
    ASSERT_TRUE (app.start ({ "env", "DISPLAY=" + screen.getName(), "GDK_SCALE=2",
                              "ALSA_CONFIG_PATH=" KELPO_TEST_SOURCE_DIR "/no-audio-devices.conf", KELPO_APP_PATH }));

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
        window = XDisplayFixtures::findTopLevelWindow (title, screen.getName());

        if (window.has_value() && window->width == 2 * 532 && window->height == 2 * 719)
            break;

        juce::Thread::sleep (50);
    }

    ASSERT_TRUE (window.has_value()) << "no window titled " << title;
    EXPECT_EQ (window->width, 2 * 532);
    EXPECT_EQ (window->height, 2 * 719);
}

namespace
{
// The screens that can't show the window whole, in logical pixels, and one that can.
const struct
{
    const char* screen;
    juce::Rectangle<int> workArea;
} screens[] = {
    { "1366x768 with a 48 px taskbar", { 0, 0, 1366, 720 } },
    { "1920x1080 at 150 %, less a 40 px taskbar", { 0, 0, 1280, 680 } },
    { "1920x1080 at GDK_SCALE=2", { 0, 0, 960, 540 } },
    { "1920x1080 with a taskbar at the top", { 0, 32, 1920, 1048 } },
};

const juce::Rectangle<int> editorSize { 532, 719 };
const juce::BorderSize<int> titleBar { 37, 0, 0, 0 };

juce::Rectangle<int> framedWindow (double scale)
{
    return { juce::roundToInt (editorSize.getWidth() * scale) + titleBar.getLeftAndRight(),
             juce::roundToInt (editorSize.getHeight() * scale) + titleBar.getTopAndBottom() };
}
} // namespace

TEST (WindowFit, TheWindowAndItsTitleBarFitTheWorkAreaAsLargeAsTheyCan)
{
    for (const auto& s : screens)
    {
        const auto scale = WindowFit::scaleToFit (editorSize, titleBar, s.workArea);
        const auto window = framedWindow (scale);

        EXPECT_LE (scale, 1.0) << s.screen;
        EXPECT_LE (window.getWidth(), s.workArea.getWidth()) << s.screen;
        EXPECT_LE (window.getHeight(), s.workArea.getHeight()) << s.screen;

        // No smaller than it must be: one side fills the work area, or it is shown at its own size.
        if (scale < 1.0)
        {
            EXPECT_TRUE (window.getHeight() >= s.workArea.getHeight() - 1
                         || window.getWidth() >= s.workArea.getWidth() - 1)
                << s.screen << ": " << window.toString() << " at " << scale;
        }
    }

    EXPECT_EQ (WindowFit::scaleToFit (editorSize, titleBar, { 0, 0, 1920, 1048 }), 1.0);
}

TEST (FittedWindow, EveryControlIsInsideTheWindowNoneOverlapsAndEachTakesItsOwnClicks)
{
    UiTestFixtures::TempFolder temp;
    FittedContent content { std::make_unique<Vesk::KelpoAppWindow> (temp.getFile ("settings")) };
    auto& editor = content.getContent();
    content.setVisible (true);
    ASSERT_EQ (content.getNaturalBounds(), editorSize);

    std::vector<juce::Rectangle<int>> sizes;

    for (const auto& s : screens)
        sizes.push_back (
            titleBar.subtractedFrom (framedWindow (WindowFit::scaleToFit (editorSize, titleBar, s.workArea))));

    // A window manager may squeeze the window to any shape.
    sizes.push_back ({ 300, 700 });
    sizes.push_back ({ 532, 300 });

    for (const auto& size : sizes)
    {
        content.setSize (size.getWidth(), size.getHeight());
        const auto context = "in a window of " + size.toString().toStdString();

        EXPECT_EQ (editor.getBounds(), editorSize) << context << ": the layout itself stays";
        EXPECT_TRUE (content.getLocalBounds().contains (editor.getBoundsInParent())) << context;

        // Where each control is drawn in the window; neighbours that touch at the editor's size touch when scaled.
        std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> controls;

        for (auto* control : editor.getChildren())
            if (control->isVisible() && ! control->getBounds().isEmpty())
                controls.emplace_back (
                    control, content.getLocalArea (control, control->getLocalBounds().toFloat()).reduced (0.01f));

        ASSERT_GE (controls.size(), 11u) << "eight slots, two fields, the status line and Export";

        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto& [control, area] = controls[i];
            const auto name = control->getComponentID();
            EXPECT_TRUE (content.getLocalBounds().toFloat().contains (area)) << context << ": " << name;

            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (area.intersects (controls[j].second))
                    << context << ": " << name << " over " << controls[j].first->getComponentID();

            // What a click at its middle reaches is the control or a part of it.
            auto* hit = content.getComponentAt (area.getCentre().roundToInt());
            EXPECT_TRUE (hit == control || control->isParentOf (hit)) << context << ": " << name;
        }
    }
}

TEST (WindowFitOnScreen, TheProgramsWindowFitsTheWorkAreaOfSmallScreens)
{
    const struct
    {
        const char* screen;
        int width, height;
        juce::Rectangle<int> workArea;
        const char* gdkScale;
    } cases[] = {
        { "1366x768 with a taskbar", 1366, 768, { 0, 0, 1366, 720 }, "1" },
        { "1280x720 less a taskbar (1920x1080 at 150 %)", 1280, 720, { 0, 0, 1280, 680 }, "1" },
        { "1920x1080 at GDK_SCALE=2", 1920, 1080, { 0, 0, 1920, 1080 }, "2" },
    };

    const juce::String title { "Vesk Kelpo Bank Maker" };

    for (const auto& c : cases)
    {
        XDisplayFixtures::OwnXServer screen { c.width, c.height };
        ASSERT_TRUE (screen.getName().isNotEmpty()) << "no X server of its own (Xvfb)";
        ASSERT_TRUE (
            screen.setWorkArea (c.workArea.getX(), c.workArea.getY(), c.workArea.getWidth(), c.workArea.getHeight()));

        juce::ChildProcess app;
        ASSERT_TRUE (
            app.start ({ "env", "DISPLAY=" + screen.getName(), juce::String ("GDK_SCALE=") + c.gdkScale,
                         "ALSA_CONFIG_PATH=" KELPO_TEST_SOURCE_DIR "/no-audio-devices.conf", KELPO_APP_PATH }));
        const juce::ScopeGuard stopped { [&app]
                                         {
                                             app.kill();
                                             app.waitForProcessToFinish (5000);
                                         } };

        // The window can be mapped before it is given its size, and at the editor's size before it is fitted:
        // fitted, it is the whole editor, smaller, in its own proportions, inside the work area with room above
        // it for a title bar.
        const auto fitted = [&c] (const XDisplayFixtures::TopLevelWindow& w)
        {
            return std::abs ((double) w.width / w.height - 532.0 / 719.0) < 0.01
                && c.workArea.contains (juce::Rectangle<int> { w.x, w.y, w.width, w.height })
                && c.workArea.getBottom() - w.height >= 30;
        };

        std::optional<XDisplayFixtures::TopLevelWindow> window;
        const auto end = juce::Time::getMillisecondCounter() + 15000;

        while (juce::Time::getMillisecondCounter() < end)
        {
            window = XDisplayFixtures::findTopLevelWindow (title, screen.getName());

            if (window.has_value() && fitted (*window))
                break;

            juce::Thread::sleep (50);
        }

        ASSERT_TRUE (window.has_value()) << c.screen << ": no window titled " << title;
        EXPECT_TRUE (fitted (*window)) << c.screen << ": " << window->width << "x" << window->height << " at "
                                       << window->x << "," << window->y;
        EXPECT_GE (window->height, c.workArea.getHeight() * 8 / 10) << c.screen;
    }
}
