#pragma once

#include "style/KelpoLookAndFeel.h"

/** Editable fields: a rounded frame, in the accent colour while being edited, the text indented 10 pixels, and
    no background. */
class TextFieldLookAndFeel : public KelpoLookAndFeel
{
public:
    TextFieldLookAndFeel();

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;
};
