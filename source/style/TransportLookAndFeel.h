#pragma once

#include "style/ButtonIcon.h"
#include "style/KelpoLookAndFeel.h"

/** Draws the play icon on a slot's play button, or a stop square while the button is toggled on (the slot
    plays); a disabled button shows it in the line colour. */
class TransportLookAndFeel : public KelpoLookAndFeel
{
public:
    TransportLookAndFeel();

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    ButtonIcon playIcon;
    ButtonIcon stopIcon;
};
