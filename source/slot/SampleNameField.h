#pragma once

#include "bank/document/BankDocument.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

    /** Why the export would refuse the name the field holds (BankExporter::problemWithSampleName); empty when it
        wouldn't. While it isn't empty the name is in the failure red, and the tooltip says why. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** Told when a typed name is entered: why the export would refuse it, or an empty text. */
    std::function<void (const juce::String& problem)> onEntered;

private:
    // Put away by Return or Esc, the field gives the focus back to its slot, whose keys then work on.
    void focusGained (FocusChangeType) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void giveFocusBack (bool byKey);

    void slotChanged (int index) override;
    void showProblem (const juce::String& newProblem);
    void markTyping();

    BankDocument& document;
    const int slotIndex;
    TextFieldLookAndFeel lookAndFeel;
    juce::String problem;
    bool placeholder = true;
    juce::String placeholderEdited; // the placeholder the editor was tabbed into, which stays unless typed over
    bool tabbedInto = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleNameField)
};
} // namespace Vesk
