/*
 * Every edit goes through a Change, an undoable action performed on the juce::UndoManager. Each
 * setter builds the slot or the details as they should become. changeSlot and changeDetails pair
 * that with the current value, and perform files the pair under a transaction. A step id lets
 * edits share one transaction: an edit joins while its id matches joinableStepId, and id 0 or a
 * new id opens a fresh one. applySlot and applyDetails write into contents and tell the listeners;
 * undo and redo reach them through Change. contentsFor and differs compare contents with what was
 * exported or saved, to decide what an export writes and whether changes are pending.
 */
#include "bank/document/BankDocument.h"

// GCC 12 takes the framework's listener iterator, which unlinks itself, for a dangling pointer.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")

namespace Vesk
{
/** One part of the bank, a slot or the bank's details, as it was and as it became. */
class BankDocument::Change : public juce::UndoableAction
{
public:
    // A slot change: index names the slot, and the details members stay default.
    Change (BankDocument& d, int slotIndex, BankSlot slotBefore, BankSlot slotAfter)
        : document (d),
          index (slotIndex),
          before (std::move (slotBefore)),
          after (std::move (slotAfter))
    {
    }

    // A details change marks itself with index -1, which apply and createCoalescedAction test to
    // tell the two kinds apart.
    Change (BankDocument& d, Details detailsBefore, Details detailsAfter)
        : document (d),
          index (-1),
          beforeDetails (std::move (detailsBefore)),
          afterDetails (std::move (detailsAfter))
    {
    }

    // apply never fails, so both perform and undo report success.
    bool perform() override { return apply (after, afterDetails); }
    bool undo() override { return apply (before, beforeDetails); }

    // A handle dragged moves the trim many times in one step: the step keeps the first value and the last.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        // Any other kind of action casts to nullptr and is kept apart.
        const auto* later = dynamic_cast<Change*> (next);

        // Only changes to the same slot, or two details changes (both index -1), merge; nullptr
        // tells the manager not to merge.
        if (later == nullptr || later->index != index)
            return nullptr;

        // The merged change keeps this one's before and the later one's after: trims of 100, then
        // 150, then 200 become one change from 100 to 200.
        if (index < 0)
            return new Change (document, beforeDetails, later->afterDetails);

        return new Change (document, index, before, later->after);
    }

private:
    bool apply (const BankSlot& slot, const Details& details)
    {
        if (index < 0)
            document.applyDetails (details);
        else
            document.applySlot (index, slot);

        return true;
    }

    BankDocument& document;
    const int index;
    BankSlot before, after;
    Details beforeDetails, afterDetails;
};

namespace
{
    juce::String slotWord (int index)
    {
        return "slot " + juce::String (index + 1);
    }

    /** The slot as it stands in its new place: an empty slot with the name empty slots get is renamed for it. */
    BankSlot movedTo (BankSlot slot, int from, int to)
    {
        // A loaded slot, or one with a typed name, keeps its name; an empty slot moved from index
        // 2 to index 5 goes from "Chan 3" to "Chan 6".
        if (! slot.isLoaded() && slot.sampleName == BankContents::defaultSampleName (from))
            slot.sampleName = BankContents::defaultSampleName (to);

        return slot;
    }
}

BankDocument::Step BankDocument::beginStep (const juce::String& name)
{
    // Pre-increment gives ids from 1, so no begun step has id 0, the id perform never lets join.
    return { ++lastStepId, name };
}

void BankDocument::setBankNumber (const juce::String& number, const Step& step)
{
    auto details = getDetails();
    details.bankNumber = number;
    changeDetails (details, step, "Change the bank number");
}

void BankDocument::setBankName (const juce::String& name, const Step& step)
{
    auto details = getDetails();
    details.bankName = name;
    changeDetails (details, step, "Rename the bank");
}

void BankDocument::setReopenedFrom (const juce::File& bankFolder, const std::array<bool, numSlots>& slotsTaken,
                                    const Step& step)
{
    // With exportedTo empty, contentsFor returns the contents unchanged until setExportedTo is
    // called again.
    exportedTo = juce::File();
    auto details = getDetails();
    details.reopenedFrom = bankFolder;
    details.reopenedSlots = slotsTaken;
    changeDetails (details, step, "Open bank");
}

void BankDocument::leaveUnread (int index, const Step& step)
{
    auto details = getDetails();
    details.reopenedSlots[(size_t) index] = false;
    changeDetails (details, step, "Open bank");
    // With a step from beginStep, the details change and the clearing share one transaction and
    // are undone together.
    clearSlot (index, step);
}

void BankDocument::setSampleName (int index, const juce::String& name, const Step& step)
{
    // An unchanged name returns before any undo entry is made.
    if (getSlot (index).sampleName == name)
        return;

    auto slot = getSlot (index);
    slot.sampleName = name;
    changeSlot (index, slot, step, "Rename " + slotWord (index));
}

void BankDocument::setSlot (int index, const BankSlot& slot, const Step& step)
{
    changeSlot (index, slot, step, "Load " + slotWord (index));
}

void BankDocument::setGain (int index, float decibels, const Step& step)
{
    auto slot = getSlot (index);
    // The gain is rounded to the nearest multiple of the step, then clamped to the slot's range.
    const auto stepped = std::round (decibels / BankSlot::gainStepDecibels) * BankSlot::gainStepDecibels;
    slot.gainDecibels = juce::jlimit (BankSlot::minGainDecibels, BankSlot::maxGainDecibels, stepped);

    // Comparing after rounding means a drag that stays within one step records nothing.
    if (slot.gainDecibels != getSlot (index).gainDecibels)
        changeSlot (index, slot, step, "Change the gain of " + slotWord (index));
}

void BankDocument::setLevels (Levels levels, const Step& step)
{
    auto details = getDetails();
    details.levels = levels;
    changeDetails (details, step, "Change the levels");
}

void BankDocument::setKeptRange (int index, juce::Range<juce::int64> kept, const Step& step)
{
    auto slot = getSlot (index);
    slot.setKeptRange (kept);

    // setKeptRange may adjust the range it is given, so the trim fields it leaves are compared,
    // not the range passed in.
    if (std::pair { slot.trimStart, slot.trimEnd } != std::pair { getSlot (index).trimStart, getSlot (index).trimEnd })
        changeSlot (index, slot, step, "Trim " + slotWord (index));
}

void BankDocument::clearSlot (int index, const Step& step)
{
    changeSlot (index, BankContents::emptySlot (index), step, "Clear " + slotWord (index));
}

void BankDocument::swapSlots (int first, int second)
{
    if (first == second)
        return;

    // The name gives the lower slot first and counts from 1: swapping indexes 4 and 1 reads "Swap
    // slots 2 and 5".
    const auto step = beginStep ("Swap slots " + juce::String (juce::jmin (first, second) + 1) + " and "
                                 + juce::String (juce::jmax (first, second) + 1));
    // A copy, because getSlot returns a reference: after the next line the first slot already
    // holds the second's contents.
    const auto firstSlot = getSlot (first);
    // Both changes carry the step, so the second joins the transaction the first opened and one
    // undo reverses the swap.
    changeSlot (first, movedTo (getSlot (second), second, first), step, {});
    changeSlot (second, movedTo (firstSlot, first, second), step, {});
}

void BankDocument::copySlot (int from, int to)
{
    if (from != to)
        changeSlot (to, movedTo (getSlot (from), from, to),
                    beginStep ("Copy " + slotWord (from) + " to " + slotWord (to)), {});
}

void BankDocument::refreshSlot (int index, const BankSlot& slot)
{
    // The measurements hold for the signal they were made of, so its channel comes with them.
    auto refreshed = getSlot (index).withMeasurements (slot.source, slot.measured);
    refreshed.channel = slot.channel;
    // applySlot bypasses the undo manager: listeners hear of it, but no transaction records it.
    applySlot (index, refreshed);
}

bool BankDocument::undo()
{
    // Reset, so that the next edit opens a new transaction even if it carries the step whose edits
    // were just undone.
    joinableStepId = 0;
    return undoManager.undo();
}

bool BankDocument::redo()
{
    joinableStepId = 0;
    return undoManager.redo();
}

void BankDocument::changeDetails (const Details& details, const Step& step, const juce::String& defaultName)
{
    // Details that don't differ record nothing.
    if (details != getDetails())
        perform (std::make_unique<Change> (*this, getDetails(), details), step, defaultName);
}

void BankDocument::changeSlot (int index, const BankSlot& slot, const Step& step, const juce::String& defaultName)
{
    perform (std::make_unique<Change> (*this, index, getSlot (index), slot), step, defaultName);
}

void BankDocument::perform (std::unique_ptr<Change> change, const Step& step, const juce::String& defaultName)
{
    // The first edit of step 7 opens a transaction while joinableStepId holds another id; a second
    // edit of step 7 then joins it.
    if (step.id == 0 || step.id != joinableStepId)
        undoManager.beginNewTransaction (step.name.isNotEmpty() ? step.name : defaultName);

    // The undo manager owns its actions.
    undoManager.perform (change.release());
    joinableStepId = step.id;
}

void BankDocument::applyDetails (const Details& details)
{
    contents.bankNumber = details.bankNumber;
    contents.bankName = details.bankName;
    contents.reopenedFrom = details.reopenedFrom;
    contents.reopenedSlots = details.reopenedSlots;
    contents.levels = details.levels;
    // Listeners are told after every field is written, so they read the new details.
    listeners.call ([] (Listener& l) { l.bankDetailsChanged(); });
}

void BankDocument::applySlot (int index, const BankSlot& slot)
{
    contents.slots[(size_t) index] = slot;
    notifySlot (index);
}

void BankDocument::addListener (Listener* listener)
{
    listeners.add (listener);
}

void BankDocument::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void BankDocument::notifySlot (int index)
{
    listeners.call ([index] (Listener& l) { l.slotChanged (index); });
}

void BankDocument::setExportedTo (const juce::File& bankFolder, const std::array<bool, numSlots>& slotsOwned,
                                  const std::array<bool, numSlots>& slotsKept)
{
    exportedTo = bankFolder;
    exportedSlots = slotsOwned;
    exportedKeptSlots = slotsKept;
}

BankContents BankDocument::contentsFor (const juce::File& bankFolder) const
{
    auto exported = contents;

    // Only when the last export went to this very folder; otherwise the contents go out as they
    // stand.
    if (exportedTo == juce::File() || exportedTo != bankFolder)
        return exported;

    // Flags reopened from some other folder don't belong to this one, so they are dropped.
    if (exported.reopenedFrom != bankFolder)
        exported.reopenedSlots = exported.keptSlots = {};

    exported.reopenedFrom = bankFolder;

    for (size_t i = 0; i < exportedSlots.size(); ++i)
    {
        // A slot is owned here if it was reopened from this folder or exported into it; the kept
        // flags are those of the last export.
        exported.reopenedSlots[i] = exported.reopenedSlots[i] || exportedSlots[i];
        exported.keptSlots[i] = exportedKeptSlots[i];
    }

    return exported;
}

bool BankDocument::hasUnexportedChanges() const
{
    return differs (contents, lastExported);
}

bool BankDocument::hasUnsavedChanges() const
{
    return differs (contents, lastSaved);
}

bool BankDocument::differs (const BankContents& bank, const BankContents& other)
{
    const auto sameSlot = [] (const BankSlot& a, const BankSlot& b)
    {
        // Two empty slots count as the same whatever their names, so renaming an empty slot is not
        // a change.
        if (! a.isLoaded() && ! b.isLoaded())
            return true;

        // Measurements are not compared, only which file and the settings an export applies.
        return a.getFile() == b.getFile() && a.sampleName == b.sampleName && a.channel == b.channel
            && a.keptRange() == b.keptRange() && a.gainDecibels == b.gainDecibels;
    };

    if (bank.bankNumber != other.bankNumber || bank.bankName != other.bankName || bank.levels != other.levels)
        return true;

    for (size_t i = 0; i < bank.slots.size(); ++i)
        if (! sameSlot (bank.slots[i], other.slots[i]))
            return true;

    return false;
}
} // namespace Vesk

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
