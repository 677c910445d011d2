#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's light style: pale rounded buttons and the embedded typeface. */
class KelpoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelpoLookAndFeel();

    /** Light lists, boxes and menus too, for the framework's own panels (such as the audio device selector). */
    void useLightScheme();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void setOwnColours();
};
