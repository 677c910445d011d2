/*
 * Checks that a bank project file keeps a bank's settings: a BankContents written by
 * BankProject::write and read back by BankProject::read gives every field unchanged, and the
 * file's text is exactly what toText produces. Saved sources are looked up first at their saved
 * absolute path, then relative to the project's folder. Text that is damaged or of another format
 * is refused whole, with a problem message that starts with a fixed phrase. writeAtomically writes
 * to a hidden sibling first, so a failed write leaves the old file as it was and leaves no
 * temporary behind. Each test works inside its own TempFolder.
 */
#include "UiTestFixtures.h"

#include "bank/document/BankProject.h"

#include <gtest/gtest.h>

using UiTestFixtures::TempFolder;
using Vesk::BankContents;
using Vesk::BankProject;

namespace
{
/** A slot that holds the file, as a load leaves it (what the load measured doesn't go into a project). */
Vesk::BankSlot slotOf (const juce::File& source, const juce::String& name)
{
    // Only the name and the file are set, so channel, trims and gain keep BankSlot's defaults,
    // which the first test reads back as left, 0, 0 and 0.0.
    Vesk::BankSlot slot;
    slot.sampleName = name;
    slot.source.file = source;
    return slot;
}

juce::File touch (const juce::File& file)
{
    // EXPECT rather than ASSERT lets the test go on if creation fails, and returning the file lets
    // a call site create it and use it in one expression.
    EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName();
    return file;
}

/** The text of a project written by this version, with one piece replaced. */
juce::String edited (const juce::String& text, const juce::String& from, const juce::String& to)
{
    // Without this check, a fragment missing from the text would leave the text unchanged, and the
    // case would quietly test the good project instead of a damaged one.
    EXPECT_TRUE (text.contains (from)) << from;
    return text.replace (from, to);
}
} // namespace

TEST (BankProject, EverySettingComesBackAsItWasSaved)
{
    TempFolder temp;
    // Kick lies below the project's folder, snare in a sibling folder, and hat directly beside the
    // file, so the saved relative paths cover "samples/kick.wav", "../elsewhere/snare.aif" and
    // "hat.mp3".
    const auto projectFile = temp.getFile ("projects/Drums.kelpo");
    const auto kick = touch (temp.getFile ("projects/samples/kick.wav"));
    const auto snare = touch (temp.getFile ("elsewhere/snare.aif"));
    const auto hat = touch (temp.getFile ("projects/hat.mp3"));

    BankContents bank;
    // The number is text, so its leading zero must survive the round trip.
    bank.bankNumber = "07";
    bank.bankName = "Drums 1";
    bank.levels = Vesk::Levels::bankAsOne;
    bank.slots[0] = slotOf (kick, "kick");
    // A dot inside the name must not be taken for a file extension.
    bank.slots[2] = slotOf (snare, "sn.ar");
    bank.slots[2].channel = Vesk::ChannelChoice::right;
    bank.slots[2].trimStart = 480;
    bank.slots[2].trimEnd = 9001;
    bank.slots[2].gainDecibels = -12.5f;
    bank.slots[5] = slotOf (hat, "hat");
    bank.slots[5].channel = Vesk::ChannelChoice::mix;
    bank.slots[5].trimEnd = 44100;
    bank.slots[5].gainDecibels = 3.0f;
    bank.slots[7].sampleName = "Later"; // an empty slot keeps a name typed into it

    // The export folder is passed separately from the project file and comes back as a full path
    // in exportFolder.
    ASSERT_TRUE (BankProject::write (bank, temp.getFile ("card"), projectFile).wasOk());
    const auto read = BankProject::read (projectFile);
    ASSERT_TRUE (read.project.has_value()) << read.problem;
    const auto& project = *read.project;

    EXPECT_EQ (project.bankNumber, "07");
    EXPECT_EQ (project.bankName, "Drums 1");
    EXPECT_EQ (project.levels, Vesk::Levels::bankAsOne);
    EXPECT_EQ (project.exportFolder, temp.getFile ("card").getFullPathName());

    // Slot 1 (index 1) was never set, yet it reads back named "Chan 2", so an untouched slot
    // carries a default name built from its 1-based number. An empty slot has an empty sourcePath
    // and relativePath.
    const struct
    {
        size_t index;
        juce::File source;
        const char* relative;
        const char* name;
        Vesk::ChannelChoice channel;
        juce::int64 trimStart, trimEnd;
        float gain;
    } slots[] = {
        { 0, kick, "samples/kick.wav", "kick", Vesk::ChannelChoice::left, 0, 0, 0.0f },
        { 1, {}, "", "Chan 2", Vesk::ChannelChoice::left, 0, 0, 0.0f },
        { 2, snare, "../elsewhere/snare.aif", "sn.ar", Vesk::ChannelChoice::right, 480, 9001, -12.5f },
        { 5, hat, "hat.mp3", "hat", Vesk::ChannelChoice::mix, 0, 44100, 3.0f },
        { 7, {}, "", "Later", Vesk::ChannelChoice::left, 0, 0, 0.0f },
    };

    for (const auto& expected : slots)
    {
        SCOPED_TRACE ("slot " + juce::String (expected.index + 1));
        const auto& slot = project.slots[expected.index];
        // A default juce::File marks an empty slot, and that slot's sourcePath is expected to be
        // the empty string.
        EXPECT_EQ (slot.sourcePath, expected.source == juce::File() ? "" : expected.source.getFullPathName());
        EXPECT_EQ (slot.relativePath, expected.relative);
        EXPECT_EQ (slot.sampleName, expected.name);
        EXPECT_EQ (slot.channel, expected.channel);
        EXPECT_EQ (slot.trimStart, expected.trimStart);
        EXPECT_EQ (slot.trimEnd, expected.trimEnd);
        EXPECT_EQ (slot.gainDecibels, expected.gain);
        // Nothing has moved, so locate finds each file at the place it was saved, and finds
        // nothing for an empty slot.
        EXPECT_EQ (slot.locate (projectFile.getParentDirectory()), expected.source);
    }

    // Written again, it is the same text: nothing is lost or added on the way.
    EXPECT_EQ (BankProject::of (bank, temp.getFile ("card"), projectFile.getParentDirectory()), project);
    // The bytes on disk equal toText of the project that was read, so write and toText serialize
    // in the same way.
    EXPECT_EQ (projectFile.loadFileAsString(), project.toText());
    // The file opens with format and version in that order, with two-space indentation; the
    // damaged-file test edits this exact text.
    EXPECT_TRUE (projectFile.loadFileAsString().startsWith ("{\n  \"format\": \"vesk-kelpo-bank\",\n  \"version\": 1,"))
        << projectFile.loadFileAsString();
}

TEST (BankProject, SourcesThatMovedWithTheProjectAreFoundBesideIt)
{
    TempFolder temp;
    // Kick and gone lie inside the folder that will move; stays lies in a library folder that does
    // not move.
    const auto kick = touch (temp.getFile ("old/samples/kick.wav"));
    const auto stays = touch (temp.getFile ("library/snare.wav"));
    const auto gone = touch (temp.getFile ("old/samples/gone.wav"));

    BankContents bank;
    bank.slots[0] = slotOf (kick, "kick");
    bank.slots[1] = slotOf (stays, "snare");
    bank.slots[2] = slotOf (gone, "gone");
    // An empty export folder is enough here, because only the slots are checked.
    ASSERT_TRUE (BankProject::write (bank, {}, temp.getFile ("old/Kit.kelpo")).wasOk());

    // The project's folder moves with its samples; one sample is lost on the way. The library stays where it was.
    ASSERT_TRUE (temp.getFile ("old").moveFileTo (temp.getFile ("new")));
    // After the move, gone exists at neither its saved absolute path nor its relative path.
    ASSERT_TRUE (temp.getFile ("new/samples/gone.wav").deleteFile());

    const auto read = BankProject::read (temp.getFile ("new/Kit.kelpo"));
    ASSERT_TRUE (read.project.has_value()) << read.problem;
    const auto folder = temp.getFile ("new");
    // The saved absolute path under "old" no longer exists, so locate falls back to the relative
    // path resolved from the new folder.
    EXPECT_EQ (read.project->slots[0].locate (folder), temp.getFile ("new/samples/kick.wav"));
    EXPECT_EQ (read.project->slots[1].locate (folder), stays);
    // Both lookups miss, and locate gives a default File rather than a path that does not exist.
    EXPECT_EQ (read.project->slots[2].locate (folder), juce::File());
    EXPECT_EQ (read.project->slots[3].locate (folder), juce::File());

    // Where it was saved comes first, while it is still there.
    touch (kick);
    // With a file at the old absolute path again, locate returns it in place of the copy under
    // "new".
    EXPECT_EQ (read.project->slots[0].locate (folder), kick);
}

TEST (BankProject, ADamagedFileOrOneOfANewerFormatIsRefusedWhole)
{
    TempFolder temp;
    BankContents bank;
    bank.slots[0] = slotOf (touch (temp.getFile ("kick.wav")), "kick");
    bank.slots[0].trimStart = 10;
    // of builds the project in memory without writing a file; the temp folder itself serves as the
    // project's folder. trimStart is 10 so that the negative-trim and trim-order edits have text
    // to match.
    const auto good = BankProject::of (bank, {}, temp.getFile ("")).toText();
    ASSERT_TRUE (BankProject::fromText (good).project.has_value());

    // Each case changes one fragment of the good text. A problem is matched by its start, so a
    // message may go on with detail. A trimEnd of 0 with a trimStart of 10 is accepted in the good
    // text, while a trimEnd of 5 is refused.
    const struct
    {
        const char* name;
        juce::String text;
        const char* problem;
    } cases[] = {
        { "cut short", good.substring (0, good.length() / 2), "damaged: not JSON" },
        { "empty", "", "damaged: empty" },
        { "another program's JSON", "{\"format\": \"other\", \"version\": 1}", "not a bank project of this program" },
        { "a newer format", edited (good, "\"version\": 1,", "\"version\": 2,"),
          "made by a newer version (format 2); this one reads format 1 only" },
        { "no version", edited (good, "\"version\": 1,", ""), "damaged: its format version is missing" },
        { "a slot too many", edited (good, "\"slots\": [\n    {", "\"slots\": [\n    {\"x\": {}}, {"),
          "damaged: the bank has no list of 8 slots" },
        { "a bank name that is no text", edited (good, "\"bankName\": \"BankName\"", "\"bankName\": 7"),
          "damaged: the bank bankName is not text" },
        { "unknown levels", edited (good, "\"levels\": \"each\"", "\"levels\": \"loud\""),
          "damaged: the bank has no levels of each or bank" },
        { "a channel of none", edited (good, "\"channel\": \"left\"", "\"channel\": \"centre\""),
          "damaged: slot 1 has no channel of left, right or mix" },
        { "a trim ending before it starts", edited (good, "\"trimEnd\": 0", "\"trimEnd\": 5"),
          "damaged: slot 1 ends its trim before it starts" },
        { "a negative trim", edited (good, "\"trimStart\": 10", "\"trimStart\": -10"),
          "damaged: slot 1 trimStart is not a whole number from 0" },
        { "a gain off the steps", edited (good, "\"gainDecibels\": 0.0", "\"gainDecibels\": 0.3"),
          "damaged: slot 1 has a gain the slot can't take" },
        { "a source that is not absolute", edited (good, temp.getFile ("kick.wav").getFullPathName(), "kick.wav"),
          "damaged: slot 1 has a source that is not an absolute path" },
        { "a slot without its name", edited (good, "\"sampleName\": \"kick\",", ""),
          "damaged: slot 1 has no sampleName" },
    };

    for (const auto& c : cases)
    {
        // fromText applies the same checks as read, without a file.
        const auto read = BankProject::fromText (c.text);
        EXPECT_FALSE (read.project.has_value()) << c.name;
        EXPECT_TRUE (read.problem.startsWith (c.problem)) << c.name << ": " << read.problem;
    }

    // Bytes that aren't text at all, read from a file.
    const auto binary = temp.getFile ("binary.kelpo");
    // These bytes are not valid UTF-8, and read reports that, not a JSON problem.
    ASSERT_TRUE (binary.replaceWithData ("\xff\xfe{\x80\x81", 6));
    EXPECT_EQ (BankProject::read (binary).problem, "damaged: not UTF-8 text");
    // A missing file gives exactly "not found".
    EXPECT_EQ (BankProject::read (temp.getFile ("none.kelpo")).problem, "not found");
}

TEST (BankProject, AWriteReplacesTheFileInOneStepOrLeavesItAsItWas)
{
    TempFolder temp;
    const auto file = temp.getFile ("Kit.kelpo");
    ASSERT_TRUE (BankProject::writeAtomically (file, "first").wasOk());
    // The second text is longer than the first, so a leftover tail of the old content would show
    // up in the comparison.
    ASSERT_TRUE (BankProject::writeAtomically (file, "second, longer").wasOk());
    EXPECT_EQ (file.loadFileAsString(), "second, longer");
    // Only one entry is visible, and counting hidden entries as well it is still one, so the
    // temporary file is gone after a successful write.
    EXPECT_EQ (
        temp.getFile ("").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
        1);
    EXPECT_EQ (temp.getFile ("").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "the hidden file it was written in stays behind";

    // Where its hidden file should go, something can't be written: the file is left whole, and the failure says why.
    const auto inTheWay = temp.getFile (".Kit.kelpo.saving");
    ASSERT_TRUE (inTheWay.createDirectory().wasOk());
    const auto failed = BankProject::writeAtomically (file, "third");
    EXPECT_TRUE (failed.failed());
    // The error starts by naming the folder the temporary could not be written in.
    EXPECT_TRUE (failed.getErrorMessage().startsWith ("can't write in " + temp.getFile ("").getFullPathName()))
        << failed.getErrorMessage();
    // The failed write left the earlier content untouched.
    EXPECT_EQ (file.loadFileAsString(), "second, longer");

    // A file that is a folder can't be replaced: it stays, and so does nothing of the attempt.
    ASSERT_TRUE (inTheWay.deleteRecursively());
    // The target is a folder with a file inside, so replacing it would lose that file.
    const auto folder = temp.getFile ("Folder.kelpo");
    ASSERT_TRUE (touch (folder.getChildFile ("inside")).existsAsFile());
    const auto overFolder = BankProject::writeAtomically (folder, "text");
    EXPECT_TRUE (overFolder.failed());
    EXPECT_TRUE (overFolder.getErrorMessage().startsWith ("can't replace Folder.kelpo ("))
        << overFolder.getErrorMessage();
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());
    // The failed attempt leaves no temporary file beside the folder.
    EXPECT_FALSE (temp.getFile (".Folder.kelpo.saving").exists());
}
