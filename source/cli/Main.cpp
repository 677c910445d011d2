#include "cli/ExportCommand.h"
#include "cli/StdioOutputStream.h"

#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    Vesk::StdioOutputStream out (stdout);
    Vesk::StdioOutputStream err (stderr);
    return Vesk::ExportCommand::run (args, out, err, isatty (STDERR_FILENO) != 0);
}
