#include "slot/SlotAccessibilityHandler.h"

#include "slot/SampleComponent.h"

namespace Vesk
{
namespace
{
    juce::AccessibilityActions actionsFor (SampleComponent& slot)
    {
        return juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, [&slot] { slot.togglePlayback(); })
            .addAction (juce::AccessibilityActionType::showMenu, [&slot] { slot.showMenu(); })
            .addAction (juce::AccessibilityActionType::focus, [&slot] { slot.grabKeyboardFocus(); });
    }
}

SlotAccessibilityHandler::SlotAccessibilityHandler (SampleComponent& slotToDescribe)
    : juce::AccessibilityHandler (slotToDescribe, juce::AccessibilityRole::group, actionsFor (slotToDescribe)),
      slot (slotToDescribe)
{
}

juce::String SlotAccessibilityHandler::getTitle() const
{
    return slot.getAccessibleTitle();
}

juce::String SlotAccessibilityHandler::getDescription() const
{
    return slot.getAccessibleDescription();
}
} // namespace Vesk
