#pragma once

#include "bank/card/BackgroundCardCheck.h"
#include "style/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

namespace Vesk
{
/** A card at a glance: a row for each bank position 1 to 99 (its number, name, the eight slots as cells, the
    total length and size, a mark where the check found something), a bar of the card's used and free space,
    and a status line. The card is read and checked off the message thread: at once by its headers, and by
    every sample read whole on "Check card", which lists the findings by bank and can be stopped. */
class CardView : public juce::Component,
                 private juce::ListBoxModel,
                 private juce::Timer
{
public:
    explicit CardView (const juce::File& card);
    ~CardView() override;

    const juce::File& getCard() const noexcept { return card; }

    /** Reads the card again, by its headers. */
    void refresh();

    /** "Check card": every sample read whole, the findings listed; pressed again while it runs, it stops. */
    void checkWholeCard();

    bool isChecking() const noexcept { return running != nullptr; }

    /** The last result, once the first read is done. */
    const CardCheck::Result* getResult() const noexcept { return result ? &*result : nullptr; }

    /** What a bank position's row shows, as words: "7 Drums [k s - - - - - !] 1.20 s 105.8 KB !" (a cell is
        the first letter of its sample's name, "-" for none, "!" for a finding); "7" for an empty position. */
    juce::String describeRow (int bankNumber) const;

    /** The findings as the list below the rows shows them, grouped by bank. */
    juce::String describeFindings() const;

    /** Told when a row is opened (Return or a double click): the bank folder at that position. */
    std::function<void (const juce::File& bankFolder)> onOpenBank;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int highestBankNumber = 99;
    static constexpr int rowHeight = 26;

private:
    int getNumRows() override { return highestBankNumber; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getTooltipForRow (int row) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void timerCallback() override;

    void start (CardCheck::Depth);
    void takeResult (const CardCheck::Result&, CardCheck::Depth);

    /** The bank folder at the position, and what the check found in it. */
    struct Position
    {
        const CardFolder::Bank* bank = nullptr;
        std::array<bool, 8> slotFindings {};
        int findings = 0;
    };

    void openRow (int row);
    void paintSpaceBar (juce::Graphics&, juce::Rectangle<int> area) const;

    const juce::File card;
    std::optional<CardCheck::Result> result;
    std::array<Position, highestBankNumber + 1> positions {};
    std::unique_ptr<BackgroundCardCheck> running;
    CardCheck::Depth runningDepth = CardCheck::Depth::headers;

    juce::Label title;
    juce::TextButton checkButton { "Check card" };
    juce::ListBox rows { "banks", this };
    juce::TextEditor findingsList;
    StatusLine status;
    juce::Rectangle<int> spaceBarArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardView)
};
} // namespace Vesk
