#include "card/CardWindow.h"

namespace Vesk
{
CardWindow::CardWindow (const juce::File& card, juce::ApplicationCommandManager& commandManager)
    : juce::DocumentWindow ("Card: " + card.getFileName(), juce::Colours::white, DocumentWindow::allButtons),
      commands (commandManager),
      view (card, commandManager)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (520, 360, 4096, 4096);
    centreWithSize (getWidth(), getHeight());

    // The keys reach the commands once the focused component has passed them on.
    addKeyListener (commands.getKeyMappings());
}

CardWindow::~CardWindow()
{
    removeKeyListener (commands.getKeyMappings());
}

void CardWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}
} // namespace Vesk
