#include "cli/CommandLineMain.h"

#include "cli/StdioOutputStream.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace Vesk
{
namespace
{
    // Read by the signal handler: a lock-free atomic is all it may touch.
    std::atomic<CommandLineMain::Stop> stopCommand { nullptr };
    static_assert (std::atomic<CommandLineMain::Stop>::is_always_lock_free);
} // namespace

int CommandLineMain::run (int argc, char* argv[], Stop stop, Run runCommand)
{
#if JUCE_WINDOWS
    // Windows hands argv over in the ANSI code page; the wide command line keeps every file name intact.
    juce::ignoreUnused (argc, argv);
    const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
#endif

    // Ctrl-C or a polite kill stops the command without a half-made change; a second one ends the program at once.
    stopCommand = stop;

    for (const auto signalNumber : { SIGINT, SIGTERM })
        std::signal (signalNumber,
                     [] (int received)
                     {
                         std::signal (received, SIG_DFL);

                         if (const auto stopIt = stopCommand.load())
                             stopIt (received);
                     });

    StdioOutputStream out (stdout);
    StdioOutputStream err (stderr);
    return runCommand (args, out, err, isatty (STDERR_FILENO) != 0);
}
} // namespace Vesk
