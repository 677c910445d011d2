#include "XDisplayFixtures.h"

#include "app/NewProjectApplication.h"

#include <gtest/gtest.h>

namespace
{
const juce::String appPath { KELPO_APP_PATH };
const juce::String title { "Vesk Kelpo Bank Maker" };

// The program as the tests start it: with an audio system that has no devices, whatever the machine has.
juce::StringArray withoutAudioDevices (const juce::StringArray& command)
{
    juce::StringArray withEnvironment { "env", "ALSA_CONFIG_PATH=" KELPO_TEST_SOURCE_DIR "/no-audio-devices.conf" };
    withEnvironment.addArray (command);
    return withEnvironment;
}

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

struct Outcome
{
    juce::uint32 status = 0;
    juce::String out, err;
};

// Runs the program with no display to open, its two streams apart. The shell passes a crash on as a status
// above 128, where ChildProcess would report 0.
std::optional<Outcome> runWithoutDisplay (const juce::StringArray& args)
{
    const juce::TemporaryFile errors;
    juce::StringArray command { "env",     "-u",
                                "DISPLAY", "sh",
                                "-c",      "errors=$1; shift; \"$0\" \"$@\" 2>\"$errors\"; exit $?",
                                appPath,   errors.getFile().getFullPathName() };
    command.addArray (args);

    juce::ChildProcess app;

    if (! app.start (withoutAudioDevices (command), juce::ChildProcess::wantStdOut))
        return std::nullopt;

    if (! app.waitForProcessToFinish (10000))
    {
        app.kill();
        return std::nullopt;
    }

    return Outcome { app.getExitCode(), app.readAllProcessOutput(), errors.getFile().loadFileAsString() };
}

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

// The window can be mapped before the program has given it its size (slow starts, under sanitizers).
XDisplayFixtures::TopLevelWindow waitForSize (XDisplayFixtures::TopLevelWindow window, int width, int height,
                                              int timeoutMs)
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
    ASSERT_TRUE (
        shell.start (withoutAudioDevices (
                         { "sh", "-c", "timeout -s KILL 30 \"$0\" >/dev/null 2>&1; echo \"exit status $?\"", appPath }),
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

    // What the screen shows, against the layout and the palette: points well inside strokes and fills.
    struct Point
    {
        const char* what;
        int x, y;
        juce::uint32 colour;
    };

    const Point points[] = {
        { "editor background", 4, 4, 0xffffffff },
        { "slot 1 border, left edge", 10, 85, 0xffcfd7df },
        { "slot 2 border, left edge", 272, 85, 0xffcfd7df },
        { "slot 8 border, bottom edge", 400, 8 + 3 * 162 + 151, 0xffcfd7df },
        { "slot 1 play button face", 184, 137, 0xfff5f8f9 },
        { "slot 1 disabled play icon", 190, 137, 0xffcfd7df },
        { "slot 1 browse icon", 237, 132, 0xff1f2328 },
        { "slot 1 name field frame", 8 + 7 + 1, 8 + 112 + 17, 0xffcfd7df },
        { "bank number field frame", 10, 693, 0xffcfd7df },
        { "bank name field frame", 175, 693, 0xffcfd7df },
        { "export button outline", 366, 693, 0xffcfd7df },
        { "export button face", 384, 684, 0xfff5f8f9 },
        { "empty status line", 440, 666, 0xffffffff },
    };

    std::optional<XDisplayFixtures::WindowPixels> screen;

    // The first frame may still be on its way.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        screen = XDisplayFixtures::grabWindow (shown.id);

        if (screen.has_value() && screen->width == 532 && screen->at (384, 684) == 0xfff5f8f9)
            break;

        juce::Thread::sleep (100);
    }

    ASSERT_TRUE (screen.has_value());

    for (const auto& p : points)
        EXPECT_EQ (juce::String::toHexString ((juce::int64) screen->at (p.x, p.y)),
                   juce::String::toHexString ((juce::int64) p.colour))
            << p.what;

    // "Empty" in the accent colour, in every slot's waveform strip.
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto left = (slot % 2 == 0 ? 8 : 270) + 7;
        const auto top = 8 + 162 * (slot / 2) + 27;
        auto accentPixels = 0;

        for (int y = top; y < top + 60; ++y)
            for (int x = left; x < left + 242; ++x)
                accentPixels += screen->at (x, y) == 0xff00adef ? 1 : 0;

        EXPECT_GT (accentPixels, 20) << "slot " << slot + 1;
    }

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
    ASSERT_TRUE (app.start (withoutAudioDevices ({ "env", "-u", "DISPLAY", appPath }),
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    const auto output = app.readAllProcessOutput();
    ASSERT_TRUE (app.waitForProcessToFinish (5000));

    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    EXPECT_EQ (lines.size(), 1) << output;
    EXPECT_TRUE (lines[0].contains ("cannot open a display")) << output;
    EXPECT_NE (app.getExitCode(), 0u);
}

TEST (AppLaunch, AnswersHelpAndVersionOnStandardOutputWithoutADisplay)
{
    const juce::String usage { "Usage: vesk-kelpo-bank-maker [FILE...|BANK-FOLDER|SAVED-BANK.kelpo]" };
    const auto version = title + " " KELPO_PROJECT_VERSION;

    const struct
    {
        juce::StringArray args;
        juce::uint32 status;
        juce::String out, err; // the first line of each, or empty for a stream that stays empty
        const char* helpMentions;
    } cases[] = {
        { { "--help" }, 0, usage, "", "kelpo-export --help" },
        { { "-h" }, 0, usage, "", "a bank folder" },
        { { "kick.wav", "--help" }, 0, usage, "", "a bank saved by \"Save bank\"" },
        { { "--version" }, 0, version, "", nullptr },
        { { "-V" }, 0, version, "", nullptr },
        { { "--loud" }, 2, "", "vesk-kelpo-bank-maker: unknown option --loud", nullptr },
        { { "--help", "--loud=yes" }, 2, "", "vesk-kelpo-bank-maker: unknown option --loud", nullptr },
        // After "--" everything is a file, so the program goes on to need a display.
        { { "--", "--help" }, 1, "", title + ": cannot open a display (is DISPLAY set?)", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto outcome = runWithoutDisplay (c.args);
        ASSERT_TRUE (outcome.has_value()) << "did not start, or did not end within 10 s";

        EXPECT_EQ (outcome->status, c.status);
        EXPECT_EQ (firstLine (outcome->out), c.out) << outcome->out;
        EXPECT_EQ (firstLine (outcome->err), c.err) << outcome->err;
        EXPECT_EQ (outcome->out.isEmpty(), c.out.isEmpty());
        EXPECT_EQ (outcome->err.isEmpty(), c.err.isEmpty());

        if (c.helpMentions != nullptr)
        {
            EXPECT_TRUE (outcome->out.contains (c.helpMentions)) << outcome->out;
        }
    }
}

TEST (AppLaunch, WhatTheWindowOpensIsEveryArgumentButTheOptions)
{
    const struct
    {
        juce::StringArray args;
        juce::StringArray paths;
    } cases[] = {
        { { "kick.wav", "Bank 12" }, { "kick.wav", "Bank 12" } },
        { { "--", "-kick.wav", "--", "--help" }, { "-kick.wav", "--", "--help" } },
        { { "-" }, { "-" } },
        { { "--help", "kick.wav", "-V" }, { "kick.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (NewProjectApplication::parseCommandLine (c.args).paths, c.paths);
    }
}
