#include "cli/CardCommand.h"
#include "cli/StdioOutputStream.h"

#include <juce_events/juce_events.h>

#include <csignal>

#include <unistd.h>

int main (int argc, char* argv[])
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

    // Ctrl-C or a polite kill stops the subcommand without a half-made change; a second one ends the program at once.
    for (const auto signalNumber : { SIGINT, SIGTERM })
        std::signal (signalNumber,
                     [] (int received)
                     {
                         std::signal (received, SIG_DFL);
                         Vesk::CardCommand::requestStop (received);
                     });

    Vesk::StdioOutputStream out (stdout);
    Vesk::StdioOutputStream err (stderr);
    return Vesk::CardCommand::run (args, out, err, isatty (STDERR_FILENO) != 0);
}
