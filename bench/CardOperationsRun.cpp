// Runs one card operation through the engine, for the kill benches (bench/kill-card.sh) to kill at random
// moments, until kelpo-card takes the same calls.
// Usage: CardOperationsRun copy CARD FROM TO | move CARD FROM TO [swap] | backup CARD FILE | restore FILE CARD

#include "bank/card/CardBackup.h"
#include "bank/card/CardBankOperations.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);
    const auto file = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); };
    Vesk::CardOutcome outcome;

    if (args[0] == "copy" && args.size() == 4)
        outcome = Vesk::CardBankOperations (file (1)).copy (args[2].getIntValue(), args[3].getIntValue());
    else if (args[0] == "move" && args.size() >= 4)
        outcome = Vesk::CardBankOperations (file (1)).move (args[2].getIntValue(), args[3].getIntValue(),
                                                            args[4] == "swap");
    else if (args[0] == "backup" && args.size() == 3)
        outcome = Vesk::CardBackup().backUp (file (1), file (2));
    else if (args[0] == "restore" && args.size() == 3)
        outcome = Vesk::CardBackup().restore (file (1), file (2));
    else
    {
        std::fprintf (stderr, "usage: CardOperationsRun copy CARD FROM TO | move CARD FROM TO [swap] | "
                              "backup CARD FILE | restore FILE CARD\n");
        return 2;
    }

    for (const auto& notice : outcome.notices)
        std::fprintf (stderr, "%s\n", notice.toRawUTF8());

    if (! outcome.done)
        std::fprintf (stderr, "%s\n", outcome.status.toRawUTF8());

    return outcome.done ? 0 : 1;
}
