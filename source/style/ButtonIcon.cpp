/*
 * Draws a parsed SVG into a button's middle, recolouring the drawable in place only when the
 * colour asked for changes.
 */
#include "style/ButtonIcon.h"

ButtonIcon::ButtonIcon (const void* svgData, size_t svgSize)
    : drawable (juce::Drawable::createFromImageData (svgData, svgSize))
{
}

void ButtonIcon::draw (juce::Graphics& g, const juce::Button& button, juce::Colour colour)
{
    g.setOpacity (1.0f);

    if (drawable == nullptr)
        return;

    const auto w = (double) button.getWidth();
    const auto h = (double) button.getHeight();
    // A fifth of each side is left as margin: a 50 by 30 button draws into 30 by 18 at (10, 6).
    const juce::Rectangle<float> area { (float) (w / 5.0), (float) (h / 5.0), (float) (w - 2.0 * w / 5.0),
                                        (float) (h - 2.0 * h / 5.0) };

    // The image only ever holds one colour, so swapping the last one used is enough.
    if (colour != currentColour && drawable->replaceColour (currentColour, colour))
        currentColour = colour;

    drawable->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}
