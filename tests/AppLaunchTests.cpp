#include "XDisplayFixtures.h"

#include <gtest/gtest.h>

namespace
{
const juce::String appPath { KELPO_APP_PATH };
const juce::String title { "Vesk Kelpo Bank Maker" };

std::optional<XDisplayFixtures::TopLevelWindow> waitForWindow (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        if (auto window = XDisplayFixtures::findTopLevelWindow (title))
            return window;

        if (juce::Time::getMillisecondCounter() > end)
            return std::nullopt;

        juce::Thread::sleep (50);
    }
}

// The window can be mapped before the program has given it its size (slow starts, under sanitizers).
XDisplayFixtures::TopLevelWindow waitForSize (XDisplayFixtures::TopLevelWindow window, int width, int height, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while ((window.width != width || window.height != height) && juce::Time::getMillisecondCounter() <= end)
    {
        juce::Thread::sleep (50);

        if (auto again = XDisplayFixtures::findTopLevelWindow (title))
            window = *again;
    }

    return window;
}
} // namespace

TEST (AppLaunchOnScreen, ShowsItsWindowAndQuitsWithSuccessOnACloseRequest)
{
    // The framework only honours WM_DELETE_WINDOW when the atoms exist before it starts.
    ASSERT_TRUE (XDisplayFixtures::createWindowManagerAtoms()) << "no display";
    ASSERT_FALSE (XDisplayFixtures::findTopLevelWindow (title).has_value()) << "a copy is already running";

    // The shell reports how the program ended: ChildProcess would call a crash a clean exit.
    // timeout makes sure that a program which ignores the request does not outlive the test.
    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "sh", "-c", "timeout -s KILL 30 \"$0\" >/dev/null 2>&1; echo \"exit status $?\"", appPath },
                              juce::ChildProcess::wantStdOut));

    const auto window = waitForWindow (10000);

    if (! window.has_value())
    {
        shell.kill();
        FAIL() << "no window titled " << title;
    }

    const auto shown = waitForSize (*window, 532, 719, 5000);
    EXPECT_EQ (shown.width, 532);
    EXPECT_EQ (shown.height, 719);

    EXPECT_TRUE (XDisplayFixtures::sendCloseRequest (shown.id));

    if (! shell.waitForProcessToFinish (5000))
    {
        shell.kill();
        FAIL() << "still running 5 s after the close request";
    }

    EXPECT_EQ (shell.readAllProcessOutput().trim(), "exit status 0");
    EXPECT_FALSE (XDisplayFixtures::findTopLevelWindow (title).has_value());
}

TEST (AppLaunch, ReportsAMissingDisplayInOneLineAndFails)
{
    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { "env", "-u", "DISPLAY", appPath },
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    const auto output = app.readAllProcessOutput();
    ASSERT_TRUE (app.waitForProcessToFinish (5000));

    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    EXPECT_EQ (lines.size(), 1) << output;
    EXPECT_TRUE (lines[0].contains ("cannot open a display")) << output;
    EXPECT_NE (app.getExitCode(), 0u);
}
