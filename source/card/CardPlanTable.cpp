/*
 * Shows a CardBuild::Plan, shared with whoever made it, as a table with one row per bank, a
 * read-only text below it, and a one-line refusal label. The folder, samples and notes cells are
 * painted. The number and name cells are editable labels made in refreshComponentForCell. A typed
 * value goes through take, which asks the plan to renumber or rename the bank, shows the reason it
 * returns, and reloads the table from the plan, so a refused value falls back to the bank's own.
 * Selecting a row, or taking a value, rewrites the text below through showDetails.
 */
#include "card/CardPlanTable.h"

#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace Vesk
{
CardPlanTable::CardPlanTable (std::shared_ptr<CardBuild::Plan> planToShow)
    : plan (std::move (planToShow))
{
    setComponentID ("plan");
    auto& header = table.getHeader();

    // Each column gets its id, title and starting width, a minimum width of 30 and no maximum
    // (-1). The ids start at folderColumn = 1 because a table header takes no column id of 0.
    for (auto [column, name, width] :
         { std::tuple { folderColumn, "Folder", 120 }, std::tuple { numberColumn, "Bank", 46 },
           std::tuple { nameColumn, "Name", 80 }, std::tuple { samplesColumn, "Samples", 170 },
           std::tuple { notesColumn, "Notes", 150 } })
        header.addColumn (name, column, width, 30, -1, juce::TableHeaderComponent::notSortable);

    // With stretch-to-fit on, the widths above only set the columns' proportions, and the header
    // scales them to the table's width.
    header.setStretchToFitActive (true);
    table.setRowHeight (22);
    table.setColour (juce::ListBox::outlineColourId, lineColour);
    table.setOutlineThickness (1);
    table.setTitle ("Planned banks");
    addAndMakeVisible (table);

    details.setMultiLine (true);
    details.setReadOnly (true);
    details.setScrollbarsShown (true);
    details.setCaretVisible (false);
    details.setFont (getEmbeddedFont().withPointHeight (11.0f));
    details.setTitle ("The bank's slots");
    addAndMakeVisible (details);

    refusal.setColour (juce::Label::textColourId, failureColour);
    refusal.setFont (getEmbeddedFont().withPointHeight (11.0f));
    addAndMakeVisible (refusal);

    setSize (600, 340);
    // showDetails is called directly so the text is filled even when the plan has no banks; row 0
    // is then out of range and only the plan's own notes are shown.
    table.selectRow (0);
    showDetails (0);
}

// Returns null until the table has made a component for that cell, and for any column whose cell
// holds no Label.
juce::Label* CardPlanTable::getCell (Column column, int bank)
{
    return dynamic_cast<juce::Label*> (table.getCellComponent (column, bank));
}

void CardPlanTable::resized()
{
    auto area = getLocalBounds();
    refusal.setBounds (area.removeFromBottom (20));
    // At the starting size of 600 by 340, the refusal line takes 20, which leaves 320; a third of
    // that is 106, under the cap of 110, so the details get 106 and the table gets the remaining
    // 210 after the 4-pixel gap.
    details.setBounds (area.removeFromBottom (juce::jmin (110, area.getHeight() / 3)));
    area.removeFromBottom (4);
    table.setBounds (area);
}

void CardPlanTable::paintRowBackground (juce::Graphics& g, int, int width, int height, bool selected)
{
    g.fillAll (selected ? accentColour.withAlpha (0.15f) : juce::Colours::white);
    g.setColour (lineColour);
    g.drawHorizontalLine (height - 1, 0.0f, (float) width);
}

// For a bank that replaces one on the card and has two notes, this reads "replaces the card's Bank
// <number>; 2 notes". It is empty when neither applies.
juce::String CardPlanTable::describeNotes (const CardBuild::Bank& bank) const
{
    juce::StringArray parts;

    if (bank.replacesBank)
        parts.add ("replaces the card's Bank " + bank.number);

    if (! bank.notes.isEmpty())
        parts.add (juce::String (bank.notes.size()) + (bank.notes.size() == 1 ? " note" : " notes"));

    return parts.joinIntoString ("; ");
}

void CardPlanTable::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (row < 0 || row >= getNumRows())
        return;

    const auto& bank = plan->banks[(size_t) row];
    juce::String text;

    // The number and name columns leave the text empty here, because their labels cover those
    // cells.
    if (column == folderColumn)
    {
        text = bank.folder.getFileName();
    }
    else if (column == samplesColumn)
    {
        juce::StringArray names;

        for (const auto& slot : bank.slots)
            names.add (slot.sampleName);

        // For three slots named a, b and c, this gives "3: a, b, c".
        text = juce::String ((int) bank.slots.size()) + ": " + names.joinIntoString (", ");
    }
    else if (column == notesColumn)
    {
        text = describeNotes (bank);
    }

    g.setColour (column == notesColumn ? failureColour : inkColour);
    g.setFont (getEmbeddedFont().withPointHeight (11.0f));
    g.drawText (text, juce::Rectangle<int> (width, height).reduced (4, 0), juce::Justification::centredLeft, true);
}

juce::Component* CardPlanTable::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // Only the number and name cells get components. Every other cell is painted, and since none
    // of them was ever given a component, existing should be null there.
    if (column != numberColumn && column != nameColumn)
    {
        jassert (existing == nullptr);
        return nullptr;
    }

    // The table owns its cells' components.
    auto* label = dynamic_cast<juce::Label*> (existing);

    if (label == nullptr)
    {
        // Ownership passes to the table, which hands the same label back as existing on later
        // refreshes, so it is made once per cell.
        label = std::make_unique<juce::Label>().release();
        label->setEditable (true);
        label->setFont (getEmbeddedFont().withPointHeight (11.0f));
        label->setColour (juce::Label::textColourId, inkColour);
        label->setColour (juce::Label::outlineColourId, lineColour.withAlpha (0.6f));
        label->setTooltip (column == numberColumn ? "Click to give the bank another number"
                                                  : "Click to give the bank another name");
    }

    if (row >= getNumRows())
        return label;

    const auto& bank = plan->banks[(size_t) row];
    label->setText (column == numberColumn ? bank.number : bank.name, juce::dontSendNotification);
    label->setTitle ((column == numberColumn ? "Number of the bank from " : "Name of the bank from ")
                     + bank.folder.getFileName());
    // Both callbacks are set again on every refresh, so the row they capture is the row the reused
    // label shows now. The number takes up to two digits; the name takes up to
    // CardBuild::maxBankNameLength characters of any kind.
    label->onEditorShow = [this, label, row, column]
    {
        table.selectRow (row);

        if (auto* editor = label->getCurrentTextEditor())
            editor->setInputRestrictions (column == numberColumn ? 2 : CardBuild::maxBankNameLength,
                                          column == numberColumn ? "0123456789" : juce::String());
    };
    label->onTextChange = [this, label, row, column] { take (row, (Column) column, label->getText()); };
    return label;
}

void CardPlanTable::take (int row, Column column, const juce::String& typed)
{
    if (row < 0 || row >= getNumRows())
        return;

    // renumber and rename return why the value was refused, or an empty string when it was taken,
    // so a success clears the refusal line.
    const auto why = column == numberColumn ? plan->renumber ((size_t) row, typed) : plan->rename ((size_t) row, typed);
    refusal.setText (why, juce::dontSendNotification);

    // A refused value goes back to the bank's own; a taken one may change its notes.
    table.updateContent();
    table.repaintRow (row);
    showDetails (row);
}

juce::String CardPlanTable::getCellTooltip (int row, int column)
{
    if (row < 0 || row >= getNumRows() || column != notesColumn)
        return {};

    // Only the notes column has a tooltip: the bank's notes, one per line.
    return plan->banks[(size_t) row].notes.joinIntoString ("\n");
}

void CardPlanTable::selectedRowsChanged (int lastRowSelected)
{
    showDetails (lastRowSelected);
}

// Writes a header line for the bank, then its slots numbered from 1 as "sample <- file", then its
// notes marked "!", and last the plan's notes. For a row out of range, such as -1 when nothing is
// selected, only the plan's notes are shown.
void CardPlanTable::showDetails (int row)
{
    juce::StringArray lines;

    if (row >= 0 && row < getNumRows())
    {
        const auto& bank = plan->banks[(size_t) row];
        lines.add ("Bank " + bank.number + " \"" + bank.name + "\" from " + bank.folder.getFullPathName());

        for (size_t n = 0; n < bank.slots.size(); ++n)
            lines.add ("  " + juce::String ((int) n + 1) + ": " + bank.slots[n].sampleName + " <- "
                       + bank.slots[n].file.getFileName());

        for (const auto& note : bank.notes)
            lines.add ("  ! " + note);
    }

    for (const auto& note : plan->notes)
        lines.add ("! " + note);

    details.setText (lines.joinIntoString ("\n"), false);
}
} // namespace Vesk
