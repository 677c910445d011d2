/*
 * This is the program's own entry point. It answers unknown options, --help and --version on the
 * terminal before the framework starts. It then checks that a display can be opened, and only
 * after that hands control to the framework's main loop with the application factory set.
 */
#include "app/DisplayCheck.h"
#include "app/NewProjectApplication.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (NewProjectApplication)

extern "C" JUCE_MAIN_FUNCTION
{
#if JUCE_WINDOWS
    const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray args;

    // Starts at 1 to skip argv[0], the program's name, so both branches give only the arguments.
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));
#endif

    // Answered before the framework starts: a terminal, a script or a package check needs no display for them.
    const auto commandLine = NewProjectApplication::parseCommandLine (args);
    const auto& command = NewProjectApplication::commandName;

    if (commandLine.unknownOption.isNotEmpty())
    {
        const auto message = command + ": unknown option " + commandLine.unknownOption + "\n" + "Try '" + command
                           + " --help'.\n";
        std::fputs (message.toRawUTF8(), stderr);
        // Status 2 marks a usage mistake; help and version exit with 0, and a missing display with
        // 1.
        return 2;
    }

    if (commandLine.showHelp || commandLine.showVersion)
    {
        // When both -h and -V are given, help wins.
        const auto text = commandLine.showHelp
                            ? NewProjectApplication::helpText()
                            : NewProjectApplication::name + " " + NewProjectApplication::version + "\n";
        std::fputs (text.toRawUTF8(), stdout);
        return 0;
    }

    if (! DisplayCheck::canOpenDisplay())
    {
        std::fputs ((NewProjectApplication::name + ": cannot open a display (is DISPLAY set?)\n").toRawUTF8(), stderr);
        return 1;
    }

    // The framework's main builds the application through createInstance, so this hand-written
    // entry point sets it first.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
