// The fixes of a card check: each does what its finding said and nothing more; no sample is ever deleted; a
// card that can't take them is left as it was. These suites also run under ThreadSanitizer: a conversion is
// an export, whose slots are written side by side.

#include "CardTestFiles.h"
#include "ScopedSmallDisk.h"
#include "UiTestFixtures.h"

#include "bank/card/CardCheck.h"
#include "bank/card/CardFix.h"
#include "bank/jobs/BankBuild.h"
#include "bank/writing/BankExporter.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace Vesk;

namespace
{
using Depth = CardCheck::Depth;

// The trash that samples from the test card's own folders are expected to reach, under
// XDG_DATA_HOME, with the freedesktop layout of a files folder for the items and an info folder
// for their notes.
juce::File trash()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Trash");
}

// The samples below the card, hidden files left out, by path: the user's work.
std::map<juce::String, std::string> samplesBelow (const juce::File& card)
{
    // filesBelow gives relative path to bytes; of those, only names ending in .wav, in any case,
    // and not starting with a dot are kept.
    auto files = UiTestFixtures::filesBelow (card);
    std::erase_if (files,
                   [] (const auto& file)
                   {
                       // Only the part after the last slash is tested, so "Bank 1/._kick.wav" is
                       // dropped for its leading dot even though it ends in .wav.
                       const auto name = file.first.fromLastOccurrenceOf ("/", false, false);
                       return ! name.endsWithIgnoreCase (".wav") || name.startsWithChar ('.');
                   });
    return files;
}

std::vector<CardFinding> withFixes (const std::vector<CardFinding>& findings, bool fixed)
{
    // The findings keep their order, so that the places listed from two runs of the check can be
    // compared as joined text.
    std::vector<CardFinding> chosen;
    std::copy_if (findings.begin(), findings.end(), std::back_inserter (chosen),
                  [fixed] (const CardFinding& f) { return f.hasFix() == fixed; });
    return chosen;
}

// A card with a finding of every kind that has a fix, and two that have none.
void makeUntidyCard (const CardTestFiles& card)
{
    // Every line before the blank one is expected to give a finding that has a fix: the first test
    // counts nine of them and expects all nine done.
    card.text ("Bank 1/1/.DS_Store", "x");
    card.text ("Bank 1/._kick.wav", "x");
    card.text ("Bank 1/.kelpo-export-0123456789abcdef-2.tmp", "x");
    card.sample ("Bank 1/loose.wav");
    card.text ("Bank 1/notes.txt", "x");
    // Dated well before the others; old.wav is one of the three samples the first test expects
    // gone from the card and found in the trash.
    card.sample ("Bank 1/1/old.wav").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    card.text ("Bank 2/info.txt", "Pads");
    // A 48 kHz stereo 24-bit sample; it is the only finding of the untidy card whose fix is a
    // conversion, as AConversionIsRefused... asserts.
    card.sample ("Bank 2/2/pad.wav", 48000.0, 2, 24, 4800);
    card.text ("Bank 3/info.txt", "Keys");
    card.sample ("Bank 3/1/kick.wav");
    card.sample ("Bank 3/1/older.wav", 44100.0, 1, 16, 882);
    // A commit leftover naming older.wav and kick.wav in slot 1, beside a slot 1 that holds both;
    // its fix is expected to take the older of the two to the trash.
    card.text ("Bank 3/.kelpo-export-0123456789abcdef-commit.tmp", "1\tolder.wav\tkick.wav\n");

    // These two are expected to stay findings after the fixes, as the places compared after the
    // second check show.
    card.folder ("Bank 1/9");
    card.text ("Bank 4/info.txt", "Far too long");
    card.sample ("Bank 4/1/kick.wav");
}
} // namespace

TEST (CardFix, FixesLeaveOnlyWhatHasNoFixAndDeleteNoSample)
{
    const CardTestFiles card;
    makeUntidyCard (card);
    // The check and the fixes run on a copy of the card, inside the test's folder.
    const auto copy = card.getFolder().getChildFile ("copy");
    ASSERT_TRUE (card.getCard().copyDirectoryTo (copy));

    const auto before = samplesBelow (copy);
    const auto first = CardCheck::run (copy, Depth::wholeSamples);
    // On failure, the whole description of the check is printed, to show which of the nine was not
    // found.
    ASSERT_EQ (withFixes (first.findings, true).size(), 9u) << first.describe().joinIntoString ("\n");

    const auto outcome = CardFix::apply (copy, first.findings);
    EXPECT_TRUE (outcome.succeeded()) << outcome.failures.joinIntoString ("\n");
    EXPECT_EQ (outcome.done.size(), 9);

    const auto second = CardCheck::run (copy, Depth::wholeSamples);
    // After the fixes, the findings that remain are exactly those that had no fix, at the same
    // places and in the same order.
    EXPECT_EQ (CardTestFiles::placesOf (second.findings).joinIntoString ("\n"),
               CardTestFiles::placesOf (withFixes (first.findings, false)).joinIntoString ("\n"));

    // Each sample is where it was (the converted one too), or in the trash with a note of where it came from.
    const auto after = samplesBelow (copy);
    // The trash may keep a sample under another name, so the samples that left the card are
    // matched to the trash by their bytes, not by their path.
    const auto trashed = UiTestFixtures::filesBelow (trash().getChildFile ("files"));

    for (const auto& sample : before)
    {
        const auto& path = sample.first;

        if (after.contains (path))
            continue;

        const auto inTrash = std::find_if (trashed.begin(), trashed.end(),
                                           [&sample] (const auto& t) { return t.second == sample.second; });
        ASSERT_NE (inTrash, trashed.end()) << path << " is gone";

        // Each trashed item has a note in info named after it plus .trashinfo; Path here is
        // absolute and ends in the sample's file name.
        const auto note = trash().getChildFile ("info").getChildFile (inTrash->first + ".trashinfo").loadFileAsString();
        EXPECT_TRUE (note.startsWith ("[Trash Info]\nPath=/")) << note;
        EXPECT_TRUE (note.contains (path.fromLastOccurrenceOf ("/", false, false))) << note;
    }

    // For example, with nine samples before, six are expected to remain after the fixes.
    EXPECT_EQ (after.size() + 3, before.size()) << "loose.wav, old.wav and the older of Bank 3's two";
}

TEST (CardFix, AConvertedSampleHasTheBytesAnExportOfItWrites)
{
    const CardTestFiles card;
    card.text ("Bank 2/info.txt", "Pads");
    const auto sample = card.sample ("Bank 2/2/pad.wav", 48000.0, 2, 24, 4800);

    // The same file exported as a bank reopened from the card would be.
    const auto source = card.getFolder().getChildFile ("source/pad.wav");
    source.getParentDirectory().createDirectory();
    ASSERT_TRUE (sample.copyFileTo (source));
    // The reference is an export of the same sample as a bank reopened from the card, so the
    // converted file must match it byte for byte.
    BankRequest request;
    request.bankNumber = "2";
    request.bankName = "Pads";
    // Slots are counted from zero: index 1 is written to slot folder 2, as the path "Bank
    // 2/2/pad.wav" compared below shows.
    request.slots[1] = SlotRequest (source);
    request.slots[1].origin = SlotRequest::Origin::reopenedBank;
    request.slots[1].withWaveformReader = false;
    const auto reference = card.getFolder().getChildFile ("reference");
    BankExporter exporter;
    // An empty status is what a successful export returns.
    ASSERT_EQ (exporter.exportBank (reference, BankBuild::run (request).contents).status, "");

    const auto infoBefore = UiTestFixtures::filesBelow (card.getCard())["Bank 2/info.txt"];
    const auto findings = CardCheck::run (card.getCard(), Depth::headers).findings;
    ASSERT_EQ (findings.size(), 1u);
    ASSERT_EQ (findings[0].fix, CardFinding::Fix::convert);
    ASSERT_TRUE (CardFix::apply (card.getCard(), findings).succeeded());

    const auto fixed = UiTestFixtures::filesBelow (card.getCard());
    EXPECT_TRUE (fixed.at ("Bank 2/2/pad.wav") == UiTestFixtures::filesBelow (reference).at ("Bank 2/2/pad.wav"));
    // The conversion rewrites only the sample: the bank's info.txt keeps its bytes.
    EXPECT_TRUE (fixed.at ("Bank 2/info.txt") == infoBefore);
}

TEST (CardFix, OnlyTheChosenFixesAreMade)
{
    const CardTestFiles card;
    makeUntidyCard (card);
    const auto before = UiTestFixtures::filesBelow (card.getCard());
    const auto findings = CardCheck::run (card.getCard(), Depth::headers).findings;

    std::vector<CardFinding> chosen;
    std::copy_if (findings.begin(), findings.end(), std::back_inserter (chosen),
                  [] (const CardFinding& f) { return f.file == "Bank 1/notes.txt" || f.file == "Bank 1/1/.DS_Store"; });
    ASSERT_EQ (chosen.size(), 2u);

    // A stop already asked before the call: apply reports stopped and makes none of the fixes.
    const std::atomic<bool> stop { true };
    EXPECT_TRUE (CardFix::apply (card.getCard(), chosen, {}, &stop).stopped);
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before)
        << "a stop before the first fix changes nothing";

    ASSERT_TRUE (CardFix::apply (card.getCard(), chosen).succeeded());

    auto expected = before;
    // Both chosen fixes remove their file, and no other file on the card changes.
    expected.erase ("Bank 1/notes.txt");
    expected.erase ("Bank 1/1/.DS_Store");
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == expected);
}

TEST (CardFix, AConversionIsRefusedWhileAnExportWouldRemoveLeftoversNotChosen)
{
    const CardTestFiles card;
    makeUntidyCard (card);
    const auto findings = CardCheck::run (card.getCard(), Depth::headers).findings;

    std::vector<CardFinding> chosen;
    std::copy_if (findings.begin(), findings.end(), std::back_inserter (chosen),
                  [] (const CardFinding& f) { return f.fix == CardFinding::Fix::convert; });
    ASSERT_EQ (chosen.size(), 1u);

    const auto before = UiTestFixtures::filesBelow (card.getCard());
    // The only chosen fix is the conversion, while export leftovers that were not chosen remain on
    // the card; the conversion is refused as one failure and the card keeps every byte.
    const auto outcome = CardFix::apply (card.getCard(), chosen);

    EXPECT_EQ (outcome.failures.size(), 1);
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before);
}

TEST (CardFix, AFullOrReadOnlyCardFailsWithTheReasonAndChangesNothing)
{
    for (const auto readOnly : { false, true })
    {
        const CardTestFiles card;
        // A small disk mounted over the card's folder; the card is emptied after the mount so that
        // its files are written onto that disk.
        const ScopedSmallDisk disk (card.getCard(), "1m");

        if (! disk.isMounted())
        {
            GTEST_SKIP() << "could not mount a small file system here";
        }

        card.reset();
        card.text ("Bank 1/1/.DS_Store", "x");
        card.text ("Bank 2/info.txt", "Pads");
        // 600 kB of 48 kHz stereo: converted, more than the disk has left beside it.
        card.sample ("Bank 2/2/pad.wav", 48000.0, 2, 16, 150000);

        const auto findings = CardCheck::run (card.getCard(), Depth::headers).findings;
        ASSERT_EQ (findings.size(), 2u);
        const auto before = UiTestFixtures::filesBelow (card.getCard());

        if (readOnly)
        {
            ASSERT_TRUE (disk.makeReadOnly());
        }

        // The .DS_Store removal needs no room, but it is not made either: done stays empty and a
        // single failure gives the reason.
        const auto outcome = CardFix::apply (card.getCard(), findings);

        ASSERT_EQ (outcome.failures.size(), 1) << readOnly;
        EXPECT_TRUE (outcome.failures[0].contains (readOnly ? "read-only" : "free")) << outcome.failures[0];
        EXPECT_TRUE (outcome.done.isEmpty());
        EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before) << readOnly;
    }
}

TEST (CardFix, ACardsStraySampleGoesToTheCardsOwnTrash)
{
    const CardTestFiles card;
    // Mounted as its own disk, so the trash at the top of that disk is used rather than the
    // home's.
    const ScopedSmallDisk disk (card.getCard(), "1m");

    if (! disk.isMounted())
        GTEST_SKIP() << "could not mount a small file system here";

    card.reset();
    const auto loose = card.sample ("Bank 1/loose.wav");
    const auto bytes = UiTestFixtures::filesBelow (card.getCard()).at ("Bank 1/loose.wav");

    const auto findings = CardCheck::run (card.getCard(), Depth::headers).findings;
    ASSERT_TRUE (CardFix::apply (card.getCard(), findings).succeeded());

    // Moved on its own disk, nothing copied; the note gives its place from the disk's top.
    const auto cardTrash = card.getCard().getChildFile (".Trash-" + juce::String ((int) ::getuid()));
    EXPECT_FALSE (loose.exists());
    EXPECT_TRUE (UiTestFixtures::filesBelow (cardTrash.getChildFile ("files"))["loose.wav"] == bytes);
    EXPECT_TRUE (cardTrash.getChildFile ("info/loose.wav.trashinfo")
                     .loadFileAsString()
                     .contains ("\nPath=Bank%201/loose.wav\n"));
    EXPECT_TRUE (CardCheck::run (card.getCard(), Depth::headers).isClean()) << "the trash is no finding";
}
