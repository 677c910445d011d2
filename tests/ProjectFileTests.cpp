/*
 * Tests saving, opening, recovering and closing projects through the editor window, and check how
 * the window reports each outcome. Each test writes its source audio with TestAudioFiles into a
 * temporary folder and drives one or more KelpoAppWindow instances. It then compares their
 * document against a snapshot taken as text by slotsOf and statusOf. Every load or open is
 * followed by waitForSlots before the slots are read, so comparisons see finished loads. The
 * recovery and close tests also answer the window's questions through answerQuestion, which picks
 * the button with the given text.
 */
#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/document/BankProject.h"
#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;
using Vesk::KelpoAppWindow;
using Vesk::TestAudioFiles;

namespace
{
// The window reports the result of every save, open and failure in its child label named "status",
// so tests read it there and often compare only a prefix.
juce::String statusOf (KelpoAppWindow& editor)
{
    return child<juce::Label> (editor, "status").getText();
}

/** What the document holds of each slot that a project keeps, one line a slot. */
juce::String slotsOf (KelpoAppWindow& editor)
{
    // One line per slot: its name, "@" and the full path only when loaded, then channel, kept
    // range and gain, e.g. "Kick 1@/…/kick.wav <channel> 100:4000 -6.5 dB".
    juce::StringArray lines;

    for (int i = 0; i < KelpoAppWindow::numSlots; ++i)
    {
        const auto& slot = editor.getDocument().getSlot (i);
        // An unloaded slot with a typed name still yields a line, so a name kept without a sample
        // is compared too.
        lines.add (slot.sampleName + (slot.isLoaded() ? "@" + slot.getFile().getFullPathName() : juce::String()) + " "
                   + Vesk::toString (slot.channel) + " " + juce::String (slot.keptRange().getStart()) + ":"
                   + juce::String (slot.keptRange().getEnd()) + " " + juce::String (slot.gainDecibels) + " dB");
    }

    // Newline-joined so that a failing EXPECT_EQ shows which slot differs.
    return lines.joinIntoString ("\n");
}

/** The recent project's item of the background menu, found by its text; its action opens it. */
const juce::PopupMenu::Item* recentItem (const juce::PopupMenu& menu, const juce::String& text)
{
    // Passing true makes the iterator walk submenus as well. Items without an action, such as a
    // heading with the same text, are skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
            return &it.getItem();

    // No matching item: callers assert against nullptr before calling the action.
    return nullptr;
}
} // namespace

TEST (ProjectFile, TheEditorSavesEverySettingAndOpensItInOneStep)
{
    TestAudioFiles files;
    // The three sources differ in channels, length and rate, e.g. 4410 frames at 44100 Hz is a
    // tenth of a second, so each slot's settings come from a distinct file.
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0);
    const auto pad = files.writeWav ("pad.wav", TestAudioFiles::makeNoise (2, 9600, 0.5f, 2), 48000.0);
    const auto other = files.writeWav ("other.wav", TestAudioFiles::makeNoise (1, 2000, 0.3f, 3), 44100.0);

    KelpoAppWindow saving;
    auto& bank = saving.getDocument();
    ASSERT_TRUE (loadAndWait (slotOf (saving, 0), kick));
    ASSERT_TRUE (loadAndWait (slotOf (saving, 5), pad));
    // The pad is stereo, so choosing the mix channel changes what the slot holds.
    slotOf (saving, 5).setChannelChoice (Vesk::ChannelChoice::mix);
    // Waits for any slot work the channel change started before the document is edited directly.
    ASSERT_TRUE (waitForSlots (saving));
    bank.setSampleName (0, "Kick 1");
    // 100 to 4000 lies inside kick's 4410 frames; slot 5's range below ends at pad's full length
    // of 9600.
    bank.setKeptRange (0, { 100, 4000 });
    bank.setGain (0, -6.5f);
    bank.setKeptRange (5, { 250, 9600 });
    bank.setGain (5, 2.5f);
    // Slot 7 gets a name but no sample, which the project must keep as well.
    bank.setSampleName (7, "Later");
    bank.setLevels (Vesk::Levels::bankAsOne);
    bank.setBankNumber ("42");
    bank.setBankName ("Pads");
    // The snapshot is taken before saving and later compared with what the second window opens.
    const auto saved = slotsOf (saving);

    // The project's extension is added to a name without it.
    ASSERT_TRUE (saving.saveProject (files.getFolder().getChildFile ("Kit")).wasOk());
    // saveProject was given "Kit", so the file on disk is "Kit" plus the project extension.
    const auto project = files.getFolder().getChildFile ("Kit.kelpo");
    EXPECT_EQ (saving.getProjectFile(), project);
    EXPECT_TRUE (project.existsAsFile());
    EXPECT_EQ (statusOf (saving), "Saved Kit.kelpo");
    EXPECT_FALSE (bank.hasUnsavedChanges());

    // Another window, with a bank of its own, opens it: everything comes back, in one step that undo takes back.
    KelpoAppWindow opening;
    // The opening window has state of its own, so the open must replace it and "before" is what
    // undo must bring back.
    ASSERT_TRUE (loadAndWait (slotOf (opening, 1), other));
    opening.getDocument().setBankNumber ("3");
    const auto before = slotsOf (opening);

    ASSERT_TRUE (opening.openProject (project));
    ASSERT_TRUE (waitForSlots (opening));
    const auto& contents = opening.getDocument().getContents();
    EXPECT_EQ (slotsOf (opening), saved);
    EXPECT_EQ (contents.bankNumber, "42");
    EXPECT_EQ (contents.bankName, "Pads");
    EXPECT_EQ (contents.levels, Vesk::Levels::bankAsOne);
    EXPECT_EQ (opening.getProjectFile(), project);
    EXPECT_FALSE (opening.getDocument().hasUnsavedChanges());
    // An enabled play button shows slot 5 was really loaded from its file, not only named.
    EXPECT_TRUE (child<juce::TextButton> (slotOf (opening, 5), "play").isEnabled());

    // One undo restores both the slots and the bank number, so the whole open is a single undo
    // step.
    opening.undo();
    ASSERT_TRUE (waitForSlots (opening));
    EXPECT_EQ (slotsOf (opening), before);
    EXPECT_EQ (opening.getDocument().getContents().bankNumber, "3");

    // The saved project is the first of the recent ones in the background menu, which opens it again.
    const auto menu = opening.createMenu();
    const auto* recent = recentItem (menu, "Kit.kelpo");
    ASSERT_NE (recent, nullptr);
    // After the undo the slots differ from "saved", so this equality shows the action reopened the
    // project.
    recent->action();
    ASSERT_TRUE (waitForSlots (opening));
    EXPECT_EQ (slotsOf (opening), saved);
}

TEST (ProjectFile, ASourceThatMovedIsFoundBesideTheProjectAndOneNotFoundIsNamed)
{
    TestAudioFiles files;
    // The project and its samples share the "kit" folder, with samples one level below, so moving
    // the whole folder keeps their layout.
    const auto folder = files.getFolder().getChildFile ("kit");
    ASSERT_TRUE (folder.getChildFile ("samples").createDirectory().wasOk());
    juce::WavAudioFormat wav;
    const auto kick = TestAudioFiles::writeAudioFile (wav, folder.getChildFile ("samples/kick.wav"),
                                                      TestAudioFiles::makeNoise (1, 4410), 44100.0, 16);
    const auto snare = TestAudioFiles::writeAudioFile (wav, folder.getChildFile ("samples/snare.wav"),
                                                       TestAudioFiles::makeNoise (1, 3000, 0.4f, 5), 44100.0, 16);
    {
        // The scope ends this window before the files are moved.
        KelpoAppWindow saving;
        ASSERT_TRUE (loadAndWait (slotOf (saving, 0), kick));
        ASSERT_TRUE (loadAndWait (slotOf (saving, 1), snare));
        saving.getDocument().setSampleName (1, "Snare 2");
        ASSERT_TRUE (saving.saveProject (folder.getChildFile ("Kit.kelpo")).wasOk());
    }

    const auto moved = files.getFolder().getChildFile ("moved");
    // After the move the absolute paths the project stored no longer exist.
    ASSERT_TRUE (folder.moveFileTo (moved));
    // The snare is removed so that it is found neither at its old path nor beside the moved
    // project.
    ASSERT_TRUE (moved.getChildFile ("samples/snare.wav").deleteFile());

    KelpoAppWindow opening;
    ASSERT_TRUE (opening.openProject (moved.getChildFile ("Kit.kelpo")));
    ASSERT_TRUE (waitForSlots (opening));

    // Kick is found at the same place relative to the moved project.
    EXPECT_EQ (opening.getDocument().getSlot (0).getFile(), moved.getChildFile ("samples/kick.wav"));
    EXPECT_FALSE (opening.getDocument().getSlot (1).isLoaded());
    // The typed name survives even though the sample was not found.
    EXPECT_EQ (opening.getDocument().getSlot (1).sampleName, "Snare 2");
    // Slot index 1 is reported as "Slot 2", with the old absolute path of the missing file.
    EXPECT_TRUE (statusOf (opening).startsWith ("Slot 2: " + snare.getFullPathName() + " not found"))
        << statusOf (opening);
}

TEST (ProjectFile, ADamagedOrNewerFileIsRefusedAndChangesNothing)
{
    TestAudioFiles files;
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0);
    Vesk::BankContents bank;
    bank.slots[0].source.file = kick;
    // A valid project text is built from the bank and edited by plain text replacement, so each
    // case differs from a good file in one field only.
    const auto good = Vesk::BankProject::of (bank, {}, files.getFolder()).toText();

    const struct
    {
        const char* name;
        juce::String text;
        const char* status;
    } cases[] = {
        { "Newer.kelpo", good.replace ("\"version\": 1,", "\"version\": 2,"),
          "Not opened: Newer.kelpo is made by a newer version (format 2)" },
        { "Damaged.kelpo", good.replace ("\"channel\": \"left\"", "\"channel\": 3"),
          "Not opened: Damaged.kelpo is damaged: slot 1 channel is not text" },
    };

    for (const auto& c : cases)
    {
        const auto file = files.getFolder().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));

        KelpoAppWindow editor;
        editor.getDocument().setBankName ("Mine");
        // The same refusal must come from openProject, a drop on the window and the command-line
        // path alike.
        const auto before = slotsOf (editor);

        // Chosen, dropped or named on the command line: the same answer.
        EXPECT_FALSE (editor.openProject (file)) << c.name;
        EXPECT_TRUE (statusOf (editor).startsWith (c.status)) << statusOf (editor);
        editor.filesDropped ({ file.getFullPathName() }, 5, 5);
        EXPECT_TRUE (statusOf (editor).startsWith (c.status)) << statusOf (editor);
        editor.openFiles ({ file.getFullPathName() });
        EXPECT_TRUE (statusOf (editor).startsWith (c.status)) << statusOf (editor);
        // Waits in case any route started loads before checking that nothing changed.
        ASSERT_TRUE (waitForSlots (editor));

        EXPECT_EQ (slotsOf (editor), before) << c.name;
        EXPECT_EQ (editor.getDocument().getContents().bankName, "Mine") << c.name;
        // A refused file is not adopted as the window's project.
        EXPECT_EQ (editor.getProjectFile(), juce::File()) << c.name;
    }
}

TEST (ProjectFile, TheTitleNamesTheProjectAndMarksUnsavedChanges)
{
    TestAudioFiles files;
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0);

    KelpoAppWindow editor;
    // A marker value: it stays only if onOriginChanged is never called.
    juce::String title = "(untold)";
    editor.onOriginChanged = [&title] (const juce::String& origin) { title = origin; };
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), kick));
    // Loading a sample into a new window reports no origin.
    EXPECT_EQ (title, "(untold)") << "a bank that belongs to no file or folder says nothing of it";

    const auto project = files.getFolder().getChildFile ("Drums.kelpo");
    ASSERT_TRUE (editor.saveProject (project).wasOk());
    EXPECT_EQ (title, "Drums.kelpo");

    editor.getDocument().setBankName ("Other");
    // A trailing asterisk marks unsaved changes; a second edit keeps it.
    EXPECT_EQ (title, "Drums.kelpo*");
    editor.getDocument().setSampleName (0, "boom");
    EXPECT_EQ (title, "Drums.kelpo*");

    // Back to what was saved, step by step, it is saved again.
    editor.undo();
    // Two undos take back both edits, back to the saved state, so the asterisk goes; one redo
    // brings it back.
    editor.undo();
    EXPECT_EQ (title, "Drums.kelpo");
    editor.redo();
    EXPECT_EQ (title, "Drums.kelpo*");

    // A save that fails leaves it unsaved, and says why.
    ASSERT_TRUE (files.getFolder().getChildFile (".Drums.kelpo.saving").createDirectory().wasOk());
    // A folder occupying the name the save writes to first makes the write fail, and the title
    // stays marked.
    EXPECT_TRUE (editor.saveProject (project).failed());
    EXPECT_EQ (title, "Drums.kelpo*");
    EXPECT_TRUE (statusOf (editor).startsWith ("Not saved: can't write in ")) << statusOf (editor);
    // The status line also shows the failure as a failure, not only in its text.
    EXPECT_TRUE (child<Vesk::StatusLine> (editor, "status").showsFailure());

    ASSERT_TRUE (files.getFolder().getChildFile (".Drums.kelpo.saving").deleteRecursively());
    // With the blocking folder gone the same save succeeds and clears the mark.
    EXPECT_TRUE (editor.saveProject (project).wasOk());
    EXPECT_EQ (title, "Drums.kelpo");

    // Opened in another window, it is saved from the first: its loads don't mark it.
    KelpoAppWindow other;
    juce::StringArray otherTitles;
    // Collects every origin reported. A single "Drums.kelpo" entry shows the loads after opening
    // did not mark the bank unsaved.
    other.onOriginChanged = [&otherTitles] (const juce::String& origin) { otherTitles.add (origin); };
    ASSERT_TRUE (other.openProject (project));
    ASSERT_TRUE (waitForSlots (other));
    EXPECT_EQ (otherTitles.joinIntoString ("|"), "Drums.kelpo");

    // A bank folder opened over it is no longer the project's.
    const auto card = files.getFolder().getChildFile ("card");
    ASSERT_TRUE (card.createDirectory().wasOk());
    // A new window's bank number is "1", as the OpenFiles cases show, so the export writes "Bank
    // 1" into card.
    ASSERT_TRUE (exportAndWait (editor, card));
    ASSERT_TRUE (editor.openBank (card.getChildFile ("Bank 1")));
    ASSERT_TRUE (waitForSlots (editor));
    // Opening the bank folder names it by folder and parent, and the project file is dropped.
    EXPECT_EQ (title, "Bank 1 of card");
    EXPECT_EQ (editor.getProjectFile(), juce::File());
}

TEST (ProjectFile, ClosingWithChangesNeitherSavedNorExportedAsksAndEachAnswerDoesWhatItSays)
{
    TestAudioFiles files;
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0);
    const auto project = files.getFolder().getChildFile ("Drums.kelpo");

    // Each round gives the answer, whether the close callback runs, and whether "Boom" reaches the
    // file on disk.
    for (const auto& [answer, closes, saved] :
         { std::tuple { "Save", true, true }, std::tuple { "Don't save", true, false },
           std::tuple { "Cancel", false, false } })
    {
        SCOPED_TRACE (answer);
        // Removed first so that each round starts without a saved file.
        project.deleteFile();
        KelpoAppWindow editor;
        auto closed = false;

        // Nothing to lose, a typed name without a sample included: it closes at once.
        editor.getDocument().setBankName ("Kit");
        // A bank name without any sample counts as nothing to lose, so the callback runs without a
        // question.
        editor.askToClose ([&closed] { closed = true; });
        EXPECT_TRUE (closed);

        ASSERT_TRUE (loadAndWait (slotOf (editor, 0), kick));
        ASSERT_TRUE (editor.saveProject (project).wasOk());
        // The rename after saving gives the window unsaved changes to ask about.
        editor.getDocument().setSampleName (0, "Boom");
        closed = false;
        editor.askToClose ([&closed] { closed = true; });
        ASSERT_TRUE (answerQuestion (answer));
        EXPECT_EQ (closed, closes);
        // The file is read back from disk, so "Boom" is there only if the answer saved it.
        EXPECT_EQ (Vesk::BankProject::read (project).project->slots[0].sampleName == "Boom", saved);
    }
}

TEST (ProjectFile, AnUnsavedBankIsKeptWholeAndOfferedBackAfterTheProgramIsKilled)
{
    TestAudioFiles files;
    const auto kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410), 44100.0);
    const auto settings = files.getFolder().getChildFile ("settings");
    const auto kept = settings.getChildFile ("Recovery.kelpo");

    {
        // Given a settings folder, the window keeps its recovery file there as Recovery.kelpo.
        KelpoAppWindow killed (settings);
        EXPECT_EQ (killed.getRecoveryFile(), kept);
        ASSERT_TRUE (loadAndWait (slotOf (killed, 0), kick));
        killed.getDocument().setSampleName (0, "Boom");
        // Waits up to 10000 ms for the file, then separately for it to hold the rename, since it
        // may first be written before "Boom".
        ASSERT_TRUE (runUntil ([&kept] { return kept.existsAsFile(); }, 10000)) << "written within seconds";
        ASSERT_TRUE (runUntil (
            [&kept]
            {
                const auto read = Vesk::BankProject::read (kept);
                return read.project && read.project->slots[0].sampleName == "Boom";
            }));

        // As a kill leaves it: the window never ends cleanly.
        ASSERT_TRUE (kept.copyFileTo (files.getFolder().getChildFile ("left.kelpo")));
    }

    // The copy made inside the scope, while the window was alive, is what a kill would leave
    // behind; ending the window cleanly removed the original.
    EXPECT_FALSE (kept.existsAsFile()) << "a clean end removes it";
    ASSERT_TRUE (files.getFolder().getChildFile ("left.kelpo").copyFileTo (kept));

    // Discard runs first and then puts the file back, so the Restore round still finds it.
    for (const auto& [answer, restored] : { std::pair { "Discard", false }, std::pair { "Restore", true } })
    {
        SCOPED_TRACE (answer);

        if (! restored)
        {
            {
                KelpoAppWindow discarding (settings);
                // Answering Discard deletes the recovery file.
                discarding.offerToRestore();
                ASSERT_TRUE (answerQuestion (answer));
                EXPECT_FALSE (kept.existsAsFile());
            }

            ASSERT_TRUE (files.getFolder().getChildFile ("left.kelpo").copyFileTo (kept));
            continue;
        }

        KelpoAppWindow next (settings);
        // Constructing a window does not remove or restore the file; only answering does.
        EXPECT_TRUE (kept.existsAsFile()) << "kept as it was until answered";
        next.offerToRestore();
        ASSERT_TRUE (answerQuestion (answer));
        // Waits until slot 0 is loaded and every slot has settled before reading it.
        ASSERT_TRUE (runUntil ([&next] { return next.getDocument().getSlot (0).isLoaded() && waitForSlots (next); }));
        EXPECT_EQ (next.getDocument().getSlot (0).sampleName, "Boom");
        EXPECT_EQ (next.getDocument().getSlot (0).getFile(), kick);
        // A restored bank belongs to no saved file, so it counts as unsaved.
        EXPECT_TRUE (next.getDocument().hasUnsavedChanges());
    }
}
