#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A black SVG icon, parsed once, drawn recoloured into the middle 60 % of a button. */
class ButtonIcon
{
public:
    ButtonIcon (const void* svgData, size_t svgSize);

    void draw (juce::Graphics&, const juce::Button&, juce::Colour);

private:
    std::unique_ptr<juce::Drawable> drawable;
    juce::Colour currentColour { juce::Colours::black };
};
