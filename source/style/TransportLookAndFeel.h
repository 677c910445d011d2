#pragma once

#include "style/ButtonIcon.h"
#include "style/KelpoLookAndFeel.h"

/** Draws the play icon on a slot's play button; a disabled button shows it in the line colour. */
class TransportLookAndFeel : public KelpoLookAndFeel
{
public:
    TransportLookAndFeel();

    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ButtonIcon icon;
};
