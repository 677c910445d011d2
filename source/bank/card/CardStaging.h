#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace Vesk
{
/** The hidden things an operation makes in a card before the card changes, and the commit that puts them
    in place by renames.

    A bank is made whole under a name of its own (".kelpo-card-<token>-<what>.tmp"), which neither the
    sampler nor a reader takes for a bank, and renamed in. A commit of several renames (a swap, a bank put in
    the place of another) first writes a note of them; a kill inside it leaves the note, and the next
    operation on the card finishes the renames it names. What is still staged when this goes (an operation
    stopped before its commit) is removed, and so is what a killed operation left, at the start of the next. */
class CardStaging
{
public:
    explicit CardStaging (const juce::File& card);
    ~CardStaging();

    /** Where the staged thing called `what` is made, in the card's own folder. */
    juce::File fileFor (const juce::String& what) const;

    struct Rename
    {
        juce::File from, to;
    };

    /** Makes the renames, in order, of things in the card's folder. Returns an empty string when all were made,
        or why none was (a rename that failed midway is undone). killedBeforeStep, for tests, stops as if
        killed before the given step, leaving the note and what is made so far. */
    juce::String commit (const std::vector<Rename>&, const std::function<bool (int step)>& killedBeforeStep = {});

    /** Finishes a commit that a kill cut short, then removes what stopped or killed operations left in the
        folder: only hidden names of ours, and never through a link. */
    static void removeLeftovers (const juce::File& folder);

    static bool isStagingName (const juce::String& fileName);

    /** Brings what was written on the folder's disk to the disk itself, before a rename shows it: once for a
        whole operation, not per file. */
    static void flushToDisk (const juce::File& folder);

    /** The commit stopped as killed (a test's): nothing more may be done, and what is staged stays. */
    bool wasKilled() const noexcept { return killed; }

    /** Keeps what is staged where it is, as a kill does: for tests of what follows a kill. */
    void abandon() noexcept { abandoned = true; }

private:
    juce::File noteFile() const { return fileFor ("commit"); }
    static void finishInterruptedCommit (const juce::File& folder, const juce::File& note);

    const juce::File card;
    const juce::String token;
    bool abandoned = false, killed = false;

    JUCE_DECLARE_NON_COPYABLE (CardStaging)
};
} // namespace Vesk
