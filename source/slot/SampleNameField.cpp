#include "slot/SampleNameField.h"

#include "bank/reading/SampleLoader.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace Vesk
{
SampleNameField::SampleNameField (BankDocument& bank, int index)
    : document (bank),
      slotIndex (index)
{
    setComponentID ("name");
    setLookAndFeel (&lookAndFeel);
    setText (document.getSlot (slotIndex).sampleName, juce::dontSendNotification);
    setFont (getEmbeddedFont().withPointHeight (14.0f));
    setJustificationType (juce::Justification::left);
    setEditable (true, false, false);
    setTooltip ("Name the sample");
    showAsPlaceholder (true);

    onEditorShow = [this]
    {
        showAsPlaceholder (false);

        if (auto* typing = getCurrentTextEditor())
        {
            typing->setIndents (8, 7);
            typing->setInputRestrictions (SampleLoader::maxNameLength, {});
        }
    };
    onTextChange = [this] { document.setSampleName (slotIndex, getText()); };
    document.addListener (this);
}

SampleNameField::~SampleNameField()
{
    document.removeListener (this);
    setLookAndFeel (nullptr);
}

void SampleNameField::showAsPlaceholder (bool isPlaceholder)
{
    setColour (juce::Label::textColourId, isPlaceholder ? lineColour : mutedTextColour);
}

void SampleNameField::slotChanged (int index)
{
    if (index == slotIndex)
        setText (document.getSlot (slotIndex).sampleName, juce::dontSendNotification);
}
} // namespace Vesk
