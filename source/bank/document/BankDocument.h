#pragma once

#include "bank/document/BankContents.h"

namespace Vesk
{
/** The bank being edited. The window shows it and sends it the user's edits; the export and the
    command-line tool read it. Used on the message thread only: other threads get a copy of its contents. */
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

    const BankContents& getContents() const noexcept { return contents; }
    const BankSlot& getSlot (int index) const { return contents.slots[(size_t) index]; }

    void setBankNumber (const juce::String&);
    void setBankName (const juce::String&);
    void setSampleName (int index, const juce::String&);

    /** What a load of a file produced, with the name it gives. */
    void setSlot (int index, const BankSlot&);

    /** The file changed on disk and was measured afresh: the slot takes it, but keeps the typed name and the
        trim (clamped to the new length). */
    void refreshSlot (int index, const BankSlot&);

    /** The part of the slot's source its sample is made of (see BankSlot::keptRange); a range of the whole
        source removes the trim. */
    void setKeptRange (int index, juce::Range<juce::int64>);

    /** Back to how the slot starts: empty, named "Chan N". */
    void clearSlot (int index);

    /** The bank folder the bank was reopened from, or nothing: an export back into it removes emptied slots. */
    void setReopenedFrom (const juce::File& bankFolder) { contents.reopenedFrom = bankFolder; }

    void addListener (Listener*);
    void removeListener (Listener*);

private:
    void notifySlot (int index);

    BankContents contents;
    juce::ListenerList<Listener> listeners;
};
} // namespace Vesk
