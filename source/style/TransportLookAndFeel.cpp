/*
 * Draws a play or stop icon in place of a button's text, the two icons made once from embedded SVG
 * data.
 */
#include "style/TransportLookAndFeel.h"

#include "style/Palette.h"

#include <BinaryData.h>

TransportLookAndFeel::TransportLookAndFeel()
    : playIcon (BinaryData::playroundicon_svg, (size_t) BinaryData::playroundicon_svgSize),
      stopIcon (BinaryData::stoproundicon_svg, (size_t) BinaryData::stoproundicon_svgSize)
{
}

void TransportLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto& icon = button.getToggleState() ? stopIcon : playIcon;
    icon.draw (g, button, button.isEnabled() ? button.findColour (juce::TextButton::textColourOnId) : lineColour);
}
