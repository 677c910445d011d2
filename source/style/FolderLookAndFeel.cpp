/*
 * Draws the page icon where a text button's label would be, in the on colour when the button is
 * enabled and in the off colour when it is not.
 */
#include "style/FolderLookAndFeel.h"

#include <BinaryData.h>

FolderLookAndFeel::FolderLookAndFeel()
    : icon (BinaryData::pageblackicon_svg, (size_t) BinaryData::pageblackicon_svgSize)
{
}

void FolderLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    icon.draw (
        g, button,
        button.findColour (button.isEnabled() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
}
