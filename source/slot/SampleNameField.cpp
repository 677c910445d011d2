#include "slot/SampleNameField.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"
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
        // Tabbed into, an empty slot's name stays a placeholder until it is typed over; clicked, it is the user's.
        placeholderEdited = placeholder && tabbedInto ? getText() : juce::String();

        if (placeholderEdited.isEmpty())
            showAsPlaceholder (false);

        if (auto* typing = getCurrentTextEditor())
        {
            typing->setIndents (8, 7);
            typing->setInputRestrictions (SampleLoader::maxNameLength, {});
            typing->onTextChange = [this] { markTyping(); };
            markTyping();
        }
    };
    // Put away unentered, the field is marked for the name it holds again.
    onEditorHide = [this]
    {
        if (const auto edited = std::exchange (placeholderEdited, {}); edited.isNotEmpty() && getText() != edited)
            placeholder = false;

        showProblem (BankExporter::problemWithSampleName (getText()));
    };
    onTextChange = [this]
    {
        document.setSampleName (slotIndex, getText());

        if (onEntered != nullptr)
            onEntered (problem);
    };
    document.addListener (this);
    showProblem (BankExporter::problemWithSampleName (getText()));
}

SampleNameField::~SampleNameField()
{
    document.removeListener (this);
    setLookAndFeel (nullptr);
}

void SampleNameField::focusGained (FocusChangeType cause)
{
    const juce::ScopedValueSetter<bool> tabbing (tabbedInto, cause == focusChangedByTabKey);
    juce::Label::focusGained (cause);
}

void SampleNameField::textEditorReturnKeyPressed (juce::TextEditor& typing)
{
    const auto byKey = typing.hasKeyboardFocus (false);
    juce::Label::textEditorReturnKeyPressed (typing);
    giveFocusBack (byKey);
}

void SampleNameField::textEditorEscapeKeyPressed (juce::TextEditor& typing)
{
    const auto byKey = typing.hasKeyboardFocus (false);
    juce::Label::textEditorEscapeKeyPressed (typing);
    giveFocusBack (byKey);
}

void SampleNameField::giveFocusBack (bool byKey)
{
    // The editor that had the focus is gone, and took it with it. Put away because the focus went elsewhere (another
    // field, another program), it leaves the focus there.
    if (auto* slot = getParentComponent();
        byKey && slot != nullptr && slot->isShowing() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        slot->grabKeyboardFocus();
}

void SampleNameField::showAsPlaceholder (bool isPlaceholder)
{
    placeholder = isPlaceholder;
    setColour (juce::Label::textColourId, problem.isNotEmpty() ? failureColour
                                          : placeholder        ? lineColour
                                                               : mutedTextColour);
}

void SampleNameField::showProblem (const juce::String& newProblem)
{
    problem = newProblem;
    setTooltip (problem.isEmpty() ? juce::String ("Name the sample")
                                  : problem.substring (0, 1).toUpperCase() + problem.substring (1));
    showAsPlaceholder (placeholder);
}

void SampleNameField::markTyping()
{
    // Marked at each key, before the name is entered.
    if (auto* typing = getCurrentTextEditor())
    {
        showProblem (BankExporter::problemWithSampleName (typing->getText()));
        typing->setTooltip (getTooltip());
        // The placeholder stays grey in the editor until it is typed over.
        const auto stillPlaceholder = placeholderEdited.isNotEmpty() && typing->getText() == placeholderEdited;
        typing->setColour (juce::TextEditor::textColourId, ! problem.isEmpty() ? failureColour
                                                           : stillPlaceholder  ? lineColour
                                                                               : inkColour);
        typing->applyColourToAllText (typing->findColour (juce::TextEditor::textColourId));
    }
}

void SampleNameField::slotChanged (int index)
{
    if (index != slotIndex)
        return;

    setText (document.getSlot (slotIndex).sampleName, juce::dontSendNotification);
    showProblem (BankExporter::problemWithSampleName (getText()));
}
} // namespace Vesk
