#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** Moves a folder or file of a card to the system's trash, whole, by a rename: never a copy that a kill could leave
    half made, and never across the disk; and takes it back the same way.

    On Linux the framework's own move to the trash goes only to the home folder's trash, copies across file
    systems (a card is another one) and writes no note of where the folder was, so a file manager can't put it
    back. This follows the desktop's trash rules instead: the home trash for a folder on the home's disk, the
    trash at the top of the card's own disk (".Trash-<uid>") for one on a card, each with its ".trashinfo". */
struct CardTrash
{
    /** Where an item went. */
    struct Trashed
    {
        bool inTrash = false;

        /** Why the item isn't in the trash (it is then where it was). */
        juce::String whyNot;

        /** The item in the trash and its ".trashinfo"; none where the system's trash doesn't say. */
        juce::File item, info;

        bool isPlaceKnown() const noexcept { return inTrash && item != juce::File(); }
    };

    static Trashed moveToTrash (const juce::File& item);

    /** Whether this system's trash says where it put an item, so that takeBack can work. */
    static constexpr bool knowsPlaces() noexcept
    {
#if JUCE_WINDOWS || JUCE_MAC
        return false;
#else
        return true;
#endif
    }

    /** Renames a folder moved to the trash to `place`, a missing entry on the trash's disk: one step that a kill
        can't split. Its ".trashinfo" stays until removeNote. Empty, or why nothing moved. */
    static juce::String takeBack (const Trashed&, const juce::File& place);

    /** Removes the ".trashinfo" of a folder taken back: only after it, so that a kill between the two leaves the
        folder whole at its place and a note that names nothing, rather than a trashed folder with no note. */
    static void removeNote (const Trashed&);
};
} // namespace Vesk
