#include "card/CardWindow.h"

namespace Vesk
{
CardWindow::CardWindow (const juce::File& card)
    : juce::DocumentWindow ("Card: " + card.getFileName(), juce::Colours::white, DocumentWindow::allButtons),
      view (card)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (520, 360, 4096, 4096);
    centreWithSize (getWidth(), getHeight());
}

void CardWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}
} // namespace Vesk
