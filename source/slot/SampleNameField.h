#pragma once

#include "bank/document/BankDocument.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vesk
{
/** A slot's name field: the name the document holds for the slot's sample, edited in place, at most as long as a
    bank's names may be; what is typed goes to the document. While the slot shows no sample, its name ("Chan 3")
    is grey as a placeholder is. */
class SampleNameField : public juce::Label,
                        private BankDocument::Listener
{
public:
    SampleNameField (BankDocument&, int slotIndex);
    ~SampleNameField() override;

    /** The name in the colour of a sample's name, or, while the slot shows no sample, a placeholder's grey. */
    void showAsPlaceholder (bool isPlaceholder);

private:
    void slotChanged (int index) override;

    BankDocument& document;
    const int slotIndex;
    TextFieldLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleNameField)
};
} // namespace Vesk
