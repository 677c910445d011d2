/*
 * Draws editors and labels as framed fields with no fill. An editor draws its frame only while
 * enabled, in the accent colour when it has focus and is editable. A label not being edited draws
 * the frame and then its own text in the embedded font, indented 10 pixels.
 */
#include "style/TextFieldLookAndFeel.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace
{
// Inset by 2 so the 2-pixel stroke, centred on the edge, stays within the component: a 100-pixel
// field is framed from 2 to 98.
void drawFieldFrame (juce::Graphics& g, const juce::Component& field, juce::Colour colour)
{
    g.setColour (colour);
    g.drawRoundedRectangle ({ 2.0f, 2.0f, (float) (field.getWidth() - 4), (float) (field.getHeight() - 4) }, 8.0f,
                            2.0f);
}
}

TextFieldLookAndFeel::TextFieldLookAndFeel()
{
    setColour (juce::Label::textColourId, mutedTextColour);
    setColour (juce::Label::textWhenEditingColourId, inkColour);
    setColour (juce::TextEditor::textColourId, inkColour);
    setColour (juce::TextEditor::highlightedTextColourId, inkColour);
}

// Nothing is filled, so whatever lies behind the field shows through.
void TextFieldLookAndFeel::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&)
{
}

void TextFieldLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    // The focus ring is the frame itself, in the accent colour, as on the buttons.
    const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    drawFieldFrame (g, editor, focused ? accentColour : lineColour);
}

void TextFieldLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is edited its editor draws the field, so drawing here too would double frame
    // and text.
    if (label.isBeingEdited())
        return;

    drawFieldFrame (g, label, lineColour);

    const auto font = getEmbeddedFont().withPointHeight (14.0f);
    g.setFont (font);

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());

    g.setColour (label.findColour (juce::Label::textColourId));
    // Lines allowed are the area's height over the font's, at least 1: an area 40 pixels tall with
    // a 17-pixel font gives 2.
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

juce::BorderSize<int> TextFieldLookAndFeel::getLabelBorderSize (juce::Label&)
{
    // The order is top, left, bottom, right, so only the left edge is indented.
    return { 0, 10, 0, 0 };
}
