/*
 * Shows a card folder as a list of bank positions from 1 to highestBankNumber, with a bar for the
 * space used, a findings text and a status line, and drives everything through commands. The state
 * is the latest CardCheck result and the positions index built from it, plus two CardTask slots:
 * checking, for a header read or a whole check, and changing, which holds at most one running
 * change. Every change goes through runChange. When it finishes, runChange records the undo step,
 * keeps what to say in lastChange and starts a new check, and takeResult then rebuilds the
 * positions, the list and the status. Drags within the list move, swap or copy banks, and all
 * questions share one AlertWindow held in question.
 */
#include "card/CardView.h"

#include "bank/card/CardBackup.h"
#include "bank/card/CardFix.h"
#include "slot/CommandIDs.h"
#include "slot/CommandTable.h"
#include "style/CommandMenuItem.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

#include <map>
#include <utility>

namespace Vesk
{
namespace
{
    constexpr int numSlots = 8;
    // Row widths are in pixels. A row's eight slot cells take 8 × (13 + 4) = 136.
    constexpr int numberWidth = 34, nameWidth = 92, cellSize = 13, cellGap = 4, lengthWidth = 64, sizeWidth = 72;

    // The sample the slot keeps, if it holds one.
    const CardFolder::Sample* keptSample (const CardFolder::Slot& slot)
    {
        // Only the first sample in the slot counts as the one it keeps.
        return slot.samples.empty() ? nullptr : &slot.samples.front();
    }

    // Looks the slot up by its number, not its index, so a bank with missing slots still maps slot
    // n correctly; null means the bank has no slot n.
    const CardFolder::Slot* slotOf (const CardFolder::Bank& bank, int number)
    {
        for (const auto& slot : bank.slots)
            if (slot.number == number)
                return &slot;

        return nullptr;
    }

    // Adds up the lengths of the kept samples only; a slot without a sample adds nothing.
    double lengthOf (const CardFolder::Bank& bank)
    {
        auto seconds = 0.0;

        for (const auto& slot : bank.slots)
            if (const auto* sample = keptSample (slot))
                seconds += sample->lengthInSeconds();

        return seconds;
    }

    // Uses the kept samples' entry sizes, so files beyond the first sample in a slot are not
    // counted.
    juce::int64 sizeOf (const CardFolder::Bank& bank)
    {
        juce::int64 bytes = 0;

        for (const auto& slot : bank.slots)
            if (const auto* sample = keptSample (slot))
                bytes += sample->entry.size;

        return bytes;
    }

    juce::String bankName (const CardFolder::Bank& bank)
    {
        return bank.infoLine.value_or (juce::String());
    }
} // namespace

CardView::CardView (const juce::File& cardFolder, juce::ApplicationCommandManager& commandManager)
    : card (cardFolder),
      commands (commandManager)
{
    setComponentID ("card");
    // Registering asks this target for its commands and their info. No check has finished yet, so
    // idle is false and only the check command can be active at first.
    commands.registerAllCommandsForTarget (this);

    title.setText (card.getFullPathName(), juce::dontSendNotification);
    title.setFont (getEmbeddedFont().withPointHeight (12.0f));
    title.setColour (juce::Label::textColourId, inkColour);
    title.setMinimumHorizontalScale (0.5f);
    addAndMakeVisible (title);

    // Each button triggers its command through the manager, so it is enabled and disabled by
    // getCommandInfo and gets a tooltip from the command.
    for (auto [button, id, command] : { std::tuple { &checkButton, "check", CommandIDs::cardCheck },
                                        std::tuple { &fixSelectedButton, "fixSelected", CommandIDs::cardFixSelected },
                                        std::tuple { &fixAllButton, "fixAll", CommandIDs::cardFixAll },
                                        std::tuple { &makeBanksButton, "makeBanks", CommandIDs::cardMakeBanks } })
    {
        button->setComponentID (id);
        button->setCommandToTrigger (&commands, command, true);
        addAndMakeVisible (*button);
    }

    rows.setComponentID ("banks");
    rows.setRowHeight (rowHeight);
    // Multiple selection is what lets Fix selected cover several banks at once.
    rows.setMultipleSelectionEnabled (true);
    rows.setColour (juce::ListBox::backgroundColourId, juce::Colours::white);
    rows.setColour (juce::ListBox::outlineColourId, lineColour);
    rows.setOutlineThickness (1);
    rows.setTitle ("Banks");
    // The listener also watches the rows' children, so a drag that starts on a row reaches this
    // view's mouseDrag.
    rows.addMouseListener (this, true);
    addAndMakeVisible (rows);

    findingsList.setMultiLine (true);
    findingsList.setReadOnly (true);
    findingsList.setScrollbarsShown (true);
    findingsList.setCaretVisible (false);
    findingsList.setFont (getEmbeddedFont().withPointHeight (11.0f));
    findingsList.setTitle ("Findings");
    // The findings list stays hidden until the first whole check fills it.
    addChildComponent (findingsList);

    addAndMakeVisible (status);
    setSize (680, 620);
    // Starts the quick header read that fills the list.
    refresh();
}

CardView::~CardView()
{
    // The jobs' threads are stopped before what they feed goes.
    checking.reset();
    changing.reset();
}

void CardView::refresh()
{
    // A refresh reads only headers, which is quick and shows no percentage.
    startCheck (CardCheck::Depth::headers);
}

void CardView::checkWholeCard()
{
    // The check command works as a toggle. While a whole check runs, it only asks the check to
    // stop; the task stays until its result arrives, and takeResult clears it then.
    if (checking != nullptr && checkingDepth == CardCheck::Depth::wholeSamples)
    {
        checking->stop();
        return;
    }

    startCheck (CardCheck::Depth::wholeSamples);
}

void CardView::startCheck (CardCheck::Depth depth)
{
    // Destroying the previous task stops its job and waits for it, and that task's completion is
    // never called, so at most one check runs and only the newest one reports.
    checking.reset();
    checkingDepth = depth;
    // The stop flag is shared by the job and its stopper; the job's capture keeps it alive for as
    // long as CardCheck::run holds a pointer to it.
    auto stop = std::make_shared<std::atomic<bool>> (false);
    checking = std::make_unique<CardTask<CardCheck::Result>> (
        "Card check",
        [cardFolder = card, depth, stop] (const CardProgress& progress)
        { return CardCheck::run (cardFolder, depth, progress, stop.get()); },
        [stop] { *stop = true; },
        [safe = juce::WeakReference<CardView> (this), depth] (const CardCheck::Result& checked)
        {
            if (safe != nullptr)
                safe->takeResult (checked, depth);
        });

    status.showProgress (depth == CardCheck::Depth::wholeSamples ? "Checking..." : "Reading the card...");
    updateButtons();
    // Every 100 ms the timer writes the running job's percentage into the status.
    startTimer (100);
}

void CardView::timerCallback()
{
    // A running change takes precedence over a check. At a progress of 0.374 the status reads
    // "Moving... 37%".
    if (changing != nullptr)
        status.showProgress (changingLabel + " " + juce::String (juce::roundToInt (changing->getProgress() * 100.0))
                             + "%");
    else if (checking != nullptr && checkingDepth == CardCheck::Depth::wholeSamples)
        status.showProgress ("Checking... " + juce::String (juce::roundToInt (checking->getProgress() * 100.0)) + "%");
}

void CardView::focusOfChildComponentChanged (FocusChangeType)
{
    // The buttons follow the commands' target, which is where the focus is.
    commands.commandStatusChanged();
}

void CardView::updateButtons()
{
    const auto checkingWhole = checking != nullptr && checkingDepth == CardCheck::Depth::wholeSamples;
    // The button's text follows the same test that renames the command to "Stop the check" in
    // getCommandInfo.
    checkButton.setButtonText (checkingWhole ? "Stop" : "Check card");
    commands.commandStatusChanged();
}

void CardView::takeResult (const CardCheck::Result& checked, CardCheck::Depth depth)
{
    // The task's job has already finished when this runs, so the reset only joins its thread.
    checking.reset();

    // The timer keeps running while a change is still reporting progress.
    if (changing == nullptr)
        stopTimer();

    result = checked;
    placeBanks();
    rows.updateContent();
    rows.repaint();
    // The space bar is painted by the view itself rather than by a child, so its area is repainted
    // here.
    repaint (spaceBarArea);
    updateButtons();

    if (! result->card)
    {
        status.show (card.getFullPathName() + " can't be read as a folder", true);
        return;
    }

    const auto found = (int) result->findings.size();
    const auto summary = describeSummary();
    // lastChange is used once: its words are shown with this result and then cleared, so later
    // refreshes show only the summary.
    const auto change = std::exchange (lastChange, std::nullopt);

    // Only a whole check shows the findings list, and showing it changes the layout. For example,
    // after a fix the status reads "Fixed 2 findings. Checked: 4 banks, nothing found", and it is
    // marked as a failure when anything was found or the change failed.
    if (depth == CardCheck::Depth::wholeSamples)
    {
        findingsList.setText (describeFindings(), false);
        findingsList.setVisible (true);
        resized();
        status.show ((change ? change->text + ". " : juce::String()) + "Checked: " + summary,
                     found > 0 || (change && change->failure), change ? change->details : juce::String());
    }
    else if (change)
    {
        status.show (change->text, change->failure, change->details);
    }
    else
    {
        status.show (summary, false);
    }
}

void CardView::placeBanks()
{
    // Clears every position. The positions are indexed by bank number, so index 0 stays unused.
    positions = {};

    // The first bank found with a given number takes its position. A bank with no number, or a
    // number outside 1 to highestBankNumber, gets no position and so no row.
    if (result->card)
        for (const auto& bank : result->card->banks)
            if (bank.number && *bank.number >= 1 && *bank.number <= highestBankNumber
                && positions[(size_t) *bank.number].bank == nullptr)
                positions[(size_t) *bank.number].bank = &bank;

    // Findings for the whole card, with no bank, and findings for out-of-range banks add to no
    // row. A finding's slot marks cell slot - 1 only when that slot fits the cells.
    for (const auto& finding : result->findings)
    {
        if (! finding.bank || *finding.bank < 1 || *finding.bank > highestBankNumber)
            continue;

        auto& position = positions[(size_t) *finding.bank];
        ++position.findings;

        if (finding.slot && *finding.slot >= 1 && *finding.slot <= (int) position.slotFindings.size())
            position.slotFindings[(size_t) *finding.slot - 1] = true;
    }
}

juce::String CardView::describeSummary() const
{
    // Counts positions rather than the card's banks, so banks that were left unplaced are not
    // counted. One example: "3 banks, 1 finding (stopped before the end)".
    auto banks = 0;

    for (const auto& position : positions)
        banks += position.bank != nullptr ? 1 : 0;

    const auto found = (int) result->findings.size();
    return juce::String (banks) + (banks == 1 ? " bank" : " banks") + ", "
         + (found == 0 ? juce::String ("nothing found")
                       : juce::String (found) + (found == 1 ? " finding" : " findings"))
         + (result->stopped ? " (stopped before the end)" : "");
}

juce::String CardView::describeFindings() const
{
    // With no result there is no text. With the card read and no findings, the list says that
    // every bank is fine.
    if (! result || result->findings.empty())
        return result && result->card ? "Nothing found: the sampler takes every bank as it is." : "";

    // The map sorts the findings by bank. Card-wide findings use key 0, so they come first under
    // "The card".
    std::map<int, juce::StringArray> byBank;

    for (const auto& finding : result->findings)
    {
        // Where in its bank, as the card's own path shows it: "3/snare.wav".
        const auto place = finding.file.isEmpty() ? (finding.slot ? "Slot " + juce::String (*finding.slot) : "")
                         : finding.bank           ? finding.file.fromFirstOccurrenceOf ("/", false, false)
                                                  : finding.file;
        // Each line is "place: text", with " (fix: ...)" added when the finding has a fix; a
        // finding with no place is shown without the prefix.
        byBank[finding.bank.value_or (0)].add ((place.isEmpty() ? juce::String() : place + ": ") + finding.text
                                               + (finding.hasFix() ? " (fix: " + finding.fixText + ")" : ""));
    }

    juce::StringArray lines;

    for (const auto& [bank, findings] : byBank)
    {
        lines.add (bank == 0 ? juce::String ("The card") : "Bank " + juce::String (bank));

        for (const auto& line : findings)
            lines.add ("    " + line);
    }

    return lines.joinIntoString ("\n");
}

// Spells a row out as text. An empty position gives just its number. A used one gives the number,
// the name, one character per slot ("!" for a finding, the first letter of the kept sample, or "-"
// for empty), the length to two decimals, the size, and a trailing " !" when the bank has
// findings. For example: "4 Kit [k ! - - - - - -] 1.50 s 120 KB".
juce::String CardView::describeRow (int bankNumber) const
{
    const auto& position = positions[(size_t) bankNumber];

    if (position.bank == nullptr)
        return juce::String (bankNumber);

    juce::String cells;

    for (int n = 1; n <= numSlots; ++n)
    {
        const auto* slot = slotOf (*position.bank, n);
        const auto* sample = slot != nullptr ? keptSample (*slot) : nullptr;
        cells << (n > 1 ? " " : "")
              << (position.slotFindings[(size_t) n - 1] ? juce::String ("!")
                  : sample != nullptr                   ? sample->name().substring (0, 1)
                                                        : juce::String ("-"));
    }

    return juce::String (bankNumber) + " " + bankName (*position.bank) + " [" + cells + "] "
         + juce::String (lengthOf (*position.bank), 2) + " s "
         + juce::File::descriptionOfSizeInBytes (sizeOf (*position.bank)) + (position.findings > 0 ? " !" : "");
}

void CardView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Row r shows bank r + 1, because the positions are indexed by bank number.
    const auto number = row + 1;
    const auto& position = positions[(size_t) number];
    auto area = juce::Rectangle<int> (width, height).reduced (6, 0);

    if (selected)
        g.fillAll (accentColour.withAlpha (0.15f));

    // An outline marks the row a drag would drop on.
    if (row == dropRow)
    {
        g.setColour (accentColour);
        g.drawRect (juce::Rectangle<int> (width, height), 2);
    }

    g.setColour (lineColour);
    g.drawHorizontalLine (height - 1, 0.0f, (float) width);

    // An empty position shows only its number, drawn faintly.
    const auto faint = position.bank == nullptr;
    g.setFont (getEmbeddedFont().withPointHeight (12.0f));
    g.setColour (faint ? lineColour : inkColour);
    g.drawText (juce::String (number), area.removeFromLeft (numberWidth), juce::Justification::centredLeft);

    if (faint)
        return;

    const auto& bank = *position.bank;
    g.drawText (bankName (bank), area.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);

    // The cells get exactly the 136 pixels they need and are centred vertically at cellSize high.
    paintCells (g, position,
                area.removeFromLeft (numSlots * (cellSize + cellGap))
                    .withSizeKeepingCentre (numSlots * (cellSize + cellGap), cellSize));

    g.setColour (mutedTextColour);
    g.setFont (getEmbeddedFont().withPointHeight (11.0f));
    g.drawText (juce::String (lengthOf (bank), 2) + " s", area.removeFromLeft (lengthWidth),
                juce::Justification::centredRight);
    g.drawText (juce::File::descriptionOfSizeInBytes (sizeOf (bank)), area.removeFromLeft (sizeWidth),
                juce::Justification::centredRight);

    if (position.findings > 0)
    {
        g.setColour (failureColour);
        g.setFont (getEmbeddedFont().withPointHeight (12.0f).boldened());
        g.drawText (juce::String (position.findings) + (position.findings == 1 ? " finding" : " findings"),
                    area.withTrimmedLeft (8), juce::Justification::centredLeft);
    }
}

void CardView::paintCells (juce::Graphics& g, const Position& position, juce::Rectangle<int> cells)
{
    for (int n = 1; n <= numSlots; ++n)
    {
        // Cell n starts at (n - 1) × 17 and is 13 wide, which leaves a 4-pixel gap after it.
        const auto cell = cells.removeFromLeft (cellSize + cellGap).withWidth (cellSize).toFloat();
        const auto* slot = slotOf (*position.bank, n);
        const auto filled = slot != nullptr && keptSample (*slot) != nullptr;
        const auto marked = position.slotFindings[(size_t) n - 1];

        // A finding wins over a sample. A slot with neither is drawn only as an outline.
        g.setColour (marked ? failureColour : filled ? accentColour : lineColour);

        if (filled || marked)
            g.fillRoundedRectangle (cell, 2.5f);
        else
            g.drawRoundedRectangle (cell.reduced (0.5f), 2.5f, 1.0f);
    }
}

juce::String CardView::getTooltipForRow (int row)
{
    // Lists the kept samples by slot number and skips empty slots; an empty position has no
    // tooltip.
    const auto& position = positions[(size_t) row + 1];

    if (position.bank == nullptr)
        return {};

    juce::StringArray lines;

    for (int n = 1; n <= numSlots; ++n)
        if (const auto* slot = slotOf (*position.bank, n))
            if (const auto* sample = keptSample (*slot))
                lines.add (juce::String (n) + ": " + sample->name());

    return lines.joinIntoString ("\n");
}

juce::Array<int> CardView::getSelectedBanks() const
{
    // Converts the zero-based rows into bank numbers.
    juce::Array<int> banks;
    const auto selected = rows.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        banks.add (selected[i] + 1);

    return banks;
}

int CardView::selectedBank() const
{
    const auto row = rows.getLastRowSelected();
    // 0 stands for no selection, since no bank has the number 0.
    return row >= 0 ? row + 1 : 0;
}

bool CardView::isUsed (int number) const
{
    // The range test keeps every caller's number inside the positions before it is used as an
    // index.
    return number >= 1 && number <= highestBankNumber && positions[(size_t) number].bank != nullptr;
}

void CardView::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    // Only popup clicks open the menu. A right-click on an unselected row selects that row alone;
    // one inside the selection keeps the whole selection.
    if (! event.mods.isPopupMenu())
        return;

    if (! rows.isRowSelected (row))
        rows.selectRow (row);

    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rows).withMousePosition());
}

void CardView::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    openSelected();
}

void CardView::returnKeyPressed (int)
{
    openSelected();
}

void CardView::deleteKeyPressed (int)
{
    // Delete goes through the command manager, the same path as the menu's Remove.
    commands.invokeDirectly (CommandIDs::cardRemove, false);
}

void CardView::mouseDrag (const juce::MouseEvent& event)
{
    // The rows' drags are the view's own: the list's would show the row in a window of its own, which can
    // outstay the drop.
    if (isDragAndDropActive() || changing != nullptr || event.getDistanceFromDragStart() < 6
        || ! rows.isParentOf (event.eventComponent))
        return;

    // The event comes from a row's child, so the press point is converted into the list's
    // coordinates; the row is taken from where the press was, not where the pointer is now.
    const auto pressed = rows.getLocalPoint (event.eventComponent, event.getMouseDownPosition());
    const auto row = rows.getRowContainingPosition (pressed.x, pressed.y);

    // Only a used position can be dragged; a press outside any row gives -1, and 0 is never used.
    if (! isUsed (row + 1))
        return;

    // The picture is painted by the same code as a selected row and then faded to 60% opacity.
    juce::Image picture (juce::Image::ARGB, rows.getVisibleRowWidth(), rowHeight, true);
    {
        juce::Graphics g (picture);
        paintListBoxItem (row, g, picture.getWidth(), rowHeight, true);
    }
    picture.multiplyAllAlphas (0.6f);

    // Hung from the pointer, so that the target row stays in sight above the picture.
    const juce::Point<int> offset (-pressed.x, 0);
    // The bank's number is what the drag carries, and isInterestedInDragSource checks for exactly
    // that.
    startDragging (row + 1, &rows, juce::ScaledImage (picture), false, &offset);
}

bool CardView::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts only drags that come from this view's own rows and carry a number.
    return details.sourceComponent.get() == &rows && details.description.isInt();
}

void CardView::itemDragMove (const SourceDetails& details)
{
    // The drag position is relative to this view, so it is converted into the list's coordinates.
    // Near an edge, within 20 pixels, the list scrolls by 10.
    const auto inRows = rows.getLocalPoint (this, details.localPosition);
    rows.getViewport()->autoScroll (inRows.x, inRows.y, 20, 10);
    // draggedBank is kept for describeDrop. A point outside the rows gives row -1, and
    // describeDrop returns empty for it.
    draggedBank = details.description;
    const auto row = rows.getRowContainingPosition (inRows.x, inRows.y);
    showDropTarget (row);

    // The line below says what a drop there does.
    const auto what = describeDrop (row + 1);
    // Dragging Bank 3 over a used Bank 7, for example, shows "Swap Bank 3 and Bank 7 (asked
    // first); Ctrl copies".
    status.show (what.isEmpty() ? "Drop on another position: Bank " + juce::String (draggedBank) + " stays" : what,
                 false);
}

void CardView::itemDragExit (const SourceDetails&)
{
    showDropTarget (-1);
    status.show ("Dropped elsewhere, a bank stays where it is", false);
}

void CardView::showDropTarget (int row)
{
    if (row == dropRow)
    {
        // Ctrl may have been pressed or let go without a move.
        if (row >= 0)
            rows.repaintRow (row);

        return;
    }

    rows.repaintRow (std::exchange (dropRow, row));
    rows.repaintRow (row);
}

juce::String CardView::describeDrop (int to) const
{
    const auto from = "Bank " + juce::String (draggedBank), onto = "Bank " + juce::String (to);

    // An empty result means the drop would do nothing: the target is off the rows or is the bank
    // itself.
    if (to < 1 || to == draggedBank)
        return {};

    // Ctrl is read each time this is called, so the text follows the key on the next move.
    if (juce::ModifierKeys::currentModifiers.isCtrlDown())
        return isUsed (to) ? onto + " is in use: a copy goes to a free number" : "Copy " + from + " to " + onto;

    return isUsed (to) ? "Swap " + from + " and " + onto + " (asked first); Ctrl copies"
                       : "Move " + from + " to " + onto + "; Ctrl copies";
}

void CardView::itemDropped (const SourceDetails& details)
{
    const auto inRows = rows.getLocalPoint (this, details.localPosition);
    const auto to = rows.getRowContainingPosition (inRows.x, inRows.y) + 1;
    const int from = details.description;
    const auto copies = juce::ModifierKeys::currentModifiers.isCtrlDown();
    showDropTarget (-1);

    // A drop during a running change does nothing either.
    if (to < 1 || to == from || changing != nullptr)
    {
        status.show ("Bank " + juce::String (from) + " stays where it is", false);
        return;
    }

    // A copy onto a used number is refused here rather than asked about.
    if (copies && isUsed (to))
    {
        status.show ("Bank " + juce::String (to) + " is in use: a copy goes to a free number", true);
        return;
    }

    // Once the drag's picture is gone.
    juce::MessageManager::callAsync (
        [safe = juce::WeakReference<CardView> (this), from, to, copies]
        {
            if (safe == nullptr)
                return;

            // Selecting the target row first means the bank stays selected at its new number once
            // the change has finished.
            safe->rows.selectRow (to - 1);

            if (copies)
                safe->copyBank (from, to);
            else
                safe->moveOrAskToSwap (from, to);
        });
}

void CardView::openSelected()
{
    const auto number = selectedBank();

    if (number == 0)
        return;

    if (! isUsed (number))
    {
        status.show ("Bank " + juce::String (number) + " is empty on this card", false);
        return;
    }

    // The bank's folder is handed on; nothing happens if no handler is set.
    if (onOpenBank != nullptr)
        onOpenBank (positions[(size_t) number].bank->folder.file);
}

juce::PopupMenu CardView::createMenu()
{
    juce::PopupMenu menu;
    // The menu's order is: open, then the bank operations, then undo, then the card operations.
    addCommandItem (menu, commands, CommandIDs::cardOpenInEditor);
    menu.addSeparator();

    for (const auto command :
         { CommandIDs::cardMoveTo, CommandIDs::cardCopyTo, CommandIDs::cardSwapWith, CommandIDs::cardRemove })
        addCommandItem (menu, commands, command);

    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::undo, ! undoSteps.empty());
    menu.addSeparator();

    for (const auto command : { CommandIDs::cardCheck, CommandIDs::cardFixSelected, CommandIDs::cardFixAll,
                                CommandIDs::cardBackUp, CommandIDs::cardRestore, CommandIDs::cardMakeBanks })
        addCommandItem (menu, commands, command);

    return menu;
}

void CardView::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    // The same twelve commands are handled by both getCommandInfo and perform.
    ids.addArray (std::initializer_list<juce::CommandID> {
        CommandIDs::cardOpenInEditor, CommandIDs::cardCheck, CommandIDs::cardFixSelected, CommandIDs::cardFixAll,
        CommandIDs::cardMoveTo, CommandIDs::cardCopyTo, CommandIDs::cardSwapWith, CommandIDs::cardRemove,
        CommandIDs::cardBackUp, CommandIDs::cardRestore, CommandIDs::cardMakeBanks, CommandIDs::undo });
}

void CardView::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    CommandTable::describe (command, info);
    // idle means no change is running and the last check could read the card. The bank commands
    // also need a used bank selected.
    const auto idle = changing == nullptr && result.has_value() && result->card.has_value();
    const auto bank = idle && isUsed (selectedBank());
    // True when some finding has a fix. For the selected banks only, the finding's bank must also
    // be selected, so card-wide findings count only for Fix all.
    const auto fixable = [this] (bool selectedOnly)
    {
        const auto selected = getSelectedBanks();
        return result
            && std::any_of (result->findings.begin(), result->findings.end(),
                            [&] (const CardFinding& finding) {
                                return finding.hasFix()
                                    && (! selectedOnly || (finding.bank && selected.contains (*finding.bank)));
                            });
    };

    switch (command)
    {
        case CommandIDs::cardOpenInEditor:
        case CommandIDs::cardMoveTo:
        case CommandIDs::cardCopyTo:
        case CommandIDs::cardSwapWith:
        case CommandIDs::cardRemove: info.setActive (bank); break;
        case CommandIDs::cardCheck:
            // Check stays active while a check runs, because it then stops that check.
            info.setActive (changing == nullptr);
            if (checking != nullptr && checkingDepth == CardCheck::Depth::wholeSamples)
                info.shortName = "Stop the check";
            break;
        case CommandIDs::cardFixSelected: info.setActive (idle && fixable (true)); break;
        case CommandIDs::cardFixAll: info.setActive (idle && fixable (false)); break;
        case CommandIDs::cardBackUp:
        case CommandIDs::cardRestore:
        case CommandIDs::cardMakeBanks: info.setActive (idle); break;
        case CommandIDs::undo: info.setActive (idle && ! undoSteps.empty()); break;
        default: break;
    }
}

bool CardView::perform (const InvocationInfo& info)
{
    // Unknown commands return false, which tells the manager that this target did not perform
    // them.
    switch (info.commandID)
    {
        case CommandIDs::cardOpenInEditor: openSelected(); break;
        case CommandIDs::cardCheck: checkWholeCard(); break;
        case CommandIDs::cardFixSelected: fix (true); break;
        case CommandIDs::cardFixAll: fix (false); break;
        case CommandIDs::cardMoveTo: moveTo (selectedBank()); break;
        case CommandIDs::cardCopyTo: copyTo (selectedBank()); break;
        case CommandIDs::cardSwapWith: swapWith (selectedBank()); break;
        case CommandIDs::cardRemove: remove (selectedBank()); break;
        case CommandIDs::cardBackUp: backUp(); break;
        case CommandIDs::cardRestore: restore(); break;
        case CommandIDs::cardMakeBanks: makeBanks(); break;
        case CommandIDs::undo: undo(); break;
        default: return false;
    }

    return true;
}

void CardView::makeQuestion (const juce::String& titleText, const juce::String& message, const juce::String& button)
{
    // There is one question at a time: making a new one destroys the previous window. Button 1,
    // the yes answer, answers to Return, and 0 answers to Escape.
    question = std::make_unique<juce::AlertWindow> (titleText, message, juce::MessageBoxIconType::QuestionIcon, this);
    question->addButton (button, 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

void CardView::ask (const juce::String& titleText, const juce::String& message, const juce::String& button,
                    std::function<void()> onYes)
{
    makeQuestion (titleText, message, button);
    // The window is not deleted when it is dismissed, because question owns it.
    question->enterModalState (true,
                               juce::ModalCallbackFunction::create (
                                   [safe = juce::WeakReference<CardView> (this), onYes] (int answer)
                                   {
                                       if (safe == nullptr)
                                           return;

                                       // Let go of the question first: the answer may ask another.
                                       const auto asked = std::move (safe->question);

                                       // onYes runs only after question has been released, so it
                                       // can ask another question.
                                       if (answer == 1)
                                           onYes();
                                   }),
                               false);
}

void CardView::askNumber (const juce::String& titleText, const juce::String& message,
                          std::function<void (int)> onNumber)
{
    makeQuestion (titleText, message, "OK");
    question->addTextEditor ("number", {}, "Bank number (1 to 99):");
    question->getTextEditor ("number")->setInputRestrictions (2, "0123456789");
    question->enterModalState (true,
                               juce::ModalCallbackFunction::create (
                                   [safe = juce::WeakReference<CardView> (this), onNumber] (int answer)
                                   {
                                       // The text is read before the window is released, because
                                       // the editor goes with it.
                                       if (safe == nullptr || safe->question == nullptr)
                                           return;

                                       const auto text = safe->question->getTextEditorContents ("number");
                                       const auto asked = std::move (safe->question);
                                       // Empty text, or "00", gives 0, which is out of range and
                                       // is reported as no bank number; "7" gives 7.
                                       const auto number = text.getIntValue();

                                       if (answer != 1)
                                           return;

                                       if (number < 1 || number > highestBankNumber)
                                           safe->status.show (text.quoted() + " is no bank number: 1 to 99", true);
                                       else
                                           onNumber (number);
                                   }),
                               false);
}

// The chosen findings are copied into the job, so the thread never reads result, which the next
// check replaces.
void CardView::fix (bool selectedOnly)
{
    if (! result)
        return;

    const auto selected = getSelectedBanks();
    std::vector<CardFinding> fixes;

    // This applies the same filter as fixable in getCommandInfo.
    for (const auto& finding : result->findings)
        if (finding.hasFix() && (! selectedOnly || (finding.bank && selected.contains (*finding.bank))))
            fixes.push_back (finding);

    if (fixes.empty())
    {
        status.show (selectedOnly ? "Nothing to fix in the selected banks" : "Nothing to fix", false);
        return;
    }

    juce::StringArray lines;

    for (const auto& finding : fixes)
        lines.add (finding.file + ": " + finding.fixText);

    const auto count = juce::String ((int) fixes.size()) + ((int) fixes.size() == 1 ? " finding" : " findings");
    ask ("Fix " + count + "?", "These change on the card:\n\n" + lines.joinIntoString ("\n"), "Fix",
         [this, fixes, count]
         {
             // The stop flag is shared by the fixing job and its stopper.
             auto stop = std::make_shared<std::atomic<bool>> (false);
             runChange (
                 "Fixing...", "Fixed " + count,
                 [cardFolder = card, fixes, stop] (const CardProgress& progress)
                 {
                     const auto fixed = CardFix::apply (cardFolder, fixes, progress, stop.get());
                     CardOutcome outcome;
                     // cancelled is set only when the job stopped before anything was fixed; a
                     // partial stop still reports the fixes done and any failures. The last
                     // argument asks for a whole check afterwards, so the findings list is
                     // rebuilt.
                     outcome.done = fixed.succeeded();
                     outcome.cancelled = fixed.stopped && fixed.done.isEmpty();
                     outcome.status = fixed.failures.joinIntoString ("; ");
                     outcome.notices = fixed.done;
                     return outcome;
                 },
                 [stop] { *stop = true; }, std::nullopt, true);
         });
}

void CardView::moveTo (int from)
{
    askNumber ("Move Bank " + juce::String (from),
               "Its new number:", [this, from] (int to) { moveOrAskToSwap (from, to); });
}

void CardView::moveOrAskToSwap (int from, int to)
{
    const auto fromText = "Bank " + juce::String (from), toText = "Bank " + juce::String (to);

    // A free target is moved to at once. The undo step records to and then from, so undoing moves
    // the bank back from its new number.
    if (! isUsed (to))
    {
        runBankChange (
            "Moving...", fromText + " is now " + toText,
            [from, to] (CardBankOperations& operations, const CardProgress& progress)
            { return operations.move (from, to, false, progress); },
            UndoStep { UndoStep::Kind::move, to, from });
        return;
    }

    // A used target is asked about first. A swap is undone by swapping the same pair again.
    ask ("Swap the two banks?", toText + " is in use: swap the numbers of " + fromText + " and " + toText + "?", "Swap",
         [this, from, to, fromText, toText]
         {
             runBankChange (
                 "Swapping...", fromText + " and " + toText + " swapped numbers",
                 [from, to] (CardBankOperations& operations, const CardProgress& progress)
                 { return operations.swap (from, to, progress); },
                 UndoStep { UndoStep::Kind::swap, from, to });
         });
}

void CardView::swapWith (int from)
{
    askNumber ("Swap Bank " + juce::String (from), "The bank to swap numbers with:",
               [this, from] (int other)
               {
                   runBankChange (
                       "Swapping...",
                       "Bank " + juce::String (from) + " and Bank " + juce::String (other) + " swapped numbers",
                       [from, other] (CardBankOperations& operations, const CardProgress& progress)
                       { return operations.swap (from, other, progress); },
                       UndoStep { UndoStep::Kind::swap, from, other });
               });
}

void CardView::copyTo (int from)
{
    askNumber ("Copy Bank " + juce::String (from),
               "The copy's number:", [this, from] (int to) { copyBank (from, to); });
}

// A copy is undone by removing the copy at its new number.
void CardView::copyBank (int from, int to)
{
    runBankChange (
        "Copying...", "Bank " + juce::String (from) + " was copied to Bank " + juce::String (to),
        [from, to] (CardBankOperations& operations, const CardProgress& progress)
        { return operations.copy (from, to, {}, progress); },
        UndoStep { UndoStep::Kind::removeCopy, to, from });
}

void CardView::remove (int number)
{
    if (! isUsed (number))
        return;

    const auto name = "Bank " + juce::String (number);
    // The job fills trashed on its thread, and the undo step keeps the same object, so a later
    // undo can put that bank back. There is an undo step only when CardTrash::knowsPlaces(), which
    // matches the question's wording.
    auto trashed = std::make_shared<CardTrash::Trashed>();
    ask ("Remove " + name + "?",
         name + " goes to the system's trash, from where "
             + (CardTrash::knowsPlaces() ? "Undo (Ctrl+Z) takes it back while this window is open."
                                         : "you can take it back; this window can't undo it."),
         "Remove",
         [this, number, name, trashed]
         {
             runBankChange (
                 "Removing...", name + " was moved to the trash",
                 [number, trashed] (CardBankOperations& operations, const CardProgress& progress)
                 {
                     const auto outcome = operations.remove (number, progress);
                     *trashed = operations.getLastTrashed();
                     return outcome;
                 },
                 CardTrash::knowsPlaces()
                     ? std::optional (UndoStep { UndoStep::Kind::putBack, number, number, trashed })
                     : std::nullopt);
         });
}

void CardView::backUp()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The chooser is a member so it stays alive until its asynchronous callback has run.
    chooser = std::make_unique<juce::FileChooser> (
        "Back up the card into", home.getChildFile (card.getFileName() + " backup.zip"), "*.zip", true);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::WeakReference<CardView> (this)] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();

                              // An empty file means the choice was cancelled.
                              if (safe == nullptr || file == juce::File())
                                  return;

                              // The backup object is shared by the job and the canceller, so Stop
                              // reaches the running backup.
                              auto backup = std::make_shared<CardBackup>();
                              safe->runChange (
                                  "Backing up...", "The card's banks were backed up to " + file.getFullPathName(),
                                  [backup, cardFolder = safe->card, file] (const CardProgress& progress)
                                  { return backup->backUp (cardFolder, file, progress); },
                                  [backup] { backup->cancel(); }, std::nullopt, false);
                          });
}

void CardView::restore()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    chooser = std::make_unique<juce::FileChooser> ("Restore a backup onto the card", home, "*.zip", true);
    chooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::WeakReference<CardView> (this)] (const juce::FileChooser& chosen)
        {
            const auto file = chosen.getResult();

            if (safe == nullptr || file == juce::File())
                return;

            // The restore is asked about once the file is chosen, and it runs only after a yes.
            safe->ask ("Restore the backup?",
                       "Each bank of " + file.getFileName()
                           + " takes the place of the card's bank of its number, once every file of it is verified.",
                       "Restore",
                       [safe, file]
                       {
                           auto backup = std::make_shared<CardBackup>();
                           safe->runChange (
                               "Restoring...", "The backup's banks were restored",
                               [backup, cardFolder = safe->card, file] (const CardProgress& progress)
                               { return backup->restore (file, cardFolder, {}, progress); },
                               [backup] { backup->cancel(); }, std::nullopt, false);
                       });
        });
}

void CardView::makeBanks()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    chooser = std::make_unique<juce::FileChooser> ("Choose the folder whose folders of audio files become banks",
                                                   documents, "", true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::WeakReference<CardView> (this)] (const juce::FileChooser& chosen)
                          {
                              if (safe != nullptr && chosen.getResult() != juce::File())
                                  safe->planBanks (chosen.getResult());
                          });
}

void CardView::planBanks (const juce::File& source)
{
    // Planning uses the changing slot, so it waits for no change and is ignored while one runs.
    if (changing != nullptr)
        return;

    // Any running check is stopped, and its result never arrives.
    checking.reset();
    auto build = std::make_shared<CardBuild>();
    auto plan = std::make_shared<CardBuild::Plan>();
    changingLabel = "Reading the folders...";
    status.showProgress (changingLabel);
    changing = std::make_unique<CardTask<CardOutcome>> (
        "Card plan",
        [build, plan, source, cardFolder = card] (const CardProgress& progress)
        {
            *plan = CardBuild::plan (source, cardFolder, {});
            build->load (*plan, progress);
            return plan->banks.empty() ? CardOutcome::failed ("No folder of " + source.getFileName()
                                                              + " holds audio files: no bank to make")
                                       : CardOutcome { true, {}, {}, false, false };
        },
        [build] { build->cancel(); },
        [safe = juce::WeakReference<CardView> (this), build, plan] (const CardOutcome& planned)
        {
            if (safe == nullptr)
                return;

            // This completion does not go through runChange, so it clears the task and the timer
            // itself. There is no new check, because nothing on the card has changed.
            safe->changing.reset();
            safe->stopTimer();
            safe->updateButtons();

            if (planned.done)
                safe->askToMakeBanks (build, plan);
            else
                safe->status.show (planned.status, true, plan->notes.joinIntoString ("\n"));
        });

    updateButtons();
    startTimer (100);
}

void CardView::askToMakeBanks (std::shared_ptr<CardBuild> build, std::shared_ptr<CardBuild::Plan> plan)
{
    const auto banks = (int) plan->banks.size();
    const auto count = juce::String (banks) + (banks == 1 ? " bank" : " banks");
    status.show ("Planned " + count, false);
    // The table is kept as a member because the alert window does not take ownership of a custom
    // component it is given.
    planTable = std::make_unique<CardPlanTable> (plan);
    ask ("Make " + count + "?",
         "Each bank is written as an export writes it. Click a number or a name to change it; the notes say what is "
         "left out or renamed.",
         "Make the banks",
         [this, build, plan]
         {
             runChange (
                 "Making banks...", "Banks made",
                 [build, plan, cardFolder = card] (const CardProgress& progress)
                 {
                     const auto written = build->write (*plan, cardFolder, progress);
                     auto lines = written.describe();
                     CardOutcome outcome;
                     // The job is done only when no bank failed and nothing was cancelled, and it
                     // counts as cancelled only when no bank was written. The first line of
                     // describe becomes the status and the rest become notices.
                     outcome.done = written.banksFailed == 0 && ! written.cancelled;
                     outcome.cancelled = written.cancelled && written.banksWritten == 0;
                     outcome.status = lines[0];
                     lines.remove (0);
                     outcome.notices = lines;
                     return outcome;
                 },
                 [build] { build->cancel(); }, std::nullopt, false);
         });
    // The table is added after ask has made the question. It shares the plan, so numbers and names
    // typed in it change what write makes.
    question->addCustomComponent (planTable.get());
}

void CardView::undo()
{
    // Undo is ignored while a change runs.
    if (undoSteps.empty() || changing != nullptr)
        return;

    // The step is popped before it runs, and undoing adds no step of its own, so an undone step
    // cannot be redone.
    const auto step = undoSteps.back();
    undoSteps.pop_back();
    const auto first = "Bank " + juce::String (step.first), second = "Bank " + juce::String (step.second);

    switch (step.kind)
    {
        case UndoStep::Kind::move:
            runBankChange (
                "Undoing...", "Undone: " + first + " is " + second + " again",
                [step] (CardBankOperations& operations, const CardProgress& progress)
                { return operations.move (step.first, step.second, false, progress); },
                std::nullopt);
            break;
        case UndoStep::Kind::swap:
            runBankChange (
                "Undoing...", "Undone: " + first + " and " + second + " swapped back",
                [step] (CardBankOperations& operations, const CardProgress& progress)
                { return operations.swap (step.first, step.second, progress); },
                std::nullopt);
            break;
        case UndoStep::Kind::putBack:
            runBankChange (
                "Undoing...", "Undone: " + first + " is back from the trash",
                [step] (CardBankOperations& operations, const CardProgress& progress)
                { return operations.putBack (*step.trashed, step.first, progress); },
                std::nullopt);
            break;
        case UndoStep::Kind::removeCopy:
            runBankChange (
                "Undoing...", "Undone: the copy " + first + " was moved to the trash",
                [step] (CardBankOperations& operations, const CardProgress& progress)
                { return operations.remove (step.first, progress); },
                std::nullopt);
            break;
    }
}

void CardView::runBankChange (const juce::String& doing, const juce::String& done,
                              std::function<CardOutcome (CardBankOperations&, const CardProgress&)> change,
                              std::optional<UndoStep> undoStep)
{
    // Each bank change gets its own operations object, shared by the job and the canceller.
    auto operations = std::make_shared<CardBankOperations> (card);
    runChange (
        doing, done, [operations, change] (const CardProgress& progress) { return change (*operations, progress); },
        [operations] { operations->cancel(); }, undoStep, false);
}

void CardView::runChange (const juce::String& doing, const juce::String& done, CardTask<CardOutcome>::Job job,
                          std::function<void()> stop, std::optional<UndoStep> undoStep, bool checkWholeAfter)
{
    // Only one change runs at a time; a request made while one is running is dropped.
    if (changing != nullptr)
        return;

    // A running check is stopped, since the change may alter what it reads.
    checking.reset();
    changingLabel = doing;
    status.showProgress (doing);
    changing = std::make_unique<CardTask<CardOutcome>> (
        "Card change", std::move (job), std::move (stop),
        [safe = juce::WeakReference<CardView> (this), done, undoStep, checkWholeAfter] (const CardOutcome& outcome)
        {
            if (safe == nullptr)
                return;

            safe->changing.reset();

            // The undo step is recorded only when the change was done.
            if (outcome.done && undoStep)
                safe->undoSteps.push_back (*undoStep);

            // The card is read again, and checked whole again after fixes; the outcome stays said meanwhile
            // and after.
            safe->lastChange = outcome.cancelled ? Said { "Stopped: the card is as it was", false, {} }
                             : ! outcome.done    ? Said { outcome.status, true, outcome.notices.joinIntoString ("\n") }
                                                 : Said { outcome.status.isNotEmpty() ? outcome.status : done, false,
                                                       outcome.notices.joinIntoString ("\n") };
            // startCheck writes its progress text first, and show then replaces it, so the outcome
            // stays visible until takeResult shows it again alongside the check's summary.
            safe->startCheck (checkWholeAfter ? CardCheck::Depth::wholeSamples : CardCheck::Depth::headers);
            safe->status.show (safe->lastChange->text, safe->lastChange->failure, safe->lastChange->details);
        });

    updateButtons();
    startTimer (100);
}

void CardView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    paintSpaceBar (g, spaceBarArea);
}

void CardView::paintSpaceBar (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // There is no bar until the card has been read.
    if (! result || ! result->card)
        return;

    const auto& folder = *result->card;
    auto bar = area.removeFromTop (10).toFloat();
    g.setColour (buttonFaceColour);
    g.fillRoundedRectangle (bar, 3.0f);

    // A negative free count, or an unknown total, leaves the bar unfilled.
    if (folder.bytesTotal > 0 && folder.bytesFree >= 0)
    {
        // The used fraction is clamped to 0 to 1. With 32 GB in total and 8 GB free, 0.75 of the
        // bar is filled.
        const auto used = 1.0 - (double) folder.bytesFree / (double) folder.bytesTotal;
        g.setColour (accentColour);
        g.fillRoundedRectangle (bar.withWidth ((float) (bar.getWidth() * juce::jlimit (0.0, 1.0, used))), 3.0f);
    }

    g.setColour (lineColour);
    g.drawRoundedRectangle (bar.reduced (0.5f), 3.0f, 1.0f);

    auto text = folder.describeSpace();

    if (folder.bytesTotal > 0)
        text << " of " << juce::File::descriptionOfSizeInBytes (folder.bytesTotal);

    g.setColour (mutedTextColour);
    g.setFont (getEmbeddedFont().withPointHeight (11.0f));
    g.drawText (text, area.withTrimmedTop (2), juce::Justification::centredLeft, true);
}

void CardView::resized()
{
    // The buttons are laid out right to left along the top row, and the title takes what remains.
    // The space bar, at 28 pixels, sits below them, and the 22-pixel status line sits at the
    // bottom.
    auto area = getLocalBounds().reduced (10);
    auto top = area.removeFromTop (28);
    makeBanksButton.setBounds (top.removeFromRight (110));
    top.removeFromRight (6);
    fixAllButton.setBounds (top.removeFromRight (80));
    top.removeFromRight (6);
    fixSelectedButton.setBounds (top.removeFromRight (100));
    top.removeFromRight (6);
    checkButton.setBounds (top.removeFromRight (100));
    title.setBounds (top.withTrimmedRight (8));
    area.removeFromTop (6);
    spaceBarArea = area.removeFromTop (28);
    area.removeFromTop (6);
    status.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (6);

    if (findingsList.isVisible())
    {
        // The findings list gets at least 80 pixels, or a third of the remaining height if that is
        // more. At 680 by 620, 504 pixels remain, so the findings list gets 168 and the list of
        // banks gets 330.
        findingsList.setBounds (area.removeFromBottom (juce::jmax (80, area.getHeight() / 3)));
        area.removeFromBottom (6);
    }

    rows.setBounds (area);
}
} // namespace Vesk
