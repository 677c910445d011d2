#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds a component laid out for one size, and shows it whole at whatever size this is given: scaled down
    as a whole, keeping its proportions, and centred; never larger than its own size.

    The component keeps its size and layout, so nothing in it moves over anything else; the scale is a
    transform, so its mouse hits, text editors, menus and tooltips follow it. */
class FittedContent : public juce::Component
{
public:
    /** Takes the component at the size it has now. */
    explicit FittedContent (std::unique_ptr<juce::Component> content);

    juce::Component& getContent() const noexcept { return *content; }

    /** The size the content is laid out for. */
    juce::Rectangle<int> getNaturalBounds() const noexcept { return naturalBounds; }

    /** The scale the content is shown at. */
    float getScale() const noexcept { return scale; }

    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    const juce::Rectangle<int> naturalBounds;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FittedContent)
};
