/*
 * Hands the card tool's stop and run functions to the shared command-line main.
 */
#include "cli/CardCommand.h"
#include "cli/CommandLineMain.h"

int main (int argc, char* argv[])
{
    return Vesk::CommandLineMain::run (argc, argv, Vesk::CardCommand::requestStop, Vesk::CardCommand::run);
}
