#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** What a command-line program's main does around its command: the arguments as UTF-8 (on Windows, from the
    wide command line), SIGINT and SIGTERM passed to the running command (a second one ends the program at
    once), the results on stdout and messages on stderr, progress only when stderr is a terminal. */
class CommandLineMain
{
public:
    /** Asks the running command to stop; called from a signal handler. */
    using Stop = void (*) (int signalNumber) noexcept;

    /** Runs the command and gives its exit status. */
    using Run = int (*) (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err,
                         bool showProgress);

    static int run (int argc, char* argv[], Stop, Run);
};
} // namespace Vesk
