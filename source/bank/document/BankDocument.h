#pragma once

#include "bank/document/BankContents.h"
#include "bank/document/EditStep.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Vesk
{
/** The bank being edited. The window shows it and sends it the user's edits; the export and the
    command-line tool read it. Used on the message thread only: other threads get a copy of its contents.

    Every edit is a step that can be undone and redone. The steps hold the slots' values as they were and
    became, so undoing never needs a file to be read again. */
class BankDocument
{
public:
    static constexpr int numSlots = BankContents::numSlots;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void slotChanged (int index) = 0;
        virtual void bankDetailsChanged() {}
    };

    using Step = EditStep;

    /** A new step, for edits that belong together. */
    Step beginStep (const juce::String& name);

    const BankContents& getContents() const noexcept { return contents; }
    const BankSlot& getSlot (int index) const { return contents.slots[(size_t) index]; }

    void setBankNumber (const juce::String&, const Step& = {});
    void setBankName (const juce::String&, const Step& = {});
    void setSampleName (int index, const juce::String&, const Step& = {});

    /** What a load of a file produced, with the name it gives. */
    void setSlot (int index, const BankSlot&, const Step& = {});

    /** The part of the slot's source its sample is made of (see BankSlot::keptRange); a range of the whole
        source removes the trim. */
    void setKeptRange (int index, juce::Range<juce::int64>, const Step& = {});

    /** The user's gain on the slot, in decibels, brought into the range and onto a step
        (see BankSlot::gainDecibels). */
    void setGain (int index, float decibels, const Step& = {});

    /** How the export sets the samples' levels. */
    void setLevels (Levels, const Step& = {});

    /** Back to how the slot starts: empty, named "Chan N". */
    void clearSlot (int index, const Step& = {});

    /** The two slots change places with everything they hold; an empty slot named as empty slots are takes
        the name of its new place. */
    void swapSlots (int first, int second);

    /** The target slot takes a copy of the source slot. */
    void copySlot (int from, int to);

    /** The file changed on disk and was measured afresh: the slot takes it, but keeps the typed name and the
        trim (clamped to the new length). Not a step of the user's: it can't be undone. */
    void refreshSlot (int index, const BankSlot&);

    /** The bank folder the bank was reopened from, or nothing, and the slots whose samples it took: an export
        back into it removes those emptied since. */
    void setReopenedFrom (const juce::File& bankFolder, const std::array<bool, numSlots>& slotsTaken, const Step& = {});

    /** The reopened bank's sample in the slot couldn't be loaded after all: the slot is emptied, and left as it
        is on the card. */
    void leaveUnread (int index, const Step& = {});

    /** The bank now belongs to the bank folder it was exported into, as a reopened bank belongs to its folder: the
        next export there makes the folder match the bank, removing the owned slots emptied since, and keeping
        those the user chose to keep. Not a step of the user's: undo leaves it, and a reopened bank ends it. */
    void setExportedTo (const juce::File& bankFolder, const std::array<bool, numSlots>& slotsOwned,
                        const std::array<bool, numSlots>& slotsKept);

    /** The contents to export into the bank folder: owning it as a reopened bank owns its folder when the bank
        was last exported there. */
    BankContents contentsFor (const juce::File& bankFolder) const;

    /** Notes what was exported, or what a reopened bank held: hasUnexportedChanges compares with it. */
    void markExported (const BankContents& exported) { lastExported = exported; }

    /** Whether the bank differs, in anything its export would write, from what was last exported or opened (an
        untouched window holds none); what a file measured doesn't count, only which file it is. */
    bool hasUnexportedChanges() const;

    /** Notes what was saved to, or opened from, a project file: hasUnsavedChanges compares with it. */
    void markSaved (const BankContents& saved) { lastSaved = saved; }

    /** Whether the bank differs, as hasUnexportedChanges tells, from what was last saved or opened. */
    bool hasUnsavedChanges() const;

    bool canUndo() const { return undoManager.canUndo(); }
    bool canRedo() const { return undoManager.canRedo(); }

    /** The name of the step that undo or redo would take back or do again; empty when there is none. */
    juce::String getUndoDescription() const { return undoManager.getUndoDescription(); }
    juce::String getRedoDescription() const { return undoManager.getRedoDescription(); }

    bool undo();
    bool redo();

    void addListener (Listener*);
    void removeListener (Listener*);

private:
    class Change;

    struct Details
    {
        juce::String bankNumber, bankName;
        juce::File reopenedFrom;
        std::array<bool, numSlots> reopenedSlots {};
        Levels levels = Levels::eachSample;
        bool operator== (const Details&) const = default;
    };

    Details getDetails() const
    {
        return { contents.bankNumber, contents.bankName, contents.reopenedFrom, contents.reopenedSlots,
                 contents.levels };
    }
    void applyDetails (const Details&);
    void applySlot (int index, const BankSlot&);
    void changeDetails (const Details&, const Step&, const juce::String& defaultName);
    void changeSlot (int index, const BankSlot&, const Step&, const juce::String& defaultName);
    void perform (std::unique_ptr<Change>, const Step&, const juce::String& defaultName);
    void notifySlot (int index);
    static bool differs (const BankContents&, const BankContents&);

    BankContents contents, lastExported, lastSaved;
    juce::File exportedTo;
    std::array<bool, numSlots> exportedSlots {}, exportedKeptSlots {};
    juce::ListenerList<Listener> listeners;
    juce::UndoManager undoManager;
    int lastStepId = 0;

    // The step of the last edit, while the next edit of that step may still join it.
    int joinableStepId = 0;
};
} // namespace Vesk
