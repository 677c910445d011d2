#pragma once

#include "bank/document/BankSlot.h"
#include "bank/document/Levels.h"

#include <array>

namespace Vesk
{
/** Everything a bank holds: its number, its name and its eight slots. A plain value: the export works on
    a copy, so that edits made while it runs change neither it nor its files. */
struct BankContents
{
    static constexpr int numSlots = 8;

    static inline const juce::String defaultBankNumber { "1" };
    static inline const juce::String defaultBankName { "BankName" };

    /** The name an empty slot shows and exports under: "Chan 1" to "Chan 8". */
    static juce::String defaultSampleName (int index) { return "Chan " + juce::String (index + 1); }

    /** An empty slot, as it starts. */
    static BankSlot emptySlot (int index)
    {
        BankSlot slot;
        slot.sampleName = defaultSampleName (index);
        return slot;
    }

    BankContents()
    {
        for (int i = 0; i < numSlots; ++i)
            slots[(size_t) i] = emptySlot (i);
    }

    juce::String bankNumber { defaultBankNumber };
    juce::String bankName { defaultBankName };
    std::array<BankSlot, numSlots> slots;
    Levels levels = Levels::eachSample;

    /** The bank folder this bank was reopened from, if it was. An export back into that very folder makes it
        match the bank: slots that are empty here are removed from it, of those in reopenedSlots. */
    juce::File reopenedFrom;

    /** The slots of reopenedFrom whose samples the bank took: only these are the bank's to remove. A slot that
        couldn't be read is not among them, and is left as it is. */
    std::array<bool, numSlots> reopenedSlots {};

    /** The slots of reopenedFrom whose samples the user chose to keep, though the bank leaves them empty: an
        export back says they were kept, not that they couldn't be read. */
    std::array<bool, numSlots> keptSlots {};
};
} // namespace Vesk
