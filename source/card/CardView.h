#pragma once

#include "bank/card/CardBankOperations.h"
#include "bank/card/CardBuild.h"
#include "bank/card/CardCheck.h"
#include "bank/card/CardTrash.h"
#include "card/CardPlanTable.h"
#include "card/CardTask.h"
#include "style/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace Vesk
{
/** A card at a glance and by hand: a row for each bank position 1 to 99 (its number, name, the eight slots as
    cells, the total length and size, a mark where the check found something), a bar of the card's used and
    free space, and a status line that says every outcome.

    The card is read by its headers at once, and "Check card" reads every sample whole and lists the findings
    by bank; the fixes, and the banks' moves, copies, swaps, removals, backup and restore, are asked about
    first, then run off the message thread, each all or nothing. A move, a swap, a copy or a removal made here
    can be undone while the view lives. Its commands are those of the program's one command manager. */
class CardView : public juce::Component,
                 public juce::ApplicationCommandTarget,
                 public juce::DragAndDropContainer,
                 public juce::DragAndDropTarget,
                 private juce::ListBoxModel,
                 private juce::Timer
{
public:
    /** Reads the card at once, and registers the view's commands with the manager. */
    CardView (const juce::File& card, juce::ApplicationCommandManager&);
    ~CardView() override;

    const juce::File& getCard() const noexcept { return card; }

    /** Reads the card again, by its headers. */
    void refresh();

    /** "Check card": every sample read whole, the findings listed; while it runs, it stops it. */
    void checkWholeCard();

    /** Whether a check or a change of the card is under way. */
    bool isBusy() const noexcept { return checking != nullptr || changing != nullptr; }

    /** The last check's result, once the first read is done. */
    const CardCheck::Result* getResult() const noexcept { return result ? &*result : nullptr; }

    /** What a bank position's row shows, as words: "7 Drums [k s - - - - - !] 1.20 s 105.8 KB !" (a cell is
        the first letter of its sample's name, "-" for none, "!" for a finding); "7" for an empty position. */
    juce::String describeRow (int bankNumber) const;

    /** The findings as the list below the rows shows them, grouped by bank. */
    juce::String describeFindings() const;

    /** The question the view is waiting on an answer to ("Fix 3 findings?"), while there is one. */
    juce::AlertWindow* getQuestion() noexcept { return question.get(); }

    /** "Make banks from folders...": plans a bank of each folder of the source that holds audio files and loads
        them off the message thread, shows the plan and asks, then writes the banks. The dialog leads here. */
    void planBanks (const juce::File& source);

    /** The selected rows' bank numbers. */
    juce::Array<int> getSelectedBanks() const;

    /** The right-click menu of the rows, made of the view's commands. */
    juce::PopupMenu createMenu();

    /** Told when a bank is to be opened in the editor (Return, a double click, the menu): its folder. */
    std::function<void (const juce::File& bankFolder)> onOpenBank;

    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int highestBankNumber = 99;
    static constexpr int rowHeight = 26;

private:
    // The bank folder at a position, and what the check found in it.
    struct Position
    {
        const CardFolder::Bank* bank = nullptr;
        std::array<bool, 8> slotFindings {};
        int findings = 0;
    };

    // A change made here that the view can take back.
    struct UndoStep
    {
        enum class Kind
        {
            move,
            swap,
            removeCopy,
            putBack
        };

        Kind kind;
        int first, second;
        std::shared_ptr<const CardTrash::Trashed> trashed = {}; // where a removed bank went
    };

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void focusOfChildComponentChanged (FocusChangeType) override;
    int getNumRows() override { return highestBankNumber; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    static void paintCells (juce::Graphics&, const Position&, juce::Rectangle<int> cells); // a cell per slot
    juce::String getTooltipForRow (int row) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void timerCallback() override;

    // A row dragged onto another position moves its bank there (a swap, after a question, onto a used one);
    // with Ctrl held, copies it.
    void mouseDrag (const juce::MouseEvent&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void showDropTarget (int row);
    juce::String describeDrop (int to) const; // what a drop on the position does: "Move Bank 1 to Bank 4; ..."

    void startCheck (CardCheck::Depth);
    void takeResult (const CardCheck::Result&, CardCheck::Depth);
    void placeBanks();                    // each bank of the result at its position, with its findings
    juce::String describeSummary() const; // "4 banks, 2 findings"
    void openSelected();

    // Asks, then runs the change when the answer is the button's.
    void makeQuestion (const juce::String& title, const juce::String& message, const juce::String& button);
    void ask (const juce::String& title, const juce::String& message, const juce::String& button,
              std::function<void()> onYes);
    void askNumber (const juce::String& title, const juce::String& message, std::function<void (int)> onNumber);

    void fix (bool selectedOnly);
    void moveTo (int from);
    void moveOrAskToSwap (int from, int to);
    void copyTo (int from);
    void copyBank (int from, int to);
    void swapWith (int from);
    void remove (int number);
    void backUp();
    void restore();
    void makeBanks();
    void askToMakeBanks (std::shared_ptr<CardBuild>, std::shared_ptr<CardBuild::Plan>);
    void undo();

    void runBankChange (const juce::String& doing, const juce::String& done,
                        std::function<CardOutcome (CardBankOperations&, const CardProgress&)> change,
                        std::optional<UndoStep> undoStep);
    void runChange (const juce::String& doing, const juce::String& done, CardTask<CardOutcome>::Job job,
                    std::function<void()> stop, std::optional<UndoStep> undoStep, bool checkWholeAfter);

    int selectedBank() const;
    bool isUsed (int number) const;
    void paintSpaceBar (juce::Graphics&, juce::Rectangle<int> area) const;
    void updateButtons();

    const juce::File card;
    juce::ApplicationCommandManager& commands;
    std::optional<CardCheck::Result> result;
    std::array<Position, highestBankNumber + 1> positions {};
    std::unique_ptr<CardTask<CardCheck::Result>> checking;
    std::unique_ptr<CardTask<CardOutcome>> changing;
    juce::String changingLabel; // what the change under way says it does, "Moving..."
    CardCheck::Depth checkingDepth = CardCheck::Depth::headers;
    std::vector<UndoStep> undoSteps;

    // What the last change came to, said until the card read after it is shown.
    struct Said
    {
        juce::String text;
        bool failure = false;
        juce::String details;
    };

    std::optional<Said> lastChange;
    std::unique_ptr<juce::AlertWindow> question;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::Label title;
    juce::TextButton checkButton { "Check card" };
    juce::TextButton fixSelectedButton { "Fix selected" };
    juce::TextButton fixAllButton { "Fix all" };
    juce::TextButton makeBanksButton { "Make banks..." };
    std::unique_ptr<CardPlanTable> planTable; // in the question of "Make banks from folders..."
    juce::ListBox rows { "banks", this };
    juce::TextEditor findingsList;
    StatusLine status;
    juce::Rectangle<int> spaceBarArea;
    int draggedBank = 0, dropRow = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CardView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardView)
};
} // namespace Vesk
