/*
 * GUI tests that drive CardView, alone and inside the editor's card window. Each test builds a
 * card with CardTestFiles, constructs a view on it and waits for the background read. It then
 * checks rows described as text, painted pixels, the status label and the modal questions the view
 * raises. Commands reach the view through an ApplicationCommandManager whose first target is the
 * view. Questions are answered through answer(). filesBelow snapshots show that nothing on disk
 * changes until a question is confirmed.
 */
#include "CardTestFiles.h"
#include "UiTestFixtures.h"

#include "card/CardView.h"
#include "editor/KelpoAppWindow.h"
#include "slot/CommandIDs.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
// A result alone isn't enough. checkWholeCard makes the view busy again while the earlier result
// stays, so waiting also for !isBusy lets the new run finish.
bool waitForRead (const Vesk::CardView& view)
{
    return runUntil ([&view] { return view.getResult() != nullptr && ! view.isBusy(); });
}
} // namespace

// The card holds Bank 1 with kick and snare, Bank 7 "Loops" with a 48 kHz stereo 24-bit pad, and a
// .DS_Store junk file. Row 1 shows k and s in its first two of eight slot marks. Its 0.02 s is two
// samples of 441 frames at 44100 Hz. Row 2 has only its number because it is empty. Row 7 marks
// slot 1 and the row with "!".
TEST (CardView, ShowsEachPositionAndMarksWhatTheCheckFound)
{
    const Vesk::CardTestFiles card;
    card.sample ("Bank 1/2/snare.wav");
    card.text ("Bank 7/info.txt", "Loops");
    card.sample ("Bank 7/1/pad.wav", 48000.0, 2, 24);
    card.text ("Bank 7/.DS_Store", "");

    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    ASSERT_TRUE (waitForRead (view));

    EXPECT_EQ (view.describeRow (1), "1 Drums [k s - - - - - -] 0.02 s 1.9 KB");
    EXPECT_EQ (view.describeRow (2), "2");
    EXPECT_EQ (view.describeRow (7), "7 Loops [! - - - - - - -] 0.01 s 2.7 KB !");

    // A filled cell in the accent colour, a marked one in red, in the first row; nothing in an empty one.
    view.setSize (640, 620);
    const auto image = paintToImage (view);
    // A row's area is the list's bounds moved down by 1 plus (number - 1) row heights, then cut to
    // one row height. For example, row 7 starts 1 + 6 * rowHeight below the list's top.
    const auto rowArea = [list = child<juce::ListBox> (view, "banks").getBoundsInParent()] (int number)
    {
        return list.withTop (list.getY() + 1 + (number - 1) * Vesk::CardView::rowHeight)
            .withHeight (Vesk::CardView::rowHeight);
    };

    // The filled and marked rows only need more than 100 pixels of their colour. The empty row
    // must have none.
    EXPECT_GT (countPixels (image, rowArea (1), accentColour), 100);
    EXPECT_EQ (countPixels (image, rowArea (2), accentColour), 0);
    EXPECT_GT (countPixels (image, rowArea (7), failureColour), 100);

    // The whole check lists the findings by bank, with their fixes.
    view.checkWholeCard();
    // The whole check runs in the background, so the view is busy straight after the call.
    EXPECT_TRUE (view.isBusy());
    ASSERT_TRUE (waitForRead (view));
    const auto findings = view.describeFindings();
    // Findings are grouped under bank headings. Bank 1 is clean, so it gets no heading at all.
    EXPECT_TRUE (findings.contains ("Bank 7\n")) << findings;
    EXPECT_TRUE (findings.contains ("1/pad.wav: 48000 Hz stereo 24-bit")) << findings;
    EXPECT_TRUE (findings.contains (".DS_Store: ")) << findings;
    EXPECT_FALSE (findings.contains ("Bank 1\n")) << findings;
}

TEST (CardView, OpensTheBankOfARowAndSaysWhenThePositionIsEmpty)
{
    const Vesk::CardTestFiles card;
    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    ASSERT_TRUE (waitForRead (view));

    juce::File opened;
    view.onOpenBank = [&opened] (const juce::File& bank) { opened = bank; };

    auto& rows = child<juce::ListBox> (view, "banks");
    // List rows count from 0 and banks from 1, so row 0 is Bank 1 and row 4 is Bank 5. Bank 5 has
    // no folder, so onOpenBank must not be called.
    rows.selectRow (0);
    rows.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (opened, card.getCard().getChildFile ("Bank 1"));

    // Resetting opened to an empty File lets the next check prove the callback did not run for the
    // empty position.
    opened = juce::File();
    rows.selectRow (4);
    rows.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (opened, juce::File());
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "Bank 5 is empty on this card");
}

TEST (CardView, AFolderThatIsNotThereIsSaidInRed)
{
    const Vesk::CardTestFiles card;
    juce::ApplicationCommandManager commands;
    // "gone" is never created, so the view is pointed at a path that doesn't exist.
    Vesk::CardView view (card.getCard().getChildFile ("gone"), commands);
    ASSERT_TRUE (waitForRead (view));

    const auto& status = child<juce::Label> (view, "status");
    EXPECT_TRUE (status.getText().endsWith ("can't be read as a folder")) << status.getText();
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);
}

namespace
{
/** The test card's Bank 1 "Drums", and a Bank 2 "Perc" beside it. */
struct TwoBankCard
{
    // Adds Bank 2 "Perc", with clap.wav in slot 1, beside the Bank 1 "Drums" that the
    // CardTestFiles constructor already wrote.
    TwoBankCard()
    {
        files.text ("Bank 2/info.txt", "Perc");
        files.sample ("Bank 2/1/clap.wav");
    }

    juce::File getCard() const { return files.getCard(); }

    juce::String nameOf (int number) const
    {
        // The name is read from info.txt on disk, so assertions see what was written to the card,
        // not what the view shows. A missing file gives an empty string.
        return getCard().getChildFile ("Bank " + juce::String (number) + "/info.txt").loadFileAsString();
    }

    const Vesk::CardTestFiles files;
};

/** Answers the view's question with the button, after typing the number when it asks for one. */
bool answer (Vesk::CardView& view, const juce::String& button, const juce::String& number = {})
{
    // Gives up with false if the view never holds a modal question within runUntil's limit. The
    // number is typed into the "number" editor only when one is passed.
    if (! runUntil ([&view] { return view.getQuestion() != nullptr && view.getQuestion()->isCurrentlyModal(); }))
        return false;

    if (number.isNotEmpty())
        view.getQuestion()->getTextEditor ("number")->setText (number);

    // The click may delete the window. SafePointer turns null then, so the wait ends when the
    // window is gone or no longer modal.
    const juce::Component::SafePointer<juce::AlertWindow> asked (view.getQuestion());
    asked->triggerButtonClick (button);
    return runUntil ([&asked] { return asked == nullptr || ! asked->isCurrentlyModal(); });
}

bool invoke (juce::ApplicationCommandManager& commands, juce::CommandID command)
{
    // Passing false to invokeDirectly runs the command synchronously. The call returns false when
    // no target takes the command.
    return commands.invokeDirectly (command, false);
}
} // namespace

TEST (CardView, AFixAsksWhatWillChangeAndChangesNothingUntilConfirmed)
{
    const Vesk::CardTestFiles card;
    // Two findings: the junk file, and a second sample in slot 1. The second sample is dated 2001
    // and is the one expected to leave, while kick.wav stays.
    card.text ("Bank 1/.DS_Store", "");
    card.sample ("Bank 1/1/older.wav").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    commands.setFirstCommandTarget (&view);
    ASSERT_TRUE (waitForRead (view));
    const auto before = filesBelow (card.getCard());

    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::cardFixAll));
    ASSERT_TRUE (runUntil ([&view] { return view.getQuestion() != nullptr; }));
    EXPECT_EQ (view.getQuestion()->getName(), "Fix 2 findings?");
    // Cancel must leave the view idle and every file below the card as it was in the snapshot.
    EXPECT_TRUE (answer (view, "Cancel"));
    EXPECT_FALSE (view.isBusy());
    EXPECT_TRUE (filesBelow (card.getCard()) == before);

    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::cardFixAll));
    EXPECT_TRUE (answer (view, "Fix"));
    // Fixing and then checking the card again gets a longer wait limit than the default.
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }, 10000));

    // Checked whole again: nothing left; the junk is gone, the second sample in the trash, the kept one there.
    EXPECT_TRUE (view.getResult()->findings.empty()) << view.describeFindings();
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 1/.DS_Store").exists());
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 1/1/older.wav").exists());
    EXPECT_TRUE (card.getCard().getChildFile ("Bank 1/1/kick.wav").existsAsFile());
}

TEST (CardView, AMoveOntoAUsedNumberAsksThenSwapsAndUndoTakesEachChangeBack)
{
    const TwoBankCard card;
    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    commands.setFirstCommandTarget (&view);
    ASSERT_TRUE (waitForRead (view));

    child<juce::ListBox> (view, "banks").selectRow (0);
    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::cardMoveTo));
    // The first question asks for the target number. Because Bank 2 is in use, a second question
    // follows, and nothing has moved before Swap is clicked.
    ASSERT_TRUE (answer (view, "OK", "2"));
    ASSERT_NE (view.getQuestion(), nullptr) << "Bank 2 is in use: the view asks before it swaps";
    EXPECT_EQ (card.nameOf (1), "Drums");
    ASSERT_TRUE (answer (view, "Swap"));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_EQ (card.nameOf (1), "Perc");
    EXPECT_EQ (card.nameOf (2), "Drums");
    // After the swap, row 1 is Perc, with clap's "c" in its first slot mark.
    EXPECT_TRUE (view.describeRow (1).startsWith ("1 Perc [c")) << view.describeRow (1);

    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::undo));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_EQ (card.nameOf (1), "Drums");
    EXPECT_EQ (card.nameOf (2), "Perc");

    // A copy to a free number, taken back: the copy goes to the trash, the bank stays.
    child<juce::ListBox> (view, "banks").selectRow (0);
    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::cardCopyTo));
    // Bank 9 is free, so the copy is made without a second question. Undo then moves the copy to
    // the trash and leaves Bank 1 untouched.
    ASSERT_TRUE (answer (view, "OK", "9"));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_EQ (card.nameOf (9), "Drums");
    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::undo));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 9").exists());
    EXPECT_EQ (card.nameOf (1), "Drums");
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "Undone: the copy Bank 9 was moved to the trash");

    // A removal, taken back from the trash.
    const auto before = filesBelow (card.getCard().getChildFile ("Bank 2"));
    child<juce::ListBox> (view, "banks").selectRow (1);
    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::cardRemove));
    ASSERT_TRUE (answer (view, "Remove"));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 2").exists());
    ASSERT_TRUE (invoke (commands, Vesk::CommandIDs::undo));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "Undone: Bank 2 is back from the trash");
    EXPECT_TRUE (filesBelow (card.getCard().getChildFile ("Bank 2")) == before);
}

TEST (CardView, ARowDraggedOntoAUsedPositionAsksThenSwapsAndWithCtrlCopiesToAFreeOne)
{
    const TwoBankCard card;
    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    ASSERT_TRUE (waitForRead (view));

    auto& rows = child<juce::ListBox> (view, "banks");
    // The view is used as its own drop target, and its callbacks are called directly instead of
    // simulating a mouse drag.
    auto& target = static_cast<juce::DragAndDropTarget&> (view);
    juce::String said; // while the row hovers over its target
    const auto drop = [&] (int from, int to, bool ctrl)
    {
        // The point is 40 pixels into the list and 5 pixels into row to. For example, to = 5 gives
        // 1 + 4 * rowHeight + 5 below the list's top.
        const auto inRow = rows.getBoundsInParent().getPosition()
                         + juce::Point<int> (40, 1 + (to - 1) * Vesk::CardView::rowHeight + 5);
        const juce::DragAndDropTarget::SourceDetails details (from, &rows, inRow);
        // Ctrl is faked through the global currentModifiers and cleared after the drop, so later
        // drops and tests don't see it.
        juce::ModifierKeys::currentModifiers = ctrl ? juce::ModifierKeys::ctrlModifier : 0;
        EXPECT_TRUE (target.isInterestedInDragSource (details));
        target.itemDragMove (details);
        // Read between the move and the drop, because the drop replaces the hover text.
        said = child<juce::Label> (view, "status").getText();
        target.itemDropped (details);
        juce::ModifierKeys::currentModifiers = {};
    };

    drop (1, 2, false);
    EXPECT_EQ (said, "Swap Bank 1 and Bank 2 (asked first); Ctrl copies");
    ASSERT_TRUE (runUntil ([&view] { return view.getQuestion() != nullptr; }))
        << "Bank 2 is in use: the view asks before it swaps";
    EXPECT_EQ (view.getQuestion()->getName(), "Swap the two banks?");
    EXPECT_EQ (card.nameOf (1), "Drums");
    ASSERT_TRUE (answer (view, "Swap"));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }));
    EXPECT_EQ (card.nameOf (1), "Perc");
    EXPECT_EQ (card.nameOf (2), "Drums");

    // With Ctrl: a used position takes no copy and says so; a free one gets it, the original stays.
    drop (2, 1, true);
    EXPECT_EQ (view.getQuestion(), nullptr);
    EXPECT_FALSE (view.isBusy());
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "Bank 1 is in use: a copy goes to a free number");

    drop (2, 5, true);
    EXPECT_EQ (said, "Copy Bank 2 to Bank 5");
    // The copy runs in the background, so the wait needs both the copied name and an idle view.
    ASSERT_TRUE (runUntil ([&] { return card.nameOf (5) == "Drums" && ! view.isBusy(); }));
    EXPECT_EQ (card.nameOf (5), "Drums");
    EXPECT_EQ (card.nameOf (2), "Drums");
    EXPECT_EQ (card.nameOf (1), "Perc");
}

TEST (CardWindowFromTheEditor, ADroppedCardOpensAndAnExportIntoItShowsInItsRow)
{
    const Vesk::CardTestFiles card;
    Vesk::KelpoAppWindow editor;
    // Dropping the card folder onto the editor opens its card window. Row 3 starts out empty.
    editor.filesDropped ({ card.getCard().getFullPathName() }, 10, 10);
    ASSERT_NE (editor.getCardWindow(), nullptr);
    auto& view = editor.getCardWindow()->getView();
    ASSERT_TRUE (waitForRead (view));
    EXPECT_EQ (view.describeRow (3), "3");

    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), card.getCard().getChildFile ("Bank 1/1/kick.wav")));
    // Loading a sample and setting the bank number leaves unexported changes. Exporting to the
    // card clears them and fills row 3.
    editor.getDocument().setBankNumber ("3");
    EXPECT_TRUE (editor.getDocument().hasUnexportedChanges());
    editor.exportBankTo (card.getCard());
    ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }));
    // The row only shows the exported bank once the view has read the card again, so it is waited
    // for.
    EXPECT_TRUE (runUntil ([&view] { return view.describeRow (3).startsWith ("3 BankName [k"); }))
        << view.describeRow (3);
    EXPECT_FALSE (editor.getDocument().hasUnexportedChanges());
}

TEST (CardWindowFromTheEditor, ABankOpenedOverUnexportedChangesIsAskedAboutAndTheTitleSaysWhereItCameFrom)
{
    const Vesk::CardTestFiles card;
    Vesk::KelpoAppWindow editor;
    juce::String origin;
    editor.onOriginChanged = [&origin] (const juce::String& text) { origin = text; };
    editor.openCard (card.getCard());
    auto& view = editor.getCardWindow()->getView();
    ASSERT_TRUE (waitForRead (view));
    auto& rows = child<juce::ListBox> (view, "banks");
    const auto& bank = editor.getDocument();
    const auto openFirstRow = [&rows]
    {
        rows.selectRow (0);
        rows.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };

    // An untouched editor takes the bank at once, and holds no changes once its samples are in.
    openFirstRow();
    EXPECT_EQ (bank.getContents().bankName, "Drums");
    EXPECT_EQ (origin, "Bank 1 of " + card.getCard().getFileName());
    ASSERT_TRUE (runUntil ([&bank] { return ! bank.hasUnexportedChanges(); }));

    // A change of the user's is asked about: Cancel keeps it, the other answer opens the bank over it.
    const auto question = []
    {
        juce::Component* modal = nullptr;
        runUntil ([&modal] { return (modal = juce::Component::getCurrentlyModalComponent()) != nullptr; });
        return dynamic_cast<juce::AlertWindow*> (modal);
    };

    // Each pass first sets the name to "Mine" as an unexported change. Cancel must keep it, and
    // "Open Bank 1" must replace it with Drums.
    for (const auto& [button, name] : { std::pair { "Cancel", "Mine" }, std::pair { "Open Bank 1", "Drums" } })
    {
        editor.getDocument().setBankName ("Mine");
        openFirstRow();
        auto* asked = question();
        ASSERT_NE (asked, nullptr);
        EXPECT_EQ (asked->getName(), "Open Bank 1?");
        EXPECT_EQ (bank.getContents().bankName, "Mine") << "nothing changes before the answer";
        asked->triggerButtonClick (button);
        ASSERT_TRUE (runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        EXPECT_EQ (bank.getContents().bankName, name);
    }
}

TEST (CardView, BanksFromFoldersShowThePlanAndAreWrittenOnlyOnceAsked)
{
    const Vesk::CardTestFiles card, kits;
    // The kits card's own Bank 1 is deleted, leaving only the 808 and Perc folders as sources.
    kits.getCard().deleteRecursively();
    kits.sample ("808/1 kick.wav");
    kits.sample ("808/2 snare.wav");
    kits.sample ("Perc/cabasa.wav");
    juce::ApplicationCommandManager commands;
    Vesk::CardView view (card.getCard(), commands);
    commands.setFirstCommandTarget (&view);
    ASSERT_TRUE (waitForRead (view));
    const auto before = filesBelow (card.getCard());
    ASSERT_TRUE (runUntil ([&view] { return child<juce::TextButton> (view, "makeBanks").isEnabled(); }));

    view.planBanks (kits.getCard());
    ASSERT_TRUE (runUntil ([&view] { return view.getQuestion() != nullptr; }));
    // Two source folders give two planned banks.
    EXPECT_EQ (view.getQuestion()->getName(), "Make 2 banks?");

    // The plan's numbers and names are typed over in its table; what a bank can't take is refused there.
    auto* plan = dynamic_cast<Vesk::CardPlanTable*> (view.getQuestion()->findChildWithID ("plan"));
    ASSERT_NE (plan, nullptr);
    // Bank 1 is taken on the card, so the plan proposes 2 for 808 and 3 for Perc in row 1. Typing
    // 2 is refused, and the cell goes back to 3. Typing 40 and a new name are accepted, and the
    // refusal clears.
    auto* number = plan->getCell (Vesk::CardPlanTable::numberColumn, 1);
    auto* name = plan->getCell (Vesk::CardPlanTable::nameColumn, 1);
    ASSERT_TRUE (number != nullptr && name != nullptr);
    EXPECT_EQ (number->getText(), "3");
    number->setText ("2", juce::sendNotificationSync);
    EXPECT_EQ (plan->getRefusal(), "Bank 2 is planned for 808");
    EXPECT_EQ (number->getText(), "3");
    number->setText ("40", juce::sendNotificationSync);
    name->setText ("Shakers", juce::sendNotificationSync);
    EXPECT_EQ (plan->getRefusal(), "");

    EXPECT_TRUE (filesBelow (card.getCard()) == before) << "nothing is written before the answer";
    ASSERT_TRUE (answer (view, "Make the banks"));
    ASSERT_TRUE (runUntil ([&view] { return ! view.isBusy(); }, 10000));

    // 808's two samples fill slots 1 and 2. Perc's cabasa lands in slot 1 of Bank 40, under the
    // name typed into the plan.
    EXPECT_TRUE (view.describeRow (2).startsWith ("2 808 [k s - ")) << view.describeRow (2);
    EXPECT_TRUE (view.describeRow (40).startsWith ("40 Shakers [c - ")) << view.describeRow (40);
    EXPECT_EQ (child<juce::Label> (view, "status").getText(), "2 banks written");
}
