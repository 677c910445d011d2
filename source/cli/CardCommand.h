#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** The command-line card tool: lists and checks a card of banks, fixes what is safe to fix, and moves,
    copies, removes, backs up and restores whole banks, each through the same engine as the window's. */
class CardCommand
{
public:
    enum ExitCode
    {
        success = 0,
        failure = 1, // a check found something, or an operation was refused or failed
        usageError = 2
    };

    /** Runs one subcommand and returns the exit status: results go to out, messages for people to err. */
    static int run (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err, bool showProgress);

    /** Asks the running subcommand to stop, from a signal handler (async-signal-safe): an operation that has
        not begun to change the card leaves it as it was, and run() returns 128 + the signal's number. A stop
        that comes before run() begins stops it too. */
    static void requestStop (int signalNumber) noexcept;

    /** The help of the program, or of one subcommand. */
    static juce::String usage (const juce::String& subcommand = {});

    static inline const juce::String programName { "kelpo-card" };
    static inline const juce::String version { KELPO_VERSION };
};
} // namespace Vesk
