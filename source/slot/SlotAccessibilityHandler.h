#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vesk
{
class SampleComponent;

/** What assistive technology reads of a slot and can do with it: its title and description follow the
    slot's contents; press plays or stops it, showMenu opens its menu (which loads, clears, moves...). */
class SlotAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit SlotAccessibilityHandler (SampleComponent&);

    juce::String getTitle() const override;
    juce::String getDescription() const override;

private:
    SampleComponent& slot;
};
} // namespace Vesk
