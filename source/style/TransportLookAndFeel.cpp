#include "style/TransportLookAndFeel.h"

#include "style/Palette.h"

#include <BinaryData.h>

TransportLookAndFeel::TransportLookAndFeel()
    : icon (BinaryData::playroundicon_svg, (size_t) BinaryData::playroundicon_svgSize)
{
}

void TransportLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    icon.draw (g, button, button.isEnabled() ? button.findColour (juce::TextButton::textColourOnId)
                                             : lineColour);
}
