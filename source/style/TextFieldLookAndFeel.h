#pragma once

#include "style/KelpoLookAndFeel.h"

/** Editable fields: a rounded frame, the text indented 10 pixels, no background while edited. */
class TextFieldLookAndFeel : public KelpoLookAndFeel
{
public:
    TextFieldLookAndFeel();

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;
};
