/*
 * Passes the arguments, with the export command's stop request and run function, to the shared
 * command-line runner.
 */
#include "cli/CommandLineMain.h"
#include "cli/ExportCommand.h"

int main (int argc, char* argv[])
{
    return Vesk::CommandLineMain::run (argc, argv, Vesk::ExportCommand::requestStop, Vesk::ExportCommand::run);
}
