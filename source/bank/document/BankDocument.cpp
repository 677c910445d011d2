#include "bank/document/BankDocument.h"

// GCC 12 takes the framework's listener iterator, which unlinks itself, for a dangling pointer.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")

namespace Vesk
{
void BankDocument::setBankNumber (const juce::String& number)
{
    if (contents.bankNumber == number)
        return;

    contents.bankNumber = number;
    listeners.call ([] (Listener& l) { l.bankDetailsChanged(); });
}

void BankDocument::setBankName (const juce::String& name)
{
    if (contents.bankName == name)
        return;

    contents.bankName = name;
    listeners.call ([] (Listener& l) { l.bankDetailsChanged(); });
}

void BankDocument::setSampleName (int index, const juce::String& name)
{
    auto& slot = contents.slots[(size_t) index];

    if (slot.sampleName == name)
        return;

    slot.sampleName = name;
    notifySlot (index);
}

void BankDocument::setSlot (int index, const BankSlot& slot)
{
    contents.slots[(size_t) index] = slot;
    notifySlot (index);
}

void BankDocument::refreshSlot (int index, const BankSlot& slot)
{
    auto refreshed = slot;
    const auto& before = contents.slots[(size_t) index];
    refreshed.sampleName = before.sampleName;
    refreshed.trimStart = before.trimStart;
    refreshed.trimEnd = before.trimEnd;
    setSlot (index, refreshed);
}

void BankDocument::setKeptRange (int index, juce::Range<juce::int64> kept)
{
    auto& slot = contents.slots[(size_t) index];
    const auto before = std::pair { slot.trimStart, slot.trimEnd };
    slot.setKeptRange (kept);

    if (before != std::pair { slot.trimStart, slot.trimEnd })
        notifySlot (index);
}

void BankDocument::clearSlot (int index)
{
    setSlot (index, BankContents::emptySlot (index));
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
} // namespace Vesk

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
