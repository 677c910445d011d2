/*
 * Checks CardBuild, which turns the sub-folders of a source folder into banks for a card in three
 * steps: plan, then load, then write. plan numbers each folder's bank after the numbers the card
 * already uses and names slots from file names. renumber and rename edit a plan and return an
 * empty string or a refusal. load reads the planned files and adds notes to the plan for any that
 * fail. write then puts each bank with at least one loaded file on the card and returns counts,
 * description lines and a CSV report. BuildRig pairs a card that already holds Bank 1 with an
 * emptied source folder.
 */
#include "CardTestFiles.h"

#include "bank/card/CardBuild.h"
#include "bank/card/CardFolder.h"

#include <gtest/gtest.h>

using Vesk::CardBuild;
using Vesk::CardTestFiles;

namespace
{
/** A folder of kits, one sub-folder each, beside a card that holds Bank 1 already. */
struct BuildRig
{
    // The source folder is emptied so that only the files a test creates form kits.
    BuildRig()
    {
        // The card's Bank 1 stays; the source is a "card" of its own, emptied.
        source.getCard().deleteRecursively();
        source.getCard().createDirectory();
    }

    juce::File sample (const juce::String& path) const { return source.sample (path); }

    // Options default to the plan's own numbering, which passes over numbers the card already
    // uses.
    CardBuild::Plan plan (CardBuild::Options options = {}) const
    {
        return CardBuild::plan (source.getCard(), card.getCard(), options);
    }

    // One "name<-file" string per slot, so a whole bank compares in one expectation.
    static juce::StringArray slotsOf (const CardBuild::Bank& bank)
    {
        juce::StringArray slots;

        for (const auto& slot : bank.slots)
            slots.add (slot.sampleName + "<-" + slot.file.getFileName());

        return slots;
    }

    CardTestFiles card, source;
};
} // namespace

TEST (CardBuild, PlansABankOfEachFolderWithItsFilesInOrderAndNamesTheSlotsAsABankCanHoldThem)
{
    BuildRig rig;

    // In "kit by numbers" every file has a leading number: files sort by that number (10 after 3)
    // and the number and its separator leave the name. In "kit by name" only one file is numbered,
    // so names stay whole and sort as text, and "._a.wav" makes no slot. Nine files fill eight
    // slots and leave one note. Names are cut to 8 characters: "snare top" and "snare tom" both
    // become "snare to", so the second becomes "snare t2", and "#" becomes "_".
    const struct
    {
        const char* folder;
        juce::StringArray files;
        juce::StringArray slots; // "sample name<-file", in slot order
        int notes;
    } cases[] = {
        { "kit by numbers",
          { "10 hat.wav", "02_snare.wav", "1 kick.wav", "3-tom.wav" },
          { "kick<-1 kick.wav", "snare<-02_snare.wav", "tom<-3-tom.wav", "hat<-10 hat.wav" },
          0 },
        { "kit by name", { "b.wav", "a.wav", "1 c.wav", "._a.wav" }, { "1 c<-1 c.wav", "a<-a.wav", "b<-b.wav" }, 0 },
        { "nine",
          { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav", "8.wav", "9.wav" },
          { "1<-1.wav", "2<-2.wav", "3<-3.wav", "4<-4.wav", "5<-5.wav", "6<-6.wav", "7<-7.wav", "8<-8.wav" },
          1 },
        { "clashing names",
          { "snare top.wav", "snare tom.wav", "CON.wav", "a#b.wav" },
          { "a_b<-a#b.wav", "CON_<-CON.wav", "snare to<-snare tom.wav", "snare t2<-snare top.wav" },
          1 },
    };

    for (const auto& c : cases)
        for (const auto& file : c.files)
            rig.sample (juce::String (c.folder) + "/" + file);

    // A folder with no audio and a sample loose at the source's root make no bank; they are the
    // plan's two notes.
    rig.source.text ("no audio/readme.txt", "hello");
    rig.sample ("loose.wav");

    const auto plan = rig.plan();
    ASSERT_EQ (plan.banks.size(), std::size (cases));

    for (size_t i = 0; i < plan.banks.size(); ++i)
    {
        const auto& bank = plan.banks[i];
        // The plan's order is not the table's, so each bank finds its case by folder name.
        const auto& c = *std::find_if (std::begin (cases), std::end (cases),
                                       [&bank] (const auto& x) { return bank.folder.getFileName() == x.folder; });
        SCOPED_TRACE (c.folder);
        EXPECT_EQ (BuildRig::slotsOf (bank), c.slots);
        EXPECT_EQ (bank.notes.size(), c.notes) << bank.notes.joinIntoString ("\n");
        // A bank's name is the folder name cut to 8 characters with trailing spaces removed, e.g.
        // "kit by numbers" becomes "kit by n".
        EXPECT_EQ (bank.name, juce::String (c.folder).substring (0, 8).trimEnd());
        EXPECT_FALSE (bank.replacesBank);
    }

    // Folders in their names' order, numbered from 2: the card holds Bank 1.
    juce::StringArray numbered;

    for (const auto& bank : plan.banks)
        numbered.add (bank.number + " " + bank.folder.getFileName());

    EXPECT_EQ (numbered, (juce::StringArray { "2 clashing names", "3 kit by name", "4 kit by numbers", "5 nine" }));

    // What makes no bank is said: the folder without audio, the source's own file.
    EXPECT_EQ (plan.notes.size(), 2) << plan.notes.joinIntoString ("\n");
}

TEST (CardBuild, ReplacesABankOfAUsedNumberOnlyWhenAskedAndStopsAtNinetyNine)
{
    BuildRig rig;
    rig.sample ("kit/kick.wav");
    rig.sample ("kit2/kick.wav");

    // Number 1 is taken by the card's Bank 1, so without replace the first bank passes over it to
    // 2.
    const auto passedOver = rig.plan ({ .firstNumber = 1 });
    ASSERT_EQ (passedOver.banks.size(), 2u);
    EXPECT_EQ (passedOver.banks[0].number, "2");
    EXPECT_FALSE (passedOver.banks[0].replacesBank);

    // With replace set, the first bank takes 1 and is marked as replacing the card's bank.
    const auto replacing = rig.plan ({ .firstNumber = 1, .replace = true });
    ASSERT_EQ (replacing.banks.size(), 2u);
    EXPECT_EQ (replacing.banks[0].number, "1");
    EXPECT_TRUE (replacing.banks[0].replacesBank);

    // Starting at 99, only one bank fits; kit2 is left out with a note.
    const auto atTheEnd = rig.plan ({ .firstNumber = 99 });
    ASSERT_EQ (atTheEnd.banks.size(), 1u);
    EXPECT_EQ (atTheEnd.banks[0].number, "99");
    EXPECT_EQ (atTheEnd.notes.size(), 1) << "kit2 gets no number";
}

TEST (CardBuild, WritesEveryLoadedBankAndReportsWhatCouldNotBeLoaded)
{
    BuildRig rig;
    rig.sample ("drums/1 kick.wav");
    rig.sample ("drums/2 snare.wav");
    // A text file named .wav cannot be loaded; its good neighbour can, so "broken" still makes a
    // bank.
    rig.source.text ("broken/1 bad.wav", "not a sound");
    rig.sample ("broken/2 good.wav");

    CardBuild build;
    // "broken" sorts before "drums", so it becomes Bank 1, replacing the card's bank, and "drums"
    // becomes Bank 2.
    auto plan = rig.plan ({ .firstNumber = 1, .replace = true });
    ASSERT_EQ (plan.banks.size(), 2u);
    // load adds its notes to the plan passed in, which is why the plan is not const.
    build.load (plan);

    EXPECT_EQ (plan.banks[0].folder.getFileName(), "broken");
    EXPECT_EQ (plan.banks[0].notes.size(), 1) << "bad.wav can't be loaded";
    EXPECT_TRUE (plan.banks[1].notes.isEmpty()) << plan.banks[1].notes.joinIntoString ("\n");

    const auto outcome = build.write (plan, rig.card.getCard());
    EXPECT_EQ (outcome.banksWritten, 2);
    EXPECT_EQ (outcome.banksFailed, 0);

    // The card's Bank 1 is replaced whole: its old kick goes; Bank 2 holds the good sample in slot 2.
    const auto card = Vesk::CardFolder::read (rig.card.getCard());
    ASSERT_TRUE (card.has_value());
    juce::StringArray samples;

    for (const auto& bank : card->banks)
        for (const auto& slot : bank.slots)
            for (const auto& sample : slot.samples)
                samples.add (sample.entry.relativePath + " " + sample.formatDescription());

    // Sorted case-sensitively, so the comparison does not depend on the order the card is read in.
    samples.sort (false);
    // good.wav stays in slot 2 although slot 1 failed, and the old kick of Bank 1 is gone.
    EXPECT_EQ (samples.joinIntoString ("\n"), "Bank 1/2/good.wav 44100 Hz mono 16-bit\n"
                                              "Bank 2/1/kick.wav 44100 Hz mono 16-bit\n"
                                              "Bank 2/2/snare.wav 44100 Hz mono 16-bit");

    EXPECT_EQ (outcome.toCsv().upToFirstOccurrenceOf ("\n", false, false),
               "bank,bank name,slot,sample name,source,outcome");
    // A failed file gets its own CSV row: bank number, bank name, slot, sample name, full source
    // path and the outcome.
    EXPECT_TRUE (outcome.toCsv().contains ("\n1,broken,1,bad,"
                                           + rig.source.getCard().getChildFile ("broken/1 bad.wav").getFullPathName()
                                           + ",not loaded\n"))
        << outcome.toCsv();
}

TEST (CardBuild, APlannedBankTakesTheNumberAndNameTypedForItOrSaysWhyNot)
{
    BuildRig rig;
    rig.sample ("808/kick.wav");
    rig.sample ("Perc/clap.wav");
    auto plan = rig.plan();
    ASSERT_EQ (plan.banks.size(), 2u);
    // "808" sorts before "Perc", so Perc is planned as Bank 3.
    ASSERT_EQ (plan.banks[1].number, "3");

    struct Case
    {
        bool number;
        juce::String typed, refusal, after;
        bool replaces = false;
    };

    // Each case acts on bank 0 after the one before it, so a refused entry leaves the earlier
    // value shown in after. Once "1" is accepted, "3" is refused because Perc holds it, and the
    // number stays 1, still replacing. "Drum Kit 1" has 10 characters, over the 8 allowed.
    for (const auto& [number, typed, refusal, after, replaces] : {
             Case { true, "12", "", "12" },
             Case { true, " 7 ", "", "7" },
             Case { true, "1", "", "1", true }, // the card's Bank 1: replaced
             Case { true, "3", "Bank 3 is planned for Perc", "1", true },
             Case { true, "100", "The bank number \"100\" isn't a number from 1 to 99", "1", true },
             Case { true, "", "The bank has no number", "1", true },
             Case { false, "Kit A", "", "Kit A" },
             Case { false, "  ", "A bank needs a name", "Kit A" },
             Case { false, "Drum Kit 1", "\"Drum Kit 1\" is longer than a bank name's 8 characters", "Kit A" },
             Case { false, "a/b",
                    "\"a/b\" holds a character a bank name can't: \" # @ , ; : < > * ^ | ? \\ / or a "
                    "control",
                    "Kit A" },
         })
    {
        SCOPED_TRACE (typed);
        // An empty string means the change was made; otherwise the text says why it was refused.
        EXPECT_EQ (number ? plan.renumber (0, typed) : plan.rename (0, typed), refusal);
        EXPECT_EQ (number ? plan.banks[0].number : plan.banks[0].name, after);

        if (number)
        {
            EXPECT_EQ (plan.banks[0].replacesBank, replaces);
        }
    }

    // What was typed is what is written.
    ASSERT_EQ (plan.renumber (0, "12"), "");
    CardBuild build;
    build.load (plan);
    EXPECT_EQ (build.write (plan, rig.card.getCard()).banksWritten, 2);
    // info.txt holds the bank's name as set by rename.
    EXPECT_EQ (rig.card.getCard().getChildFile ("Bank 12/info.txt").loadFileAsString(), "Kit A");
    EXPECT_TRUE (rig.card.getCard().getChildFile ("Bank 1/1/kick.wav").existsAsFile()) << "the card's bank stays";
}

TEST (CardBuild, ABankOfWhichNoFileLoadsIsNotWrittenAndLeavesTheCardsBankAsItWas)
{
    BuildRig rig;
    rig.source.text ("dead/bad.wav", "not a sound");
    // The card's kick is read first so that it can be compared after the write.
    const auto before = rig.card.getCard().getChildFile ("Bank 1/1/kick.wav").loadFileAsString();

    CardBuild build;
    auto plan = rig.plan ({ .firstNumber = 1, .replace = true });
    ASSERT_EQ (plan.banks.size(), 1u);
    ASSERT_TRUE (plan.banks[0].replacesBank);
    build.load (plan);
    const auto outcome = build.write (plan, rig.card.getCard());

    EXPECT_EQ (outcome.banksWritten, 0);
    EXPECT_EQ (outcome.banksFailed, 1);
    // A bank with nothing loaded counts as failed and is described, not written.
    EXPECT_EQ (outcome.describe()[1], "Bank 1: none of its files could be loaded: nothing written");
    // The card's Bank 1 keeps its name and its sample, even though the plan meant to replace it.
    EXPECT_EQ (rig.card.getCard().getChildFile ("Bank 1/info.txt").loadFileAsString(), "Drums");
    EXPECT_EQ (rig.card.getCard().getChildFile ("Bank 1/1/kick.wav").loadFileAsString(), before);
}
