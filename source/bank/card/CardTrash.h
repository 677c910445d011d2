#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** Moves a folder or file of a card to the system's trash, whole, by a rename: never a copy that a kill could leave
    half made, and never across the disk.

    On Linux the framework's own move to the trash goes only to the home folder's trash, copies across file
    systems (a card is another one) and writes no note of where the folder was, so a file manager can't put it
    back. This follows the desktop's trash rules instead: the home trash for a folder on the home's disk, the
    trash at the top of the card's own disk (".Trash-<uid>") for one on a card, each with its ".trashinfo". */
struct CardTrash
{
    /** Empty when the folder is in the trash, or why it isn't (it is then where it was). */
    static juce::String moveToTrash (const juce::File& folder);
};
} // namespace Vesk
