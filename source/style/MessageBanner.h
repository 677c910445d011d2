#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vesk
{
/** A message too long for the status line, shown whole: wrapped to the banner's width at the program's normal
    text size, in the failure red for a failure, on a box that stands at the bottom of the banner's bounds and is
    as tall as the text (at most the bounds). Only the box takes the mouse; a click on it, or dismiss, puts it
    away. */
class MessageBanner : public juce::Component,
                      private juce::ApplicationCommandManagerListener
{
public:
    MessageBanner();
    ~MessageBanner() override;

    /** Puts the banner away whenever one of the manager's commands is invoked: the next action. */
    void dismissOnCommandsOf (juce::ApplicationCommandManager&);

    void show (const juce::String& text, bool isFailure);
    void dismiss();

    const juce::String& getText() const noexcept { return text; }
    bool showsFailure() const noexcept { return failure; }

    /** Where the box is drawn, in the banner's coordinates: along its bottom edge, as tall as the text needs. */
    juce::Rectangle<int> getBoxBounds() const;

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr int margin = 8;

private:
    void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override { dismiss(); }
    void applicationCommandListChanged() override {}
    juce::TextLayout layoutFor (int width) const;

    juce::String text;
    bool failure = false;
    juce::ApplicationCommandManager* commands = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBanner)
};
} // namespace Vesk
