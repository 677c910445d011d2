/*
 * Tests dropping several files on one slot of the app window. File i of a drop goes to the slot i
 * places after the one dropped on, and files beyond the last slot are left out. A text file or a
 * folder is passed over without taking the slot's highlight, while a junk file named .wav is
 * highlighted but leaves the slot as it was. Each case fills every slot with "old" first, so the
 * slots a drop changes show in the text that slotFiles builds. The highlight must appear on drag
 * enter and clear on exit and on drop. A refused drop must leave the next good drop working.
 */
#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;

namespace
{
// A 0.5-amplitude sine that ignores the channel, so the written WAVs hold sound rather than
// silence.
float tone (int, int i)
{
    return 0.5f * std::sin (0.05f * (float) i);
}

/** Every slot's file without its extension, "-" for an empty slot, e.g. "a - b - - - - -". */
juce::String slotFiles (Vesk::KelpoAppWindow& editor)
{
    juce::StringArray names;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        const auto& slot = editor.getDocument().getSlot (i);
        // An empty slot shows as "-"; the expected strings assume eight slots.
        names.add (slot.isLoaded() ? slot.getFile().getFileNameWithoutExtension() : "-");
    }

    return names.joinIntoString (" ");
}

/** Which slots show the drop border, e.g. "-xx-----". */
juce::String highlighted (Vesk::KelpoAppWindow& editor)
{
    juce::String marks;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        marks << (slotOf (editor, i).showsDropTarget() ? "x" : "-");

    return marks;
}

/** Files of a drop, one character each: W a good WAV, J junk named .wav, T a WAV's bytes named .txt,
    D a folder named .wav. Each is named after its kind and place, e.g. "w0.wav". */
juce::StringArray makeDrop (TempFolder& temp, const juce::String& kinds)
{
    juce::StringArray paths;
    // One good WAV is written and copied for each W and T, so those files have the same bytes;
    // good.wav itself is not part of the drop.
    const auto good = writeWav (temp.getFile ("good.wav"), makeSignal (1, 441, tone));

    for (int i = 0; i < kinds.length(); ++i)
    {
        const auto index = juce::String (i);
        juce::File file;

        switch (kinds[i])
        {
            case 'W':
                file = temp.getFile ("w" + index + ".wav");
                good.copyFileTo (file);
                break;
            case 'J': file = writeJunk (temp.getFile ("j" + index + ".wav")); break;
            case 'T':
                file = temp.getFile ("t" + index + ".txt");
                good.copyFileTo (file);
                break;
            case 'D':
                file = temp.getFile ("d" + index + ".wav");
                file.createDirectory();
                break;
            // Any other character leaves a default File, whose full path is empty.
            default: break;
        }

        paths.add (file.getFullPathName());
    }

    return paths;
}
} // namespace

TEST (SeveralFilesDrop, FillsTheSlotsFromTheOneDroppedOnAndHighlightsThemWhileHovering)
{
    const struct
    {
        const char* name;
        int slot;
        const char* kinds;
        const char* hover;
        const char* after;
    } cases[] = {
        { "three files on slot 1", 0, "WWW", "xxx-----", "w0 w1 w2 old old old old old" },
        { "an unreadable file in the middle", 2, "WJW", "--xxx---", "old old w0 old w2 old old old" },
        { "more files than slots are left", 5, "WWWW", "-----xxx", "old old old old old w0 w1 w2" },
        { "a text file and a folder are passed over", 1, "WTDW", "-x--x---", "old w0 old old w3 old old old" },
        { "nothing loadable", 3, "TD", "--------", "old old old old old old old old" },
    };

    // The "a text file and a folder" case shows files keep their places: from slot 1, the W at
    // index 3 lands in slot 4, and the slots for the T and the D keep "old".
    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto old = writeWav (temp.getFile ("old.wav"), makeSignal (1, 441, tone));
        const auto files = makeDrop (temp, c.kinds);

        Vesk::KelpoAppWindow editor;
        juce::StringArray olds;

        for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
            olds.add (old.getFullPathName());

        // Loading the same file into all slots from slot 0 makes every slot "old", so any slot a
        // drop changes stands out.
        editor.loadFilesFrom (0, olds);
        ASSERT_TRUE (waitForSlots (editor)) << c.name;
        ASSERT_EQ (slotFiles (editor), "old old old old old old old old") << c.name;

        auto& target = slotOf (editor, c.slot);
        // A slot wants the drag exactly when its drop would highlight at least one slot; "nothing
        // loadable" gives false.
        EXPECT_EQ (target.isInterestedInFileDrag (files), juce::String (c.hover).containsChar ('x')) << c.name;

        target.fileDragEnter (files, 5, 5);
        EXPECT_EQ (highlighted (editor), c.hover) << c.name;
        target.fileDragExit (files);
        EXPECT_EQ (highlighted (editor), "--------") << c.name << ": after the drag left";

        // The drop is preceded by an enter, as a real drag would be, so clearing the highlight on
        // drop is tested from a highlighted state.
        target.fileDragEnter (files, 5, 5);
        target.filesDropped (files, 5, 5);
        EXPECT_EQ (highlighted (editor), "--------") << c.name << ": after the drop";
        // The slots are read only after waitForSlots succeeds, because the drop's loads end after
        // filesDropped returns.
        ASSERT_TRUE (waitForSlots (editor)) << c.name;
        EXPECT_EQ (slotFiles (editor), c.after) << c.name;
    }
}

// Folders, text files and both together are each refused before a good file is dropped on slot 3.
TEST (SeveralFilesDrop, AGoodFileDroppedRightAfterARefusedDropLoads)
{
    for (const auto* refused : { "D", "T", "DT" })
    {
        TempFolder temp;
        const auto refusedFiles = makeDrop (temp, refused);
        const juce::StringArray good {
            writeWav (temp.getFile ("good.wav"), makeSignal (1, 441, tone)).getFullPathName()
        };

        Vesk::KelpoAppWindow editor;
        auto& slot = slotOf (editor, 3);

        // The window takes every drag, so a drop that no slot wants still ends the drag.
        EXPECT_TRUE (editor.isInterestedInFileDrag (refusedFiles)) << refused;
        slot.fileDragEnter (refusedFiles, 5, 5);
        slot.filesDropped (refusedFiles, 5, 5);
        editor.filesDropped (refusedFiles, 5, 5);
        ASSERT_TRUE (waitForSlots (editor)) << refused;
        // The window starts with every slot empty, so all dashes mean the refused drop loaded
        // nothing.
        EXPECT_EQ (slotFiles (editor), "- - - - - - - -") << refused;
        EXPECT_EQ (highlighted (editor), "--------") << refused;

        slot.fileDragEnter (good, 5, 5);
        EXPECT_EQ (highlighted (editor), "---x----") << refused;
        // The good drop must still highlight only slot 3 and load there, so the refused drop left
        // no drag state behind.
        slot.filesDropped (good, 5, 5);
        ASSERT_TRUE (waitForSlots (editor)) << refused;
        EXPECT_EQ (slotFiles (editor), "- - - good - - - -") << refused;
        EXPECT_EQ (highlighted (editor), "--------") << refused;
    }
}
