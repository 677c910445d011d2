#pragma once

#include "card/CardView.h"

namespace Vesk
{
/** The card's own window, resizable, beside the bank editor: it shows a CardView, whose keys are the command
    manager's. Closing it is told through onClose, so that its owner can let it go. */
class CardWindow : public juce::DocumentWindow
{
public:
    CardWindow (const juce::File& card, juce::ApplicationCommandManager&);
    ~CardWindow() override;

    CardView& getView() noexcept { return view; }

    std::function<void()> onClose;

    void closeButtonPressed() override;

private:
    juce::ApplicationCommandManager& commands;
    CardView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardWindow)
};
} // namespace Vesk
