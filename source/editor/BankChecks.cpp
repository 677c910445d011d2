/*
 * Keeps the bank number and name fields and the slots' fault marks in step with the bank's
 * problems. It listens to the document and to both label fields: a field whose value fails its
 * check is coloured and given the problem as its tooltip while it is typed into and after it is
 * entered, and entered problems go to the status line. Each slot is marked when its file is
 * missing, the last export failed on it, or the exporter finds a problem with it. Missing files
 * and failed exports are set from outside, through setFileMissing and exportFailed, and a slot's
 * failed mark is cleared when the slot changes. problemsBeforeExport gathers the bank's problems
 * and the missing files in slot order.
 */
#include "editor/BankChecks.h"

#include "bank/writing/BankExporter.h"
#include "bank/writing/SampleWriter.h"
#include "style/Palette.h"

#include <algorithm>
#include <utility>

namespace Vesk
{
BankChecks::BankChecks (BankDocument& bank, StatusLine& status, BankOpener::Slots& bankSlots, juce::Label& numberField,
                        juce::Label& nameField)
    : document (bank),
      statusLine (status),
      slots (bankSlots),
      bankNumberField (numberField),
      bankNameField (nameField)
{
    // The listeners are added here and removed in reverse order by the destructor; the fields and
    // slots are marked once for the current contents.
    document.addListener (this);
    bankNumberField.addListener (this);
    bankNameField.addListener (this);
    bankDetailsChanged();
    markSlots();
}

BankChecks::~BankChecks()
{
    bankNameField.removeListener (this);
    bankNumberField.removeListener (this);
    document.removeListener (this);
}

juce::String BankChecks::problemWith (const juce::Label& field, const juce::String& text) const
{
    // Any field other than the number field is checked as the name.
    return &field == &bankNumberField ? BankExporter::problemWithBankNumber (text)
                                      : BankExporter::problemWithBankName (text);
}

void BankChecks::markField (juce::Label& field, const juce::String& problem)
{
    // The field's own tooltip, whatever it is, comes back once the value is put right.
    auto& marked = markedFields[&field == &bankNumberField ? 0 : 1];

    if (! marked.has_value() && problem.isNotEmpty())
        marked = field.getTooltip();

    if (problem.isNotEmpty())
        field.setTooltip (problem);
    else if (marked.has_value())
        field.setTooltip (*std::exchange (marked, std::nullopt));

    if (problem.isEmpty())
        field.removeColour (juce::Label::textColourId);
    else
        field.setColour (juce::Label::textColourId, failureColour);

    // An open editor gets the same tooltip and colour; applyColourToAllText recolours text already
    // typed, which setColour alone leaves unchanged.
    if (auto* typing = field.getCurrentTextEditor())
    {
        typing->setTooltip (field.getTooltip());
        typing->setColour (juce::TextEditor::textColourId, problem.isEmpty() ? inkColour : failureColour);
        typing->applyColourToAllText (typing->findColour (juce::TextEditor::textColourId));
    }
}

void BankChecks::bankDetailsChanged()
{
    const auto& contents = document.getContents();
    markField (bankNumberField, BankExporter::problemWithBankNumber (contents.bankNumber));
    markField (bankNameField, BankExporter::problemWithBankName (contents.bankName));
}

void BankChecks::editorShown (juce::Label* field, juce::TextEditor& typing)
{
    // Marked at each key, before the value is entered.
    typing.onTextChange = [this, field, &typing] { markField (*field, problemWith (*field, typing.getText())); };
    // Run once at once, so the editor opens marked for the value it starts with.
    typing.onTextChange();
}

void BankChecks::editorHidden (juce::Label* field, juce::TextEditor&)
{
    // Put away unentered, the field is marked for what it holds again.
    markField (*field, problemWith (*field, field->getText()));
}

void BankChecks::labelTextChanged (juce::Label* field)
{
    const auto problem = problemWith (*field, field->getText());
    markField (*field, problem);
    // Number and name have their own places in said, apart from the slots' indices.
    say (field == &bankNumberField ? bankNumberPlace : bankNamePlace, problem);
}

void BankChecks::nameEntered (int slotIndex, const juce::String& problem)
{
    // Slots are numbered from 1 in the message; an empty problem withdraws the slot's earlier
    // line.
    say (slotIndex, problem.isEmpty() ? juce::String() : BankExporter::describeSlotProblem (slotIndex + 1, problem));
}

void BankChecks::say (int place, const juce::String& line)
{
    // said keeps the last line each place showed. An empty line clears the status line only while
    // it still shows that place's line, so another place's message stays.
    auto& earlier = said[(size_t) place];

    if (line.isNotEmpty())
        statusLine.show (line, true);
    else if (earlier.isNotEmpty() && statusLine.getText() == earlier)
        statusLine.clear();

    earlier = line;
}

void BankChecks::slotChanged (int index)
{
    // A changed slot loses its failed-export mark.
    failedExport[(size_t) index] = false;
    markSlots();
}

void BankChecks::setFileMissing (int slotIndex, bool isMissing)
{
    // A file that is not missing is stored as an empty File; slots are marked again only when the
    // stored value changes.
    const auto file = isMissing ? document.getSlot (slotIndex).getFile() : juce::File();

    if (std::exchange (missingFiles[(size_t) slotIndex], file) != file)
        markSlots();
}

bool BankChecks::isFileMissing (int slotIndex) const
{
    // Until the next look at the disk, a slot given another file or emptied is taken as it is.
    const auto& missing = missingFiles[(size_t) slotIndex];
    return missing != juce::File() && document.getSlot (slotIndex).getFile() == missing;
}

void BankChecks::exportFailed (const juce::StringArray& failures)
{
    // Each report replaces the earlier marks; a line naming slot n marks index n - 1, and a line
    // naming no slot marks none.
    failedExport.fill (false);

    for (const auto& line : failures)
        if (const auto n = BankExporter::slotNamedBy (line); n > 0)
            failedExport[(size_t) (n - 1)] = true;

    markSlots();
}

void BankChecks::markSlots()
{
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].showFault (isFileMissing ((int) i) || failedExport[i]
                            || BankExporter::problemWithSlot (document.getSlot ((int) i)).isNotEmpty());
}

juce::StringArray BankChecks::problemsBeforeExport() const
{
    auto problems = BankExporter::problemsWith (document.getContents());

    for (int i = 0; i < numSlots; ++i)
        if (isFileMissing (i))
            problems.add (
                BankExporter::describeSlotProblem (i + 1, SampleWriter::whyNotRead (document.getSlot (i).getFile())));

    // The bank's own lines first, then slot by slot.
    std::stable_sort (problems.begin(), problems.end(),
                      [] (const juce::String& a, const juce::String& b)
                      { return BankExporter::slotNamedBy (a) < BankExporter::slotNamedBy (b); });
    // The stable sort keeps the lines within each slot in the order they were added.
    return problems;
}
} // namespace Vesk
