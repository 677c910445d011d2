#pragma once

#include "style/ButtonIcon.h"
#include "style/KelpoLookAndFeel.h"

/** Draws the page icon on a slot's browse button. */
class FolderLookAndFeel : public KelpoLookAndFeel
{
public:
    FolderLookAndFeel();

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    ButtonIcon icon;
};
