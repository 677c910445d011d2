// What a card check finds, by kind and place: one small card for each kind, and cards of hostile entries.

#include "CardTestFiles.h"
#include "UiTestFixtures.h"

#include "bank/card/CardCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vesk;

namespace
{
using Depth = CardCheck::Depth;
using F = CardFinding;

// Builds the text of one expected finding the way CardTestFiles builds the text of a found one, so
// the two lists compare as plain strings. An empty optional means no bank or no slot, as for a
// folder at the card's top.
juce::String place (const juce::String& kind, std::optional<int> bank, std::optional<int> slot,
                    const juce::String& file)
{
    return CardTestFiles::place (kind, bank, slot, file);
}

// Sorts case-sensitively (false means don't ignore case), which is also how placesInJson sorts
// found places. Expected and found lists must be in the same order, or equal findings would still
// compare unequal.
juce::StringArray sorted (juce::StringArray places)
{
    places.sort (false);
    return places;
}

// Runs the check and returns only the places of its findings. When the result has no card, the
// single entry "not a card" comes back instead, so an unrecognised folder fails every comparison
// rather than passing as an empty list.
juce::StringArray check (const CardTestFiles& card, Depth depth = Depth::headers)
{
    const auto result = CardCheck::run (card.getCard(), depth);
    return result.card ? CardTestFiles::placesOf (result.findings) : juce::StringArray { "not a card" };
}
} // namespace

// Each case starts from the reset card, makes one change, and expects exactly the findings that
// change causes.
TEST (CardChecks, EachKindOfFindingIsFoundInItsPlace)
{
    // One fixture is shared by all the cases and is reset before each one, so the changes made by
    // earlier cases don't carry over.
    const CardTestFiles card;

    struct Case
    {
        const char* what;
        // Runs after the reset and alters the card, adding the entries the case is about.
        std::function<void()> make;
        Depth depth;
        // Gives the findings in any order, because they are sorted before the comparison.
        juce::StringArray expected;
    };

    // The first case is the baseline: the reset card, read whole, yields nothing, so any finding
    // in a later case comes from that case's change. The two silence cases differ only in depth:
    // silence is reported only when samples are read whole.
    const std::vector<Case> cases {
        { "a card as an export leaves it", [] {}, Depth::wholeSamples, {} },
        { "a sample of another rate, channel count and depth",
          [&] { card.sample ("Bank 1/2/pad.wav", 48000.0, 2, 24); },
          Depth::headers,
          { place (F::wrongFormat, 1, 2, "Bank 1/2/pad.wav") } },
        { "a float sample",
          [&] { card.sample ("Bank 1/2/pad.wav", 44100.0, 1, 32); },
          Depth::headers,
          { place (F::wrongFormat, 1, 2, "Bank 1/2/pad.wav") } },
        { "a header that is no WAV's",
          [&] { card.bytes ("Bank 1/2/bad.wav", juce::MemoryBlock ("RIFF\x10\0\0\0WAVEjunkjunk", 20)); },
          Depth::headers,
          { place (F::damagedHeader, 1, 2, "Bank 1/2/bad.wav") } },
        { "a header that claims more sound than the file holds",
          [&]
          {
              // The fifth argument counts frames: 4410 mono 16-bit frames give 8820 bytes of
              // sound.
              const auto file = card.sample ("Bank 1/2/cut.wav", 44100.0, 1, 16, 4410);
              // Truncating to 1000 bytes leaves the file far shorter than the 8820 bytes its
              // header describes.
              ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 1000), 0);
          },
          Depth::headers,
          { place (F::damagedHeader, 1, 2, "Bank 1/2/cut.wav") } },
        { "an empty file",
          [&] { card.folder ("Bank 1/2").getChildFile ("none.wav").create(); },
          Depth::headers,
          { place (F::damagedHeader, 1, 2, "Bank 1/2/none.wav") } },
        { "digital silence, read whole",
          [&] { card.sample ("Bank 1/2/hush.wav", 44100.0, 1, 16, 441, true); },
          Depth::wholeSamples,
          { place (F::silent, 1, 2, "Bank 1/2/hush.wav") } },
        { "digital silence, headers only",
          [&] { card.sample ("Bank 1/2/hush.wav", 44100.0, 1, 16, 441, true); },
          Depth::headers,
          {} },
        { "a slot folder with no sample",
          [&] { card.folder ("Bank 1/2"); },
          Depth::headers,
          { place (F::noSample, 1, 2, "Bank 1/2") } },
        { "a second sample, older",
          [&] { card.sample ("Bank 1/1/old.wav").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)); },
          Depth::headers,
          { place (F::severalSamples, 1, 1, "Bank 1/1/old.wav") } },
        { "folders that the sampler doesn't look in",
          [&]
          {
              // A folder named 9 inside a bank is reported with its bank but no slot, so it isn't
              // taken as a slot.
              card.folder ("Bank 1/9");
              // A folder inside a slot folder is reported with both its bank and its slot.
              card.folder ("Bank 1/1/more");
              // Lower-case "bank" is not read as a bank folder: it is reported with neither bank
              // nor slot.
              card.folder ("bank 5");
              // A number followed by letters doesn't make a bank folder either.
              card.folder ("Bank 5a");
          },
          Depth::headers,
          { place (F::strayFolder, 1, {}, "Bank 1/9"), place (F::strayFolder, 1, 1, "Bank 1/1/more"),
            place (F::strayFolder, {}, {}, "bank 5"), place (F::strayFolder, {}, {}, "Bank 5a") } },
        { "files that other computers and programs leave",
          [&]
          {
              // Each junk file is reported with the bank and slot of the folder it lies in; a file
              // in a bank folder gets the bank only.
              card.text ("Bank 1/._kick.wav", "x");
              card.text ("Bank 1/1/.DS_Store", "x");
              card.text ("Bank 1/1/kick.reapeaks", "x");
              card.text ("Bank 1/1/kick.asd", "x");
              card.text ("Bank 1/desktop.ini", "x");
              // At the card's top a junk file has neither bank nor slot.
              card.text ("Thumbs.db", "x");
              // A "._" file named after a bank is junk, not a second bank.
              card.text ("._Bank 1", "x");
          },
          Depth::headers,
          { place (F::junkFile, 1, {}, "Bank 1/._kick.wav"), place (F::junkFile, 1, 1, "Bank 1/1/.DS_Store"),
            place (F::junkFile, 1, 1, "Bank 1/1/kick.reapeaks"), place (F::junkFile, 1, 1, "Bank 1/1/kick.asd"),
            place (F::junkFile, 1, {}, "Bank 1/desktop.ini"), place (F::junkFile, {}, {}, "Thumbs.db"),
            place (F::junkFile, {}, {}, "._Bank 1") } },
        { "what a stopped export left",
          [&] { card.text ("Bank 1/.kelpo-export-0123456789abcdef-2.tmp", "x"); },
          Depth::headers,
          { place (F::exportLeftover, 1, {}, "Bank 1/.kelpo-export-0123456789abcdef-2.tmp") } },
        { "the older of the two samples that a killed commit left, however new its file",
          [&]
          {
              // The one the commit put there is silent: the whole read must be of that one.
              card.sample ("Bank 1/1/kick.wav", 44100.0, 1, 16, 441, true);
              // The file is made an hour newer than now, so modification time can't be what picks
              // it as the leftover; the commit record below decides.
              card.sample ("Bank 1/1/old.wav")
                  .setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
              // The record names old.wav and kick.wav. The expected findings show old.wav reported
              // as left over and kick.wav kept as the slot's sample, which is why kick.wav's
              // silence is found.
              card.text ("Bank 1/.kelpo-export-0123456789abcdef-commit.tmp", "1\told.wav\tkick.wav\n");
          },
          Depth::wholeSamples,
          { place (F::exportLeftover, 1, {}, "Bank 1/.kelpo-export-0123456789abcdef-commit.tmp"),
            place (F::exportLeftover, 1, 1, "Bank 1/1/old.wav"), place (F::silent, 1, 1, "Bank 1/1/kick.wav") } },
        { "a sample outside the slot folders",
          [&] { card.sample ("Bank 1/loose.wav"); },
          Depth::headers,
          { place (F::straySample, 1, {}, "Bank 1/loose.wav") } },
        { "a file that isn't a sample",
          [&]
          {
              // A file that is no sample in a bank folder is a stray file.
              card.text ("Bank 1/notes.txt", "x");
              // An .aif file in a slot is reported as a stray file, not as a sample in the wrong
              // format.
              card.text ("Bank 1/1/kick.aif", "x");
          },
          Depth::headers,
          { place (F::strayFile, 1, {}, "Bank 1/notes.txt"), place (F::strayFile, 1, 1, "Bank 1/1/kick.aif") } },
        { "sample names that the sampler or Windows can't hold",
          [&]
          {
              // CON is a device name that Windows reserves, so it can't name a file there.
              card.sample ("Bank 1/2/CON.wav");
              // A long name with spaces is rejected as a sample name, though it is a valid file
              // name.
              card.sample ("Bank 1/3/much too long.wav");
          },
          Depth::headers,
          { place (F::badSampleName, 1, 2, "Bank 1/2/CON.wav"),
            place (F::badSampleName, 1, 3, "Bank 1/3/much too long.wav") } },
        { "a bank name longer than the sampler shows",
          [&] { card.text ("Bank 1/info.txt", "Far too long"); },
          Depth::headers,
          { place (F::badBankName, 1, {}, "Bank 1/info.txt") } },
        { "a bank name with a control character",
          [&] { card.text ("Bank 1/info.txt", "Dr\tums"); },
          Depth::headers,
          { place (F::badBankName, 1, {}, "Bank 1/info.txt") } },
        { "no info.txt",
          [&] { card.getCard().getChildFile ("Bank 1/info.txt").deleteFile(); },
          Depth::headers,
          { place (F::noInfo, 1, {}, "Bank 1/info.txt") } },
        { "bank numbers outside 1 to 99",
          [&]
          {
              // Out-of-range banks are reported under the number read from the folder name and
              // placed at the folder, not at its info.txt.
              card.text ("Bank 100/info.txt", "Big");
              card.text ("Bank 0/info.txt", "Zero");
          },
          Depth::headers,
          { place (F::bankNumberOutOfRange, 100, {}, "Bank 100"), place (F::bankNumberOutOfRange, 0, {}, "Bank 0") } },
        { "two folders for one number",
          [&] { card.text ("Bank 01/info.txt", "Again"); },
          Depth::headers,
          { place (F::twoFoldersOneNumber, 1, {}, "Bank 1"), place (F::twoFoldersOneNumber, 1, {}, "Bank 01") } },
    };

    // The failing case's description is streamed into the expectation, so a failure says which
    // case broke.
    for (const auto& c : cases)
    {
        // Reset must come before make, or the entries of the previous case would add findings to
        // this one.
        card.reset();
        c.make();
        // The lists are joined into strings, so a mismatch prints both of them whole.
        EXPECT_EQ (check (card, c.depth).joinIntoString ("\n"), sorted (c.expected).joinIntoString ("\n")) << c.what;
    }
}

TEST (CardChecks, AWrongFormatIsSaidAsItIs)
{
    const CardTestFiles card;

    // Three formats, each unlike the one the sampler takes in a different way. The expected text
    // shows how the description is built: rate in Hz, then mono, stereo or a channel count, then
    // bits, with "float" added for 32-bit.
    for (const auto& [rate, channels, bits, expected] : { std::tuple { 48000.0, 2, 24, "48000 Hz stereo 24-bit" },
                                                          std::tuple { 44100.0, 1, 32, "44100 Hz mono 32-bit float" },
                                                          std::tuple { 22050.0, 4, 8, "22050 Hz 4-channel 8-bit" } })
    {
        // A Sample is filled with its file and size and its header read on its own, without
        // reading a whole card.
        CardFolder::Sample sample;
        sample.entry.file = card.sample ("Bank 1/2/pad.wav", rate, channels, bits);
        sample.entry.size = sample.entry.file.getSize();
        CardFolder::readHeader (sample);

        EXPECT_FALSE (sample.isInSamplersFormat()) << expected;
        EXPECT_EQ (sample.formatDescription(), expected);
    }
}

TEST (CardChecks, TheListShowsEveryBankAndSlot)
{
    const CardTestFiles card;
    card.sample ("Bank 12/3/snare.wav", 44100.0, 1, 16, 88200);
    card.text ("Bank 12/info.txt", "Kit");

    const auto lines = CardFolder::read (card.getCard())->describe();

    // Each bank takes 9 lines, a heading and then one line for each slot from 1 to 8, so two banks
    // make 18. Bank 12's heading falls at 9 and its slot 3 at 9 + 3 = 12.
    ASSERT_EQ (lines.size(), 18) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("Bank 1 ") && lines[0].contains ("\"Drums\"")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("kick") && lines[1].contains ("0.01 s")) << lines[1];
    EXPECT_TRUE (lines[9].startsWith ("Bank 12 ")) << lines[9];
    EXPECT_TRUE (lines[12].contains ("snare") && lines[12].contains ("2.00 s")) << lines[12];
}

TEST (CardChecks, AStopEndsTheCheckAndSaysSo)
{
    const CardTestFiles card;

    // Banks 2 to 5 each hold a 48000 Hz sample, so a check that ran to the end would have
    // findings.
    for (int bank = 2; bank <= 5; ++bank)
        card.sample ("Bank " + juce::String (bank) + "/1/kick.wav", 48000.0);

    // The flag is already set before the run starts, so the check sees the stop at its first poll.
    const std::atomic<bool> stop { true };
    const auto result = CardCheck::run (card.getCard(), Depth::wholeSamples, {}, &stop);

    EXPECT_TRUE (result.stopped);
    EXPECT_FALSE (result.isClean());

    std::vector<double> fractions;
    // The second run has no stop flag and passes a progress callback instead. Its fractions must
    // never fall and must end at exactly 1.0.
    const auto whole = CardCheck::run (card.getCard(), Depth::wholeSamples,
                                       [&] (double f) { fractions.push_back (f); });

    EXPECT_FALSE (whole.stopped);
    ASSERT_FALSE (fractions.empty());
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_EQ (fractions.back(), 1.0);
}

TEST (CardChecks, TheJsonHoldsEachFindingsKindPlaceAndFix)
{
    const CardTestFiles card;
    // This gives two findings of different kinds: a junk file, which has a bank, a slot and a fix,
    // and a stray folder, which has a bank but no slot and no fix.
    card.text ("Bank 1/1/.DS_Store", "x");
    card.folder ("Bank 1/9");

    const auto json = CardCheck::run (card.getCard(), Depth::headers).toJson();
    const auto* findings = json["findings"].getArray();

    ASSERT_NE (findings, nullptr);
    ASSERT_EQ (findings->size(), 2);

    // The order of findings in the array isn't fixed, so each one is picked out by its kind.
    const auto& junk = findings->getReference (0)["kind"] == "junk-file" ? findings->getReference (0)
                                                                         : findings->getReference (1);
    const auto& folder = findings->getReference (0)["kind"] == "junk-file" ? findings->getReference (1)
                                                                           : findings->getReference (0);

    EXPECT_EQ (junk["bank"], juce::var (1));
    EXPECT_EQ (junk["slot"], juce::var (1));
    EXPECT_EQ (junk["file"], juce::var ("Bank 1/1/.DS_Store"));
    EXPECT_TRUE (junk["fix"].isString());
    // A missing slot or fix comes back void from the var, so the key is absent rather than holding
    // a value.
    EXPECT_TRUE (folder["slot"].isVoid());
    EXPECT_TRUE (folder["fix"].isVoid());
    // bytesFree may be stored as int or int64 depending on its size, so either one passes.
    EXPECT_TRUE (json["bytesFree"].isInt64() || json["bytesFree"].isInt());
}

namespace
{
// Root reads through any permission, so a file is only unreadable when seen as another user.
class ScopedNobody
{
public:
    // Switches only when running as root, since a non-root run already hits the permission checks.
    // The saved ids stay 0 so the destructor can switch back. The group is changed first because
    // setresgid needs root privilege, which is gone once the user id is no longer 0.
    ScopedNobody()
    {
        if (geteuid() != 0)
            return;

        constexpr uid_t nobody = 65534;
        switchedGroup = setresgid (nobody, nobody, 0) == 0;
        switched = switchedGroup && setresuid (nobody, nobody, 0) == 0;
    }

    // Restores the user first, because getting root back is what permits restoring the group.
    ~ScopedNobody()
    {
        if (switched)
            juce::ignoreUnused (setresuid (0, 0, 0));

        if (switchedGroup)
            juce::ignoreUnused (setresgid (0, 0, 0));
    }

private:
    // These flags record which switches succeeded, so only those are undone.
    bool switchedGroup = false, switched = false;
};
} // namespace

TEST (CardChecks, HostileEntriesAreReportedOrPassedOverNeverFollowed)
{
    const CardTestFiles card;
    const auto root = card.getCard();
    const auto path = [&] (const char* relative)
    { return root.getChildFile (relative).getFullPathName().toStdString(); };

    // Outside the card: samples that a followed link would find.
    const auto elsewhere = card.getFolder().getChildFile ("elsewhere");
    elsewhere.getChildFile ("3").createDirectory();
    juce::WavAudioFormat wav;
    // These samples are at 48000 Hz, so if a followed link reached them, a wrong-format finding
    // would appear in the results.
    TestAudioFiles::writeAudioFile (wav, elsewhere.getChildFile ("3/far.wav"), TestAudioFiles::makeNoise (2, 441),
                                    48000.0, 16);

    // Slot 3 of Bank 1 becomes a link to a folder outside the card.
    ASSERT_TRUE (elsewhere.getChildFile ("3").createSymbolicLink (root.getChildFile ("Bank 1/3"), true));
    // A whole bank folder that is a link.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("Bank 8"), true));
    // A relative link named "loop" that points to itself, so resolving it never ends.
    ASSERT_EQ (::symlink ("loop", path ("Bank 1/loop").c_str()), 0);
    card.folder ("Bank 1/4");
    // A FIFO named like a sample: opening it for reading would wait for a writer. It is reported
    // as not a file, and slot 4 as having no sample.
    ASSERT_EQ (::mkfifo (path ("Bank 1/4/pipe.wav").c_str(), 0644), 0);

    // A sparse file of 4 GB, its header a sample's.
    const auto big = card.sample ("Bank 1/6/big.wav");
    // The (off_t) cast applies before multiplying, so 4 × 1024³ = 4294967296 is computed in off_t
    // rather than overflowing an int.
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), (off_t) 4 * 1024 * 1024 * 1024), 0);

    // A name in Latin-1, which isn't UTF-8.
    card.folder ("Bank 1/7");
    // The path is built as bytes, because 0xE9 alone is not valid UTF-8 and a juce::String would
    // not keep it.
    const auto latin1 = root.getChildFile ("Bank 1/7").getFullPathName().toStdString() + "/caf\xe9.wav";
    // open with O_CREAT makes an empty file under the raw byte name. The expected finding shows
    // the name read back with that byte as code point 0xE9.
    const auto descriptor = ::open (latin1.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE (descriptor, 0);
    ::close (descriptor);

    const auto unreadable = card.sample ("Bank 1/5/locked.wav");
    // A file with mode 0 can't be opened by anyone except root.
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);
    const auto lockedSlot = card.sample ("Bank 1/8/kick.wav").getParentDirectory();
    // A slot folder with mode 0 is reported as unreadable itself; the kick.wav inside it isn't
    // reached.
    ASSERT_EQ (::chmod (lockedSlot.getFullPathName().toRawUTF8(), 0), 0);

    juce::StringArray found;
    {
        // Only the check runs as the other user. The guard ends before the fixture cleans up, so
        // the cleanup runs as the original user.
        const ScopedNobody nobody;
        found = check (card);
    }

    // No finding mentions far.wav or big.wav: the first is reached only through links, and the
    // second is passed over.
    const juce::StringArray expected {
        place (F::link, 1, {}, "Bank 1/3"),
        place (F::link, {}, {}, "Bank 8"),
        place (F::link, 1, {}, "Bank 1/loop"),
        place (F::notAFile, 1, 4, "Bank 1/4/pipe.wav"),
        place (F::noSample, 1, 4, "Bank 1/4"),
        place (F::badSampleName, 1, 7, "Bank 1/7/caf" + juce::String::charToString (0xe9) + ".wav"),
        place (F::unreadable, 1, 5, "Bank 1/5/locked.wav"),
        place (F::unreadable, 1, 8, "Bank 1/8"),
    };

    // The file of 4 GB claims less than it holds, and is passed over.
    EXPECT_EQ (found.joinIntoString ("\n"), sorted (expected).joinIntoString ("\n"));
}
