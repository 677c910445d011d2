#pragma once

#include "bank/card/CardBuild.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Vesk
{
/** The plan of "Make banks from folders..." to review and change before anything is written: a row for each
    bank (its folder, its number and name, which can be typed over, its samples, and what the plan changed or
    left out), and below, the selected bank's slots, file by file, and the plan's notes. A number or name the
    bank can't take is refused where it is typed, and the line below says why. */
class CardPlanTable : public juce::Component,
                      private juce::TableListBoxModel
{
public:
    explicit CardPlanTable (std::shared_ptr<CardBuild::Plan>);

    enum Column
    {
        folderColumn = 1,
        numberColumn,
        nameColumn,
        samplesColumn,
        notesColumn
    };

    /** The editor of a bank's number or name, once the table has made it (after a layout). */
    juce::Label* getCell (Column, int bank);

    /** Why the last number or name typed was refused, or empty. */
    juce::String getRefusal() const { return refusal.getText(); }

    void resized() override;

private:
    int getNumRows() override { return (int) plan->banks.size(); }
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    juce::String getCellTooltip (int row, int column) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void take (int row, Column, const juce::String& typed);
    juce::String describeNotes (const CardBuild::Bank&) const;
    void showDetails (int row);

    const std::shared_ptr<CardBuild::Plan> plan;
    juce::TableListBox table { "plan", this };
    juce::TextEditor details;
    juce::Label refusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardPlanTable)
};
} // namespace Vesk
