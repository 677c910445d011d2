#pragma once

#include "bank/document/BankDocument.h"
#include "slot/SlotLoader.h"
#include "slot/SlotWaveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Vesk
{
/** What assistive technology reads of a slot and can do with it. Its title ("Slot 3: kick") and description
    ("0.52 s, 48000 Hz stereo, left channel", or "empty") follow the slot's value in the document; press plays or
    stops it, showMenu opens its menu (which loads, clears, swaps...). */
class SlotAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    /** What the slot does when asked. */
    struct Actions
    {
        std::function<void()> press, showMenu;
    };

    SlotAccessibilityHandler (juce::Component& slot, const BankDocument&, int slotIndex, const SlotLoader&,
                              const SlotWaveform&, const Actions&);

    juce::String getTitle() const override;
    juce::String getDescription() const override;

private:
    const BankDocument& document;
    const int slotIndex;
    const SlotLoader& loader;
    const SlotWaveform& waveform;
};
} // namespace Vesk
