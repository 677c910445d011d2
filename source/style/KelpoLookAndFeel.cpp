#include "style/KelpoLookAndFeel.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

KelpoLookAndFeel::KelpoLookAndFeel()
{
    setDefaultSansSerifTypeface (createEmbeddedTypeface());
    setOwnColours();
}

void KelpoLookAndFeel::useLightScheme()
{
    setColourScheme (getLightColourScheme());
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colours::white);
    setColour (juce::ComboBox::outlineColourId, lineColour);
    setColour (juce::ListBox::outlineColourId, lineColour);
    setOwnColours();
}

void KelpoLookAndFeel::setOwnColours()
{
    setColour (juce::Label::textColourId, mutedTextColour);
    setColour (juce::Label::textWhenEditingColourId, inkColour);
    setColour (juce::TextButton::buttonColourId, buttonFaceColour);
    setColour (juce::TextButton::buttonOnColourId, lineColour);
    setColour (juce::TextButton::textColourOffId, inkColour);
    setColour (juce::TextButton::textColourOnId, inkColour);
}

void KelpoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool, bool shouldDrawButtonAsDown)
{
    const juce::Rectangle<float> frame { 2.0f, 2.0f,
                                         (float) (button.getWidth() - 4), (float) (button.getHeight() - 4) };

    auto fill = button.findColour (juce::TextButton::buttonColourId);

    if (shouldDrawButtonAsDown)
        fill = fill.darker (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (frame, 8.0f);

    g.setColour (button.findColour (juce::TextButton::buttonOnColourId));
    g.drawRoundedRectangle (frame, 8.0f, 2.0f);
}

void KelpoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getEmbeddedFont().withPointHeight (14.0f));
    g.setColour (button.findColour (juce::TextButton::textColourOnId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Buttons under 5 pixels high have no room for text (and would divide by zero below).
    const auto yIndent = juce::roundToInt (button.getHeight() * 0.1);

    if (yIndent <= 0)
        return;

    const auto cornerSize = juce::jmin (button.getWidth(), button.getHeight()) / 2;
    const auto leftIndent = cornerSize / (button.isConnectedOnLeft() ? yIndent * 2 : yIndent);
    const auto rightIndent = cornerSize / (button.isConnectedOnRight() ? yIndent * 2 : yIndent);
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(),
                          leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2, 0.5f);
}
