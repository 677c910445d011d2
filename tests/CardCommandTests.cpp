// kelpo-card: what each subcommand exits with and what it changes on the card. What the engine finds, fixes
// and how it moves banks is the engine's tests'; here, that the command line reaches it and reports it.

#include "CardTestFiles.h"
#include "UiTestFixtures.h"

#include "cli/CardCommand.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

using namespace Vesk;

namespace
{
struct CommandResult
{
    // Stays -1 unless run returns, so an unset status is never mistaken for success.
    int status = -1;
    juce::String out, err;
};

// Runs the command in this process and captures both output streams. A test sees the exit status
// and the text exactly as a shell would, without starting the program.
CommandResult runCard (const juce::StringArray& args)
{
    juce::MemoryOutputStream out, err;
    CommandResult result;
    result.status = CardCommand::run (args, out, err, false);
    result.out = out.toString();
    result.err = err.toString();
    return result;
}

juce::File trash()
{
    // Where a file sent to the trash is expected to land, following the freedesktop layout under
    // XDG_DATA_HOME.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Trash/files");
}

// The places of the findings in check --json's object, sorted as CardTestFiles::placesOf sorts them.
juce::StringArray placesInJson (const juce::String& json)
{
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (json, parsed).wasOk()) << json;
    juce::StringArray places;

    if (const auto* findings = parsed["findings"].getArray())
    {
        for (const auto& finding : *findings)
        {
            // A void key maps to an empty optional, so JSON findings without a bank or slot build
            // the same place text that the in-process tests use.
            const auto number = [&] (const char* key)
            { return finding[key].isVoid() ? std::optional<int>() : std::optional<int> ((int) finding[key]); };

            // Every finding in the JSON must also carry a text string, although only kind and
            // place are compared.
            EXPECT_TRUE (finding["text"].isString());
            places.add (CardTestFiles::place (finding["kind"], number ("bank"), number ("slot"),
                                              finding["file"].isVoid() ? juce::String() : finding["file"].toString()));
        }
    }
    else
    {
        // Missing findings are reported as a failure, and an empty list is returned so the
        // caller's comparison fails too.
        ADD_FAILURE() << "no findings array in " << json;
    }

    // Sorted case-sensitively, the same as the expected lists, so they can be compared directly.
    places.sort (false);
    return places;
}

// Each bank folder of the card with the name in its info.txt: "Bank 2=Drums".
juce::StringArray banksOf (const juce::File& card)
{
    // Reads only the card's direct subfolders. A bank without info.txt reads as "Bank 2=", because
    // loading a missing file gives an empty string.
    juce::StringArray banks;

    for (const auto& folder : card.findChildFiles (juce::File::findDirectories, false))
        banks.add (folder.getFileName() + "=" + folder.getChildFile ("info.txt").loadFileAsString());

    // Sorted ignoring case, so the expected lists below are written in plain name order.
    banks.sort (true);
    return banks;
}

juce::String pathOf (const juce::File& file)
{
    return file.getFullPathName();
}
} // namespace

TEST (CardCommand, UsageErrorsExitWithTwoAndChangeNothing)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());
    const auto notAFolder = card.getFolder().getChildFile ("notes.txt");
    // A plain file beside the card, used wherever the command needs a folder.
    notAFolder.replaceWithText ("x");
    // A snapshot of the card, taken so the end of the test can show that no usage error changed
    // anything.
    const auto before = UiTestFixtures::filesBelow (card.getCard());

    const struct
    {
        const char* what;
        juce::StringArray args;
        const char* errorContains;
    } cases[] = {
        { "no subcommand", {}, "a subcommand is needed: list, check" },
        { "an unknown subcommand", { "tidy", path }, "\"tidy\" is no subcommand: list, check" },
        { "no card", { "check" }, "CARD" },
        { "a card that is a file", { "check", pathOf (notAFolder) }, "is not a folder" },
        { "a card that isn't there", { "list", path + "/nowhere" }, "is not a folder" },
        { "an unknown option", { "check", path, "--tidy" }, "--tidy" },
        { "a bank number past 99", { "move", path, "1", "100" }, "TO must be a bank number from 1 to 99" },
        { "a bank number of letters", { "copy", path, "one", "2" }, "FROM must be a bank number" },
        { "bank zero", { "remove", path, "0" }, "N must be a bank number" },
        { "a missing number", { "move", path, "1" }, "TO" },
        { "another card that isn't a folder",
          { "copy", path, "1", "--to-card", pathOf (notAFolder), "2" },
          "is not a folder" },
        { "a backup that isn't there", { "restore", path + "/none.zip", path }, "is not a file" },
        { "a restored bank past 99",
          { "restore", pathOf (notAFolder), path, "--bank", "123" },
          "--bank must be a bank number" },
        { "a backup into a folder", { "backup", path, pathOf (card.getFolder()) }, "not a folder" },
        { "a build from a file", { "build", pathOf (notAFolder), path }, "SOURCE is the folder" },
        { "a build from bank 0", { "build", pathOf (card.getFolder()), path, "--first", "0" }, "--first must be" },
    };

    // Every usage error must exit with usageError, name its problem and point to --help on
    // standard error, and write nothing to standard output.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = runCard (c.args);
        EXPECT_EQ (result.status, CardCommand::usageError);
        EXPECT_TRUE (result.err.contains (c.errorContains)) << result.err;
        EXPECT_TRUE (result.err.contains ("--help")) << result.err;
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
    }

    // Checked once after all the cases, so a change made by any single one of them fails the test.
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before);
}

TEST (CardCommand, HelpAndVersionGoToStandardOutput)
{
    const auto version = runCard ({ "--version" });
    EXPECT_EQ (version.status, CardCommand::success);
    // The version macro is a string literal, joined to the ones around it at compile time.
    EXPECT_EQ (version.out, "kelpo-card " KELPO_PROJECT_VERSION "\n");

    const auto help = runCard ({ "--help" });
    EXPECT_EQ (help.status, CardCommand::success);
    EXPECT_TRUE (help.out.startsWith ("Shows, checks and fixes")) << help.out;

    // Each subcommand is expected at the start of an indented line of the help text, not just
    // anywhere in it.
    for (const auto* command : { "list", "check", "move", "copy", "remove", "backup", "restore" })
        EXPECT_TRUE (help.out.contains (juce::String ("\n  ") + command)) << command;

    const auto checkHelp = runCard ({ "check", "--help" });
    EXPECT_EQ (checkHelp.status, CardCommand::success);
    EXPECT_TRUE (checkHelp.out.contains ("Usage: kelpo-card check")) << checkHelp.out;

    for (const auto* option : { "--fix", "--json", "--quick" })
        EXPECT_TRUE (checkHelp.out.contains (option)) << option;

    // Help text is normal output: nothing may go to standard error.
    EXPECT_TRUE (help.err.isEmpty() && checkHelp.err.isEmpty());
}

TEST (CardCommand, ListShowsEachBankAndTheFreeSpace)
{
    const CardTestFiles card;
    card.text ("Bank 12/info.txt", "Pads");
    // 44100 frames at 44100 Hz gives the "1.00 s" expected below.
    card.sample ("Bank 12/3/pad.wav", 44100.0, 1, 16, 44100);

    const auto result = runCard ({ "list", pathOf (card.getCard()) });

    EXPECT_EQ (result.status, CardCommand::success);
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
    const auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    // As in describe, each of the two banks takes a heading and 8 slot lines, plus one final line
    // for free space: 2 × 9 + 1 = 19.
    EXPECT_EQ (lines.size(), 2 * 9 + 1) << result.out;
    EXPECT_TRUE (lines.contains ("Bank 12  \"Pads\"")) << result.out;
    EXPECT_TRUE (result.out.contains ("  3  pad  1.00 s")) << result.out;
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("Free: ")) << result.out;
}

TEST (CardCommand, CheckExitsByWhatItFoundAndItsJsonTellsKindAndPlace)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());

    const auto clean = runCard ({ "check", path });
    // A card with no findings exits with success and writes nothing to standard error.
    EXPECT_EQ (clean.status, CardCommand::success);
    EXPECT_TRUE (clean.err.isEmpty()) << clean.err;

    // A bank folder given for the card holds no bank: nothing is found, but the user is told why.
    const auto bank = runCard ({ "check", path + "/Bank 1" });
    EXPECT_EQ (bank.status, CardCommand::success);
    EXPECT_TRUE (bank.err.contains ("there is no bank folder")) << bank.err;
    // The JSON of the unchanged card holds an empty findings array.
    EXPECT_EQ (placesInJson (runCard ({ "check", path, "--json" }).out), juce::StringArray());

    // These add three findings: a junk file, a 48000 Hz stereo 24-bit sample, and a silent one.
    // Bank 2 gets an info.txt so it has no finding of its own.
    card.text ("Bank 1/._kick.wav", "x");
    card.text ("Bank 2/info.txt", "Pads");
    card.sample ("Bank 2/2/pad.wav", 48000.0, 2, 24, 4800);
    card.sample ("Bank 2/5/quiet.wav", 44100.0, 1, 16, 441, true);

    // A silent sample is found only by reading it whole, which a check does unless asked to be quick.
    const struct
    {
        const char* what;
        juce::StringArray options;
        juce::StringArray places;
    } cases[] = {
        { "whole samples",
          {},
          { CardTestFiles::place (CardFinding::junkFile, 1, {}, "Bank 1/._kick.wav"),
            CardTestFiles::place (CardFinding::wrongFormat, 2, 2, "Bank 2/2/pad.wav"),
            CardTestFiles::place (CardFinding::silent, 2, 5, "Bank 2/5/quiet.wav") } },
        { "headers only",
          { "--quick" },
          { CardTestFiles::place (CardFinding::junkFile, 1, {}, "Bank 1/._kick.wav"),
            CardTestFiles::place (CardFinding::wrongFormat, 2, 2, "Bank 2/2/pad.wav") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto expected = c.places;
        expected.sort (false);

        juce::StringArray args { "check", path };
        args.addArray (c.options);
        const auto text = runCard (args);
        // Any finding makes the check exit with failure, in text form and in JSON alike.
        EXPECT_EQ (text.status, CardCommand::failure);
        // A line for each finding, and the card's free space.
        EXPECT_EQ (juce::StringArray::fromLines (text.out.trimEnd()).size(), expected.size() + 1) << text.out;
        // The text form gives the path followed by the format description, the same wording as
        // formatDescription.
        EXPECT_TRUE (text.out.contains ("Bank 2/2/pad.wav: 48000 Hz stereo 24-bit")) << text.out;

        // The same options with --json added must give the same status and the same findings.
        args.add ("--json");
        const auto json = runCard (args);
        EXPECT_EQ (json.status, CardCommand::failure);
        EXPECT_EQ (placesInJson (json.out), expected);
    }
}

TEST (CardCommand, FixAppliesTheSafeFixesThenExitsByTheSecondCheck)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());
    // These make three findings, each with a fix: a junk file, a sample lying outside any slot,
    // and a sample in the wrong format.
    card.text ("Bank 1/.DS_Store", "x");
    card.sample ("Bank 1/loose.wav");
    card.text ("Bank 2/info.txt", "Pads");
    const auto pad = card.sample ("Bank 2/2/pad.wav", 48000.0, 2, 24, 4800);

    const auto fixed = runCard ({ "check", path, "--fix", "--json" });

    // The exit status comes from the check run after the fixes, so it is success once all three
    // are fixed.
    EXPECT_EQ (fixed.status, CardCommand::success) << fixed.err;
    EXPECT_EQ (placesInJson (fixed.out), juce::StringArray());
    EXPECT_TRUE (fixed.err.contains ("Fixing 3 of 3 findings")) << fixed.err;
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 1/.DS_Store").exists());
    // No sample is deleted: the stray one is in the trash, the other converted where it was.
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 1/loose.wav").exists());
    EXPECT_TRUE (trash().getChildFile ("loose.wav").existsAsFile());
    EXPECT_TRUE (pad.existsAsFile());
    // A plain check run afterwards agrees that the card is now clean.
    EXPECT_EQ (runCard ({ "check", path }).status, CardCommand::success);

    // What has no fix is still there after the fixes, and the second check says so.
    card.folder ("Bank 1/3");
    card.text ("Bank 1/Thumbs.db", "x");
    const auto left = runCard ({ "check", path, "--fix" });

    // The junk file is removed, but the empty slot remains, so the second check fails.
    EXPECT_EQ (left.status, CardCommand::failure);
    EXPECT_FALSE (card.getCard().getChildFile ("Bank 1/Thumbs.db").exists());
    // Only the text after the "Checked again:" heading belongs to the second check.
    const auto again = left.out.fromFirstOccurrenceOf ("Checked again:\n", false, false);
    EXPECT_TRUE (again.startsWith ("Bank 1/3: ")) << left.out;
    EXPECT_FALSE (again.contains ("Thumbs.db")) << left.out;
}

TEST (CardCommand, BankOperationsChangeWhatTheySayOrNothing)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());
    const auto other = card.getFolder().getChildFile ("other card");
    const auto backup = card.getFolder().getChildFile ("backup.zip");
    other.createDirectory();

    // Before each case the card holds Bank 1=Drums and Bank 2=Pads. A status of 0 means done and 1
    // means refused, and banksAfter is the card after the run.
    const struct
    {
        const char* what;
        juce::StringArray args;
        int status;
        juce::StringArray banksAfter;
        const char* message;
    } cases[] = {
        { "move", { "move", path, "2", "5" }, 0, { "Bank 1=Drums", "Bank 5=Pads" }, "Bank 2 is now Bank 5" },
        { "move onto a bank", { "move", path, "2", "1" }, 1, { "Bank 1=Drums", "Bank 2=Pads" }, "Bank 1 is in use" },
        { "swap", { "move", path, "2", "1", "--swap" }, 0, { "Bank 1=Pads", "Bank 2=Drums" }, "swapped" },
        { "move of no bank", { "move", path, "7", "8" }, 1, { "Bank 1=Drums", "Bank 2=Pads" }, "no Bank 7" },
        { "copy",
          { "copy", path, "1", "9" },
          0,
          { "Bank 1=Drums", "Bank 2=Pads", "Bank 9=Drums" },
          "Bank 1 was copied to Bank 9" },
        { "copy onto a bank", { "copy", path, "1", "2" }, 1, { "Bank 1=Drums", "Bank 2=Pads" }, "Bank 2 is in use" },
        { "copy to another card",
          { "copy", path, "2", "--to-card", pathOf (other), "4" },
          0,
          { "Bank 1=Drums", "Bank 2=Pads" },
          "on " },
        { "remove", { "remove", path, "2" }, 0, { "Bank 1=Drums" }, "moved to the trash" },
        { "remove of no bank", { "remove", path, "3" }, 1, { "Bank 1=Drums", "Bank 2=Pads" }, "no Bank 3" },
        { "backup", { "backup", path, pathOf (backup) }, 0, { "Bank 1=Drums", "Bank 2=Pads" }, "backed up" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The card is reset and Bank 2 made again for each case, so every case starts from the
        // same two banks.
        card.reset();
        card.text ("Bank 2/info.txt", "Pads");
        card.sample ("Bank 2/1/pad.wav");

        const auto result = runCard (c.args);

        EXPECT_EQ (result.status, c.status) << result.err;
        EXPECT_EQ (banksOf (card.getCard()), c.banksAfter);
        // On success the message goes to standard output and standard error stays empty. On
        // refusal it is the other way round.
        EXPECT_TRUE ((c.status == 0 ? result.out : result.err).contains (c.message)) << result.out << result.err;
        EXPECT_EQ (c.status == 0 ? result.err : result.out, juce::String());
    }

    // The other card is never reset, so it holds only what the one copy case put there.
    EXPECT_EQ (banksOf (other), juce::StringArray ("Bank 4=Pads"));
    // The backup is written outside the card, so resetting the card leaves it in place.
    EXPECT_TRUE (backup.existsAsFile());
}

TEST (CardCommand, RestoreBringsBackTheBackedUpCardOrRefusesAndChangesNothing)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());
    card.text ("Bank 2/info.txt", "Pads");
    card.sample ("Bank 2/1/pad.wav");
    const auto backup = card.getFolder().getChildFile ("backup.zip");
    // The backup holds Bank 1=Drums and Bank 2=Pads. The card is then changed so a refused restore
    // can be told apart from a done one.
    ASSERT_EQ (runCard ({ "backup", path, pathOf (backup) }).status, CardCommand::success);
    const auto backedUp = UiTestFixtures::filesBelow (card.getCard());

    card.getCard().getChildFile ("Bank 2").deleteRecursively();
    card.text ("Bank 1/info.txt", "Changed");
    const auto changed = UiTestFixtures::filesBelow (card.getCard());

    const auto notABackup = card.getFolder().getChildFile ("notes.zip");
    notABackup.replaceWithText ("not a zip");

    // The first refusal asks for a bank the backup doesn't hold. The second gives a file that
    // isn't a zip.
    const juce::StringArray refusals[] = { { "restore", pathOf (backup), path, "--bank", "5" },
                                           { "restore", pathOf (notABackup), path } };

    for (const auto& args : refusals)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto refused = runCard (args);
        EXPECT_EQ (refused.status, CardCommand::failure);
        EXPECT_TRUE (refused.err.isNotEmpty());
        // A refused restore leaves the card exactly as it was before.
        EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == changed);
    }

    // Restoring one bank brings back Bank 2 only; Bank 1 keeps its changed name.
    const auto one = runCard ({ "restore", pathOf (backup), path, "--bank", "2" });
    EXPECT_EQ (one.status, CardCommand::success) << one.err;
    EXPECT_TRUE (one.out.contains ("Bank 2 was restored")) << one.out;
    EXPECT_EQ (banksOf (card.getCard()), juce::StringArray ({ "Bank 1=Changed", "Bank 2=Pads" }));

    // Restoring the whole backup puts the card back exactly as it was backed up, Bank 1's "Drums"
    // included.
    EXPECT_EQ (runCard ({ "restore", pathOf (backup), path }).status, CardCommand::success);
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == backedUp);
}

TEST (CardCommand, AStopBeforeTheCardChangesLeavesItAsItWas)
{
    const CardTestFiles card;
    const auto path = pathOf (card.getCard());
    card.text ("Bank 2/info.txt", "Pads");
    card.sample ("Bank 2/1/pad.wav", 48000.0);
    card.text ("Bank 2/.DS_Store", "x");
    const auto backup = card.getFolder().getChildFile ("backup.zip");
    const auto earlier = card.getFolder().getChildFile ("earlier.zip");
    // This backup is made while Bank 1 still exists, then Bank 1 is deleted, so restoring it would
    // change the card.
    ASSERT_EQ (runCard ({ "backup", path, pathOf (earlier) }).status, CardCommand::success);
    card.getCard().getChildFile ("Bank 1").deleteRecursively();
    const auto before = UiTestFixtures::filesBelow (card.getCard());

    const juce::StringArray commands[] = {
        { "list", path },
        { "check", path, "--fix" },
        { "move", path, "2", "3" },
        { "copy", path, "2", "3" },
        { "remove", path, "2" },
        { "backup", path, pathOf (backup) },
        { "restore", pathOf (earlier), path },
    };

    // A stopped run exits with 128 plus the signal number: SIGINT is 2, giving 130, and SIGTERM is
    // 15, giving 143.
    for (const auto& [signalNumber, status] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 } })
    {
        for (const auto& args : commands)
        {
            SCOPED_TRACE (args.joinIntoString (" ") + ", signal " + juce::String (signalNumber));
            // The stop is requested before each run because a run uses it up, as the last line of
            // the test shows.
            CardCommand::requestStop (signalNumber);
            const auto result = runCard (args);

            EXPECT_EQ (result.status, status) << result.err;
            EXPECT_TRUE (result.err.contains ("stopped")) << result.err;
            EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before);
            // A stopped backup must not leave a file behind, not even a partial one.
            EXPECT_FALSE (backup.exists());
        }
    }

    // The stop belonged to those runs: the next one is not stopped.
    EXPECT_EQ (runCard ({ "move", path, "2", "3" }).status, CardCommand::success);
}

TEST (CardCommand, ASignalDuringACopyOrRestoreLeavesTheTargetAbsentOrWhole)
{
    CardTestFiles card;
    const auto path = pathOf (card.getCard());
    card.getCard().getChildFile ("Bank 1").deleteRecursively();
    card.text ("Bank 2/info.txt", "Long");
    // Large enough that the copy is still being made when the signal comes.
    const auto first = card.sample ("Bank 2/1/long.wav", 44100.0, 1, 16, 3 * 1000 * 1000);

    for (int slot = 2; slot <= 8; ++slot)
    {
        const auto copy = card.folder ("Bank 2/" + juce::String (slot)).getChildFile ("long.wav");
        ASSERT_TRUE (first.copyFileTo (copy));
    }

    const auto backup = card.getFolder().getChildFile ("backup.zip");
    ASSERT_EQ (runCard ({ "backup", path, pathOf (backup) }).status, CardCommand::success);
    // A snapshot of the source bank, which must be the same after each signal.
    const auto source = UiTestFixtures::filesBelow (card.getCard().getChildFile ("Bank 2"));
    const auto errFile = card.getFolder().getChildFile ("stderr.txt");

    const struct
    {
        const char* what;
        std::vector<std::string> args;
        int signalNumber;
    } cases[] = {
        { "copy", { KELPO_CARD_PATH, "copy", path.toStdString(), "2", "3" }, SIGINT },
        { "restore", { KELPO_CARD_PATH, "restore", pathOf (backup).toStdString(), path.toStdString() }, SIGTERM },
    };

    // c is taken by copy because argv needs non-const char pointers into its strings, and those
    // strings must live until the spawn.
    for (auto c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes any Bank 3 that the previous case finished, so this case starts without one.
        card.getCard().getChildFile ("Bank 3").deleteRecursively();
        std::vector<char*> argv;

        for (auto& arg : c.args)
            argv.push_back (arg.data());

        // posix_spawn needs argv to end in a null pointer.
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Standard output is discarded. Standard error goes to a file, truncated for each case, so
        // the test can read what the child said.
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // posix_spawn doesn't search PATH, so KELPO_CARD_PATH must be a path to the program.
        ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);

        // Mid-way: a bank is being made under a hidden name in the card.
        const auto making = UiTestFixtures::waitUntil (
            [&] {
                return ! card.getCard()
                             .findChildFiles (juce::File::findFilesAndDirectories, false, ".kelpo-card-*")
                             .isEmpty();
            },
            10000);
        // The signal is sent even if waiting ran out, and the assertions come after waitpid, so
        // the child is always reaped.
        kill (pid, c.signalNumber);
        int waitStatus = 0;
        ASSERT_EQ (waitpid (pid, &waitStatus, 0), pid);
        ASSERT_TRUE (making) << "no bank was ever being made";
        // WIFEXITED is true only if the child called exit rather than being ended by the signal
        // itself.
        ASSERT_TRUE (WIFEXITED (waitStatus));

        // Stopped, and the card as it was; or too late to stop, and the change whole.
        const auto status = WEXITSTATUS (waitStatus);
        const auto err = errFile.loadFileAsString();
        // A stopped child exits with 128 plus the signal number. A child that has gone past the
        // point where it can stop exits with 0.
        EXPECT_TRUE (status == 128 + c.signalNumber || status == 0) << status << " " << err;
        EXPECT_TRUE (err.contains (status == 0 ? "too late" : "stopped")) << err;
        EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard().getChildFile ("Bank 2")) == source);
        const auto bank3 = card.getCard().getChildFile ("Bank 3");

        // Only a finished copy makes Bank 3. The backup was made when the card held only Bank 2,
        // so a finished restore has no Bank 3 to make.
        if (status == 0 && juce::String (c.what) == "copy")
            EXPECT_TRUE (UiTestFixtures::filesBelow (bank3) == source);
        else
            EXPECT_FALSE (bank3.exists());

        // The hidden entry is gone in both outcomes.
        EXPECT_TRUE (
            card.getCard().findChildFiles (juce::File::findFilesAndDirectories, false, ".kelpo-card-*").isEmpty());
    }
}

TEST (CardCommand, BuildPrintsThePlanWritesItUnlessDryAndReportsEachFile)
{
    const CardTestFiles card, kits;
    // The kits card's own folder is deleted, so the only source folders are the ones added below.
    kits.getCard().deleteRecursively();
    kits.sample ("808/1 kick.wav");
    kits.sample ("808/2 snare.wav");
    // A .wav file that is no sound, so one source fails to load.
    kits.bytes ("Perc/shaker.wav", juce::MemoryBlock ("not a sound", 11));
    kits.sample ("Perc/cabasa.wav");
    const auto args = juce::StringArray { "build", pathOf (kits.getCard()), pathOf (card.getCard()) };
    // A snapshot taken so the test can show that a dry run writes nothing to the card.
    const auto before = UiTestFixtures::filesBelow (card.getCard());

    // The plan, and nothing written: Bank 1 is in use, so the banks are 2 and 3.
    auto dry = args;
    dry.add ("--dry-run");
    const auto planned = runCard (dry);
    EXPECT_EQ (planned.status, CardCommand::success) << planned.err;
    EXPECT_TRUE (planned.out.startsWith ("Bank 2 \"808\" from 808\n  1: kick <- 1 kick.wav\n")) << planned.out;
    EXPECT_TRUE (planned.out.contains ("  ! shaker.wav")) << planned.out;
    EXPECT_TRUE (UiTestFixtures::filesBelow (card.getCard()) == before);

    const auto report = card.getFolder().getChildFile ("report.csv");
    auto reported = args;
    reported.addArray ({ "--report", pathOf (report) });
    const auto built = runCard (reported);
    EXPECT_EQ (built.status, CardCommand::success) << built.err;
    EXPECT_TRUE (built.out.endsWith ("2 banks written\n")) << built.out;
    // Bank 1 already exists, so the two source folders become banks 2 and 3 in name order.
    EXPECT_EQ (banksOf (card.getCard()), (juce::StringArray { "Bank 1=Drums", "Bank 2=808", "Bank 3=Perc" }));
    // cabasa.wav takes slot 1 of Bank 3, and shaker.wav, which didn't load, slot 2, as the report
    // line below shows.
    EXPECT_TRUE (card.getCard().getChildFile ("Bank 3/1/cabasa.wav").existsAsFile());

    const auto lines = juce::StringArray::fromLines (report.loadFileAsString().trimEnd());
    // A header line and one line for each of the four source files, including the one that didn't
    // load.
    ASSERT_EQ (lines.size(), 5) << report.loadFileAsString();
    EXPECT_EQ (lines[0], "bank,bank name,slot,sample name,source,outcome");
    EXPECT_TRUE (
        lines.contains ("3,Perc,2,shaker," + pathOf (kits.getCard().getChildFile ("Perc/shaker.wav")) + ",not loaded"))
        << report.loadFileAsString();

    // A source with no folder of audio files makes nothing, and says so.
    const auto empty = card.getFolder().getChildFile ("empty");
    empty.createDirectory();
    // A folder with no audio files gives no bank, and the build exits with failure.
    const auto nothing = runCard ({ "build", pathOf (empty), pathOf (card.getCard()) });
    EXPECT_EQ (nothing.status, CardCommand::failure);
    EXPECT_TRUE (nothing.err.contains ("no bank to make")) << nothing.err;
}
