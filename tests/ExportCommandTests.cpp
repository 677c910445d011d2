/*
 * Drives the kelpo-export tool through ExportCommand::run and ExportCommand::parse, and checks
 * exit statuses, the text on the error stream and the exact files each run leaves under a
 * temporary card folder. The fixture writes fresh source files for every test. runCommand captures
 * both output streams in memory, so most tests run the tool in-process; one test spawns the built
 * binary so it can send real signals. Many tests first export a bank and then spoil it, reopen it
 * with --from or export over it, comparing folder listings or sample data before and after. One
 * test also exports through the editor window and requires the same output from both paths.
 */
#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/jobs/BankBuild.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"
#include "cli/ExportCommand.h"
#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawn, which gets it so the spawned tool inherits the test's environment.
extern char** environ;

namespace
{
using Vesk::ExportCommand;
using Vesk::TestAudioFiles;

// One in-process run of the tool: its exit status and everything it wrote to standard output and
// standard error.
struct CommandResult
{
    // runCommand always overwrites this with the value run returns.
    int status = -1;
    juce::String out, err;
};

// Takes the arguments as a command line without the program name; memory streams stand in for the
// real output streams, so tests can compare the text exactly.
CommandResult runCommand (const juce::StringArray& args)
{
    juce::MemoryOutputStream out, err;
    CommandResult result;
    result.status = ExportCommand::run (args, out, err, false);
    result.out = out.toString();
    result.err = err.toString();
    return result;
}

// Every test gets its own instance, so each test starts with freshly written sources and an output
// folder that does not exist yet.
class ExportCommandTest : public testing::Test
{
protected:
    // Must stay the first member: members are built in declaration order, and every member below
    // writes into or names a path below its folder.
    TestAudioFiles files;
    // Only named here; nothing creates it until a run writes a bank, so tests can check that a
    // failed run left it absent.
    juce::File outFolder = files.getFolder().getChildFile ("card");
    // A stereo 48 kHz 24-bit WAV. Its rate differs from the 44100 Hz the bank is written at, which
    // the resampler and trim tests rely on.
    juce::File kick = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (2, 4800, 0.5f), 48000.0, 24);
    // A mono AIFF at 22050 Hz, a second rate and a second format for the same paths.
    juce::File snare = files.writeAiff ("snare.aif", TestAudioFiles::makeNoise (1, 2205, 0.7f, 2), 22050.0);
    // The 16 bytes of that text under a .wav name, so the extension is accepted but no reader can
    // load it.
    juce::File junk = files.writeBytes ("junk.wav", juce::MemoryBlock ("not audio at all", 16));
    // Audio that loads, under a name whose extension no format lists.
    juce::File unlisted = files.writeWav ("kick.txt", TestAudioFiles::makeNoise (1, 4800, 0.5f), 48000.0, 16);

    // The number text goes into the folder name as given, so "07" and "7" name different folders.
    juce::File bankFolder (const juce::String& number) const { return outFolder.getChildFile ("Bank " + number); }
};

TEST_F (ExportCommandTest, ExitStatusAndMessagesFollowWhatWentWrong)
{
    const auto out = outFolder.getFullPathName();
    // A plain file, so an --out path below it needs a folder where a file stands and can never be
    // created.
    const auto blocked = files.getFolder().getChildFile ("blocked");
    blocked.replaceWithText ("a file where a folder must go");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        int status;
        juce::String errorContains;
    };

    // Parse problems give usageError: slot numbers outside 1 to 8, a slot given twice, bank
    // numbers outside 1 to 99, names over eight characters, unknown options. Problems found while
    // loading or writing give failure. errorContains only has to occur somewhere in the error
    // text, so each case pins just the part it names.
    const Case cases[] = {
        { "bad slot number", { "--out", out, "9=" + kick.getFullPathName() }, ExportCommand::usageError, "N=FILE" },
        { "slot zero", { "--out", out, "0=" + kick.getFullPathName() }, ExportCommand::usageError, "N=FILE" },
        { "slot given twice",
          { "--out", out, "1=" + kick.getFullPathName(), "1=" + snare.getFullPathName() },
          ExportCommand::usageError,
          "twice" },
        { "missing file",
          { "--out", out, "1=" + files.getFolder().getChildFile ("gone.wav").getFullPathName() },
          ExportCommand::failure,
          "does not exist" },
        { "unreadable file", { "--out", out, "2=" + junk.getFullPathName() }, ExportCommand::failure, "can't be read" },
        { "unlisted extension",
          { "--out", out, "3=" + unlisted.getFullPathName() },
          ExportCommand::failure,
          "not a .wav, .aif, .aiff or .mp3" },
        { "three-digit bank", { "--out", out, "--bank", "123" }, ExportCommand::usageError, "bank number" },
        { "letters in the bank", { "--out", out, "--bank", "1a" }, ExportCommand::usageError, "bank number" },
        { "bank zero",
          { "--out", out, "--bank", "0" },
          ExportCommand::usageError,
          "must be a number from 1 to 99, not \"0\"" },
        { "bank double zero", { "--out", out, "--bank", "00" }, ExportCommand::usageError, "from 1 to 99" },
        { "nine-character name", { "--out", out, "--name", "Ninechars" }, ExportCommand::usageError, "bank name" },
        { "nine-character sample name",
          { "--out", out, "--sample-name", "1=Ninechars" },
          ExportCommand::usageError,
          "sample name" },
        { "bad sample name",
          { "--out", out, "1=" + kick.getFullPathName(), "--sample-name", "1=k#ck" },
          ExportCommand::failure,
          "Export fail. Slot 1: \"k#ck\" holds \"#\", which file names can't" },
        { "folder blocked by a file",
          { "--out", blocked.getChildFile ("x").getFullPathName(), "1=" + kick.getFullPathName() },
          ExportCommand::failure,
          "Export fail. Can't write in " + blocked.getChildFile ("x").getFullPathName() },
        { "no output folder", { "1=" + kick.getFullPathName() }, ExportCommand::usageError, "--out" },
        { "unknown levels",
          { "--out", out, "--levels", "kit" },
          ExportCommand::usageError,
          "--levels takes each or bank" },
        { "a gain past the range",
          { "--out", out, "--gain", "1=3.5" },
          ExportCommand::usageError,
          "--gain takes N=DB" },
        { "a gain between steps", { "--out", out, "--gain", "1=-1.25" }, ExportCommand::usageError, "--gain takes" },
        { "a gain that isn't a number",
          { "--out", out, "--gain", "1=loud" },
          ExportCommand::usageError,
          "--gain takes" },
        { "a gain for slot nine", { "--out", out, "--gain", "9=-6" }, ExportCommand::usageError, "--gain takes" },
        { "unknown option", { "--out", out, "--loud" }, ExportCommand::usageError, "unknown option" },
        { "option without value", { "--out", out, "--bank" }, ExportCommand::usageError, "needs a value" },
        { "success",
          { "--out", out, "--bank", "12", "--name", "Drums", "1=" + kick.getFullPathName() },
          ExportCommand::success,
          "" },
    };

    // All cases share outFolder. The only case that writes, the last, puts its bank in "Bank 12",
    // so the check that "Bank 1" is absent stays valid on every pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = runCommand (c.args);
        EXPECT_EQ (result.status, c.status);

        // An empty errorContains means the error stream must stay empty, which only the success
        // case asks for.
        if (c.errorContains.isEmpty())
            EXPECT_TRUE (result.err.isEmpty()) << result.err;
        else
            EXPECT_TRUE (result.err.contains (c.errorContains)) << result.err;

        // Only the successful run may leave a bank behind.
        EXPECT_EQ (outFolder.getChildFile ("Bank 1").exists(), false);
    }

    // The sample keeps its source's base name with .wav, and info.txt holds nothing but the bank
    // name.
    EXPECT_TRUE (bankFolder ("12").getChildFile ("1/kick.wav").existsAsFile());
    EXPECT_EQ (bankFolder ("12").getChildFile ("info.txt").loadFileAsString(), "Drums");
}

TEST_F (ExportCommandTest, AFileThatCantBeLoadedWritesNothingAtAll)
{
    // Slot 1 loads but slot 2 can't. The run must fail before anything goes to disk, not even the
    // output folder.
    const auto result = runCommand (
        { "--out", outFolder.getFullPathName(), "1=" + kick.getFullPathName(), "2=" + junk.getFullPathName() });

    EXPECT_EQ (result.status, ExportCommand::failure);
    // Lower-case "slot 2", as the loading message spells it.
    EXPECT_TRUE (result.err.contains ("slot 2"));
    EXPECT_FALSE (outFolder.exists());
}

TEST_F (ExportCommandTest, ReadOnlyFolderIsAnExportFailure)
{
    // Root ignores permission bits, so the read-only folder would be written and the run would
    // succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere; the blocked-path case covers the same message";

    outFolder.createDirectory();
    // The folder exists but can't be written into, so the failure comes from writing rather than
    // from making the folder.
    outFolder.setReadOnly (true);
    const auto result = runCommand ({ "--out", outFolder.getFullPathName(), "1=" + kick.getFullPathName() });
    // Cleared right after the run, before any expectation, so later steps and the removal of the
    // fixture's folder don't meet a read-only folder.
    outFolder.setReadOnly (false);

    EXPECT_EQ (result.status, ExportCommand::failure);
    EXPECT_TRUE (result.err.contains ("Export fail. Can't write in " + outFolder.getFullPathName()));
}

TEST_F (ExportCommandTest, HelpAndVersionGoToStandardOutput)
{
    const auto version = runCommand ({ "--version" });
    EXPECT_EQ (version.status, ExportCommand::success);
    // KELPO_PROJECT_VERSION is a string-literal macro joined to the text at compile time, so the
    // line must match the build's version exactly.
    EXPECT_EQ (version.out, "kelpo-export " KELPO_PROJECT_VERSION "\n");

    const auto help = runCommand ({ "--help" });
    EXPECT_EQ (help.status, ExportCommand::success);
    EXPECT_TRUE (help.out.startsWith ("Usage: kelpo-export"));
    // Help is normal output, not an error, so nothing may reach the error stream.
    EXPECT_TRUE (help.err.isEmpty());

    // Each option must appear together with its placeholder text, not just its name.
    for (const auto* option : { "--from BANKFOLDER", "--clear N", "--channel N=WHICH", "--trim N=START:END",
                                "--trim-silence N|all", "--silence-threshold DB" })
        EXPECT_TRUE (help.out.contains (option)) << option;
}

TEST_F (ExportCommandTest, WritesTheSameBytesAsTheWindowsExport)
{
    using namespace UiTestFixtures;

    // Each case gives the tool its options and gives the window, in editInWindow, the same edits,
    // so both exports start from the same settings.
    const struct
    {
        const char* what;
        juce::StringArray options;
        std::function<void (Vesk::KelpoAppWindow&)> editInWindow;
        const char* bank;
    } cases[] = {
        { "bank and names given",
          { "--bank", "7", "--name", "Kit", "--sample-name", "4=Snr" },
          [] (Vesk::KelpoAppWindow& window)
          {
              // setText with sendNotification fires the label's listeners as a finished edit
              // would, so the change reaches the window's document. Slot index 3 is slot 4,
              // matching 4=Snr.
              child<juce::Label> (slotOf (window, 3), "name").setText ("Snr", juce::sendNotification);
              child<juce::Label> (window, "bankNumber").setText ("7", juce::sendNotification);
              child<juce::Label> (window, "bankName").setText ("Kit", juce::sendNotification);
          },
          "Bank 7" },
        // Both start from the same defaults.
        { "defaults", {}, [] (Vesk::KelpoAppWindow&) {}, "Bank 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each side and each case writes into its own folder, named after the case, so no output
        // mixes with another.
        const auto toolFolder = files.getFolder().getChildFile ("tool").getChildFile (c.what);
        const auto windowFolder = files.getFolder().getChildFile ("window").getChildFile (c.what);

        auto args = c.options;
        // Slots 1 and 4 here match the window's slot indices 0 and 3 below.
        args.addArray (juce::StringArray ("--out", toolFolder.getFullPathName(), "1=" + kick.getFullPathName(),
                                          "4=" + snare.getFullPathName()));
        const auto result = runCommand (args);
        ASSERT_EQ (result.status, ExportCommand::success) << result.err;

        {
            // The window lives only inside this block, so it is destroyed before the two folders
            // are compared.
            Vesk::KelpoAppWindow window;
            ASSERT_TRUE (loadAndWait (slotOf (window, 0), kick));
            ASSERT_TRUE (loadAndWait (slotOf (window, 3), snare));
            c.editInWindow (window);
            ASSERT_TRUE (exportAndWait (window, windowFolder));
            // A failed export, or one that wrote a different count, would not leave this ending on
            // the status line.
            ASSERT_TRUE (child<juce::Label> (window, "status").getText().endsWith (" written: 2 samples"))
                << child<juce::Label> (window, "status").getText();
        }

        const auto toolFiles = filesBelow (toolFolder);
        ASSERT_EQ (toolFiles.size(), 6u) << "a bank folder, two slot folders and three files";
        // The bank's folder follows the case: "Bank 7" when the number is given, "Bank 1" from the
        // shared defaults.
        EXPECT_EQ (toolFiles.count (juce::String (c.bank) + "/info.txt"), 1u);
        // The two results are compared whole, as filesBelow reports them for each folder.
        EXPECT_TRUE (toolFiles == filesBelow (windowFolder));
    }
}
TEST_F (ExportCommandTest, ResamplerOptionIsParsedWithLagrangeByDefault)
{
    const auto out = outFolder.getFullPathName();

    const struct
    {
        juce::StringArray args;
        // The cases show that the last --resampler wins, that the =form works, that values are
        // case-sensitive ("HQ" is refused), and that an empty or missing value is an error.
        std::optional<Vesk::Resampler> resampler; // nothing: a usage error
    } cases[] = {
        { { "--out", out }, Vesk::Resampler::lagrange },
        { { "--out", out, "--resampler", "lagrange" }, Vesk::Resampler::lagrange },
        { { "--out", out, "--resampler", "hq" }, Vesk::Resampler::highQuality },
        { { "--out", out, "--resampler=hq" }, Vesk::Resampler::highQuality },
        { { "--out", out, "--resampler", "hq", "--resampler", "lagrange" }, Vesk::Resampler::lagrange },
        { { "--out", out, "--resampler", "HQ" }, std::nullopt },
        { { "--out", out, "--resampler", "sinc" }, std::nullopt },
        { { "--out", out, "--resampler=" }, std::nullopt },
        { { "--out", out, "--resampler" }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::String error;
        // parse alone runs here, so no export happens and outFolder is never touched.
        const auto options = ExportCommand::parse (c.args, error);
        ASSERT_EQ (options.has_value(), c.resampler.has_value()) << error;

        if (options)
            EXPECT_EQ (options->resampler, *c.resampler);
        else
            EXPECT_TRUE (error.contains ("--resampler")) << error;
    }

    // The usage text must show both accepted values.
    EXPECT_TRUE (ExportCommand::usage().contains ("--resampler lagrange|hq"));
}

TEST_F (ExportCommandTest, EachOptionTakesOneValueAndFilesFollowInAnyForm)
{
    const auto out = outFolder.getFullPathName();
    const auto kickPath = kick.getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray args;
        juce::String bankName;
        // cleared and loaded index slots 1 to 8 as 0 to 7. The cases brace-initialise only the
        // leading entries, and the rest default to false.
        std::array<bool, 8> cleared;
        std::array<bool, 8> loaded;
    } cases[] = {
        { "value after =", { "--out=" + out, "--name=Drums" }, "Drums", {}, {} },
        { "the last of a repeated option", { "--out", out, "--name", "One", "--name", "Two" }, "Two", {}, {} },
        { "a repeated list option adds up",
          { "--out", out, "--clear", "2", "--clear", "5" },
          "BankName",
          { false, true, false, false, true },
          {} },
        { "a file right after a list option",
          { "--out", out, "--clear", "2", "3=" + kickPath },
          "BankName",
          { false, true },
          { false, false, true } },
        { "a file after a sample name",
          { "--out", out, "--sample-name", "1=Kick", "2=" + kickPath },
          "BankName",
          {},
          { false, true } },
        { "files after --", { "--out", out, "--", "4=" + kickPath }, "BankName", {}, { false, false, false, true } },
        { "a value that looks like an option", { "--out", out, "--name", "--x" }, "--x", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        const auto options = ExportCommand::parse (c.args, error);
        ASSERT_TRUE (options.has_value()) << error;
        // --out, in either form, must land on the fixture's folder.
        EXPECT_EQ (options->outputFolder, outFolder);
        // "BankName" is what parse leaves when no --name is given, as every case without one
        // shows.
        EXPECT_EQ (options->bankName, c.bankName);

        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ (options->clearedSlots[i], c.cleared[i]) << "slot " << i + 1;
            // A default juce::File marks a slot that was given no file.
            EXPECT_EQ (options->files[i] != juce::File(), c.loaded[i]) << "slot " << i + 1;
        }
    }

    // A bare "-", and after "--" an argument not of the form N=FILE, are refused as slot arguments
    // rather than read as options.
    for (const auto& args : { juce::StringArray { "--out", out, "-" }, juce::StringArray { "--out", out, "--", "-x" } })
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        juce::String error;
        EXPECT_FALSE (ExportCommand::parse (args, error).has_value());
        EXPECT_TRUE (error.contains ("N=FILE")) << error;
    }
}

TEST_F (ExportCommandTest, HighQualityExportConvertsWhileTheDefaultKeepsItsBytes)
{
    // A 48 kHz source is converted differently by the two modes; a 22.05 kHz one too.
    const auto exportWith = [&] (const juce::String& folderName, juce::StringArray options)
    {
        // Exports kick into slot 1 and snare into slot 2 with the given extra options, and returns
        // that run's "Bank 1" folder.
        const auto folder = files.getFolder().getChildFile (folderName);
        options.addArray (juce::StringArray { "--out", folder.getFullPathName(), "1=" + kick.getFullPathName(),
                                              "2=" + snare.getFullPathName() });
        const auto result = runCommand (options);
        EXPECT_EQ (result.status, ExportCommand::success) << result.err;
        return folder.getChildFile ("Bank 1");
    };

    const auto byDefault = exportWith ("default", {});
    const auto lagrange = exportWith ("lagrange", { "--resampler", "lagrange" });
    const auto highQuality = exportWith ("hq", { "--resampler", "hq" });

    // Both sources have a rate other than 44100 Hz, so both go through conversion and both show
    // the difference between modes.
    for (const auto* sample : { "1/kick.wav", "2/snare.wav" })
    {
        SCOPED_TRACE (sample);
        const auto read = [sample] (const juce::File& bank)
        { return TestAudioFiles::readPcm16 (bank.getChildFile (sample)); };

        // Giving lagrange explicitly must change nothing from the default.
        EXPECT_EQ (read (lagrange), read (byDefault));
        // The high-quality mode must give the same sample count, so the inequality below comes
        // from different values, not different lengths.
        ASSERT_EQ (read (highQuality).size(), read (byDefault).size());
        EXPECT_NE (read (highQuality), read (byDefault));
    }
}

TEST_F (ExportCommandTest, LevelsGainAndDitherReachTheExport)
{
    // Same as the run above, but always with --resampler hq. It returns each sample's peak as a
    // fraction of 16-bit full scale, |s| / 32768.
    const auto exportWith = [&] (const juce::String& folderName, juce::StringArray options)
    {
        const auto folder = files.getFolder().getChildFile (folderName);
        options.addArray (juce::StringArray { "--out", folder.getFullPathName(), "--resampler", "hq",
                                              "1=" + kick.getFullPathName(), "2=" + snare.getFullPathName() });
        const auto result = runCommand (options);
        EXPECT_EQ (result.status, ExportCommand::success) << result.err;

        std::array<double, 2> peaks {};

        // n 0 reads slot 1's kick.wav, n 1 reads slot 2's snare.wav.
        for (int n = 0; n < 2; ++n)
            for (const auto s : TestAudioFiles::readPcm16 (
                     folder.getChildFile ("Bank 1").getChildFile (n == 0 ? "1/kick.wav" : "2/snare.wav")))
                peaks[(size_t) n] = std::max (peaks[(size_t) n], std::abs ((int) s) / 32768.0);

        return peaks;
    };

    // The sources peak at 0.5 and 0.7: as one bank, the kick stays that far below the snare, and 6 dB more.
    const auto each = exportWith ("each", {});
    const auto bank = exportWith ("bank", { "--levels", "bank", "--gain", "1=-6" });
    // With the default per-sample levels, both samples are raised to the same peak; the tolerance
    // allows two 16-bit steps.
    EXPECT_NEAR (each[0], each[1], 2.0 / 32768.0);
    // In bank mode the loudest sample, the snare, reaches peakTarget.
    EXPECT_NEAR (bank[1], Vesk::SampleLoader::peakTarget, 2.0 / 32768.0);
    // Worked figure: 20·log10(0.5/0.7) ≈ -2.92 dB from the sources, plus the -6 dB gain on slot 1,
    // puts the kick about -8.92 dB below the snare, within 0.05 dB.
    EXPECT_NEAR (20.0 * std::log10 (bank[0] / bank[1]), 20.0 * std::log10 (0.5 / 0.7) - 6.0, 0.05);

    // Uses the same resampler as the "each" run, so a difference in kick.wav below comes from
    // --dither alone.
    exportWith ("dithered", { "--dither" });
    EXPECT_FALSE (files.getFolder()
                      .getChildFile ("each/Bank 1/1/kick.wav")
                      .hasIdenticalContentTo (files.getFolder().getChildFile ("dithered/Bank 1/1/kick.wav")));
}

} // namespace

namespace
{
// Joins the relative paths filesBelow reports, in the order it gives them, with ", ". A test can
// then compare a whole listing as one string; folders appear with a trailing slash in the expected
// lists.
juce::String listBelow (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& entry : UiTestFixtures::filesBelow (folder))
        paths.add (entry.first);

    return paths.joinIntoString (", ");
}
} // namespace

TEST_F (ExportCommandTest, FromAnEarlierBankKeepsWhatNoOptionChanges)
{
    // Mono, 441 samples at 44100 Hz, a third source to put into slots.
    const auto hat = files.writeWav ("hat.wav", TestAudioFiles::makeNoise (1, 441, 0.4f, 3), 44100.0);
    // The earlier bank has number "07", kept as typed, the name Drums, slot 1 renamed "bd.1" so
    // its file is bd.1.wav, and snare in slot 2.
    const auto first = runCommand ({ "--out", outFolder.getFullPathName(), "--bank", "07", "--name", "Drums",
                                     "--sample-name", "1=bd.1", "1=" + kick.getFullPathName(),
                                     "2=" + snare.getFullPathName() });
    ASSERT_EQ (first.status, ExportCommand::success) << first.err;
    const auto earlier = bankFolder ("07").getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray options;
        const char* files;
        const char* bankName;
    } cases[] = {
        { "nothing changed",
          {},
          "Bank 07/, Bank 07/1/, Bank 07/1/bd.1.wav, Bank 07/2/, Bank 07/2/snare.wav, Bank 07/info.txt",
          "Drums" },
        { "a file replaces a slot",
          { "2=" + hat.getFullPathName(), "3=" + hat.getFullPathName() },
          "Bank 07/, Bank 07/1/, Bank 07/1/bd.1.wav, Bank 07/2/, Bank 07/2/hat.wav, Bank 07/3/, Bank 07/3/hat.wav, Bank 07/info.txt",
          "Drums" },
        { "a sample renamed",
          { "--sample-name", "2=clap" },
          "Bank 07/, Bank 07/1/, Bank 07/1/bd.1.wav, Bank 07/2/, Bank 07/2/clap.wav, Bank 07/info.txt",
          "Drums" },
        { "another number and name",
          { "--bank", "3", "--name", "Live" },
          "Bank 3/, Bank 3/1/, Bank 3/1/bd.1.wav, Bank 3/2/, Bank 3/2/snare.wav, Bank 3/info.txt",
          "Live" },
        { "a slot cleared",
          { "--clear", "1" },
          "Bank 07/, Bank 07/2/, Bank 07/2/snare.wav, Bank 07/info.txt",
          "Drums" },
    };

    // Numbers each case's output folder again1, again2 and so on. Every case starts from an empty
    // folder, and the check after the loop reads again1.
    int run = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = files.getFolder().getChildFile ("again" + juce::String (++run));
        // --from supplies every slot, the number and the name; the case's options given after it
        // override them.
        juce::StringArray args { "--out", out.getFullPathName(), "--from", earlier };
        args.addArray (c.options);

        const auto result = runCommand (args);
        ASSERT_EQ (result.status, ExportCommand::success) << result.err;
        EXPECT_EQ (listBelow (out), c.files);

        // The bank folder is the first path component of the expected listing, for example "Bank
        // 3" for the renumbered case.
        const auto bank = out.getChildFile (juce::String (c.files).upToFirstOccurrenceOf ("/", false, false));
        EXPECT_EQ (bank.getChildFile ("info.txt").loadFileAsString(), c.bankName);
    }

    // The kept samples are the earlier bank's as they were written: no sample moves.
    const auto kept = TestAudioFiles::readPcm16 (files.getFolder().getChildFile ("again1/Bank 07/2/snare.wav"));
    // The sample as the first run wrote it, not the source file. A second conversion would show as
    // a difference here.
    const auto original = TestAudioFiles::readPcm16 (bankFolder ("07").getChildFile ("2/snare.wav"));
    // Keeps the comparison from passing on two empty reads.
    ASSERT_FALSE (original.empty());
    EXPECT_TRUE (kept == original);
}

TEST_F (ExportCommandTest, FromABankWithASlotItCannotTakeSaysSoAndExportsTheRest)
{
    const auto first = runCommand ({ "--out", outFolder.getFullPathName(), "--bank", "07",
                                     "1=" + kick.getFullPathName(), "2=" + snare.getFullPathName() });
    ASSERT_EQ (first.status, ExportCommand::success) << first.err;
    // The copy leaves slot 2 holding two .wav files, which --from will not choose between.
    ASSERT_TRUE (
        bankFolder ("07").getChildFile ("2/snare.wav").copyFileTo (bankFolder ("07").getChildFile ("2/clap.wav")));

    const auto out = files.getFolder().getChildFile ("again");
    const auto result = runCommand ({ "--out", out.getFullPathName(), "--from", bankFolder ("07").getFullPathName() });

    // The refusal is a message, not a failure: the status stays success, slot 2 is left out, and
    // slot 1 and info.txt are still written.
    EXPECT_EQ (result.status, ExportCommand::success);
    EXPECT_EQ (result.err, "kelpo-export: Slot 2: holds 2 .wav files\n");
    EXPECT_EQ (listBelow (out), "Bank 07/, Bank 07/1/, Bank 07/1/kick.wav, Bank 07/info.txt");
}

TEST_F (ExportCommandTest, FromABankBackIntoItselfRemovesTheClearedSlot)
{
    ASSERT_EQ (runCommand ({ "--out", outFolder.getFullPathName(), "--bank", "07", "1=" + kick.getFullPathName(),
                             "2=" + snare.getFullPathName() })
                   .status,
               ExportCommand::success);
    const auto bank = bankFolder ("07").getFullPathName();

    // Into another folder the cleared slot is only left out; back into the bank itself it goes.
    const auto elsewhere = runCommand (
        { "--out", files.getFolder().getChildFile ("other").getFullPathName(), "--from", bank, "--clear", "2" });
    EXPECT_EQ (elsewhere.status, ExportCommand::success) << elsewhere.err;
    // The other folder never held slot 2, so there is nothing to remove and nothing is said.
    EXPECT_EQ (elsewhere.err, "");

    // The output is the folder that holds the source bank, so clearing slot 2 now deletes its
    // folder and the tool reports it.
    const auto back = runCommand ({ "--out", outFolder.getFullPathName(), "--from", bank, "--clear", "2" });
    EXPECT_EQ (back.status, ExportCommand::success) << back.err;
    EXPECT_EQ (back.err, "kelpo-export: Removed slot 2\n");
    EXPECT_EQ (listBelow (outFolder), "Bank 07/, Bank 07/1/, Bank 07/1/kick.wav, Bank 07/info.txt");
}

TEST_F (ExportCommandTest, ReplaceRemovesTheSamplesOfSlotsTheNewBankLeavesEmpty)
{
    const auto first = runCommand ({ "--out", outFolder.getFullPathName(), "--bank", "3", "1=" + kick.getFullPathName(),
                                     "2=" + snare.getFullPathName() });
    ASSERT_EQ (first.status, ExportCommand::success) << first.err;

    // A second export into Bank 3 that fills only slot 1 leaves the existing slot 2 in place and
    // says so.
    const auto kept = runCommand (
        { "--out", outFolder.getFullPathName(), "--bank", "3", "1=" + snare.getFullPathName() });
    EXPECT_EQ (kept.status, ExportCommand::success) << kept.err;
    EXPECT_EQ (kept.err, "kelpo-export: Kept slot 2 from an earlier export\n");
    // The kept sample is still the one from the first run.
    EXPECT_TRUE (bankFolder ("3").getChildFile ("2/snare.wav").existsAsFile());

    // With --replace, slots the new bank leaves empty lose their samples: slot 1 gets the kick,
    // and slot 2's folder is gone.
    const auto replaced = runCommand (
        { "--out", outFolder.getFullPathName(), "--bank", "3", "--replace", "1=" + kick.getFullPathName() });
    EXPECT_EQ (replaced.status, ExportCommand::success) << replaced.err;
    EXPECT_EQ (replaced.err, "kelpo-export: Removed slot 2\n");
    EXPECT_EQ (listBelow (outFolder), "Bank 3/, Bank 3/1/, Bank 3/1/kick.wav, Bank 3/info.txt");
}

namespace
{
// What a folder holds, without following a link or opening anything but a regular file: a FIFO or a link loop
// in it can't stall or mislead the comparison.
std::map<std::string, std::string> snapshotOf (const juce::File& folder)
{
    namespace fs = std::filesystem;
    // Paths are stored relative to this root, so snapshots of the same folder taken at different
    // times compare key by key.
    const fs::path root (folder.getFullPathName().toStdString());
    std::map<std::string, std::string> found;
    // The error_code overloads report into error instead of throwing; its value is never read, so
    // an unreadable entry can't abort a snapshot.
    std::error_code error;

    // Without follow_directory_symlink, the walk never descends through a link to a folder, so a
    // link to the outside library is recorded, not walked.
    for (fs::recursive_directory_iterator it (root, error), end; it != end; it.increment (error))
    {
        // symlink_status describes the entry itself, not its target, so a link to a device or a
        // loop shows as a link.
        const auto status = it->symlink_status (error);
        // operator[] creates the key, so every entry walked appears in the map even before its
        // value is set.
        auto& entry = found[it->path().lexically_relative (root).string()];

        // Records the link's target text, so pointing the link elsewhere changes the snapshot.
        if (fs::is_symlink (status))
            entry = "link to " + fs::read_symlink (it->path()).string();
        else if (fs::is_directory (status))
            entry = "folder";
        else if (fs::is_regular_file (status))
            entry = juce::File (it->path().string()).loadFileAsString().toStdString();
        else
            entry = "special";
    }

    return found;
}
} // namespace

TEST_F (ExportCommandTest, HostileSlotFoldersAreNeitherWrittenThroughNorRemoved)
{
    // The bank the baseline export writes, since no --bank is given.
    const auto bank = bankFolder ("1");
    const auto slot3 = bank.getChildFile ("3");
    // A folder outside the card with files of its own. Links point into it, and its snapshot shows
    // any write or removal through them.
    const auto outside = files.getFolder().getChildFile ("library");
    // Slot 3 holds the hostile thing in the place of its sample.
    const auto noSample = [&] { return slot3.getChildFile ("kick.wav").deleteFile(); };
    // Removes slot 3's kick.wav and writes a text file that starts with RIFF but is not a WAV.
    const auto garbage = [&] (const juce::File& f)
    { return noSample() && f.replaceWithText ("RIFF, but nothing like a WAV"); };
    // symlink takes the target first and the new link's path second, so this makes f point at
    // target.
    const auto link = [&] (const juce::File& f, const juce::String& target)
    { return noSample() && symlink (target.toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; };

    // What a kill between a commit's two renames leaves: the new sample beside the old one, and the note.
    const auto interruptedCommit = [&]
    {
        // Index 2 is slot 3, the slot the baseline fills with kick.
        Vesk::BankRequest request;
        request.slots[2] = Vesk::SlotRequest (snare);
        const auto built = Vesk::BankBuild::run (request);
        Vesk::BankExporter exporter;
        // The export stops partway through its commit. The spoil counts as done only if the export
        // reports itself cancelled.
        exporter.stopAsKilledBeforeCommitStep (1);
        return exporter.exportBank (outFolder, built.contents).cancelled;
    };

    const struct
    {
        const char* what;
        std::function<bool()> spoil;
        const char* intoProblem; // nothing: written
        // intoProblem is the text an export of 3=snare into the spoiled bank must print. backErr
        // is how the error stream must start when the bank is reopened with --from and exported
        // back onto itself. backLeavesSlot says whether slot 3 must then still be exactly as
        // spoiled.
        const char* backErr;
        bool backLeavesSlot;
    } cases[] = {
        { "a link to a folder outside",
          [&] { return slot3.deleteRecursively() && link (slot3, outside.getFullPathName()); },
          "Slot 3: its folder is a link; not written",
          "Slot 3: its folder is a link; not read\nSlot 3: not read, left as it was\n", true },
        { "a link loop", [&] { return link (slot3.getChildFile ("loop.wav"), "loop.wav"); },
          "Slot 3: loop.wav can't be read; not written",
          "Slot 3: loop.wav can't be read\nSlot 3: not read, left as it was\n", true },
        { "a FIFO",
          [&] { return noSample() && mkfifo (slot3.getChildFile ("x.wav").getFullPathName().toRawUTF8(), 0644) == 0; },
          "Slot 3: x.wav can't be read; not written", "Slot 3: x.wav can't be read\nSlot 3: not read, left as it was\n",
          true },
        { "a link to a device", [&] { return link (slot3.getChildFile ("x.wav"), "/dev/zero"); },
          "Slot 3: x.wav can't be read; not written", "Slot 3: x.wav can't be read\nSlot 3: not read, left as it was\n",
          true },
        { "a file the user can't read",
          [&]
          {
              // Mode 0 does not stop root from reading, so for root the file is read and judged
              // not a sample. Both expected messages switch on geteuid for that reason.
              return garbage (slot3.getChildFile ("x.wav"))
                  && chmod (slot3.getChildFile ("x.wav").getFullPathName().toRawUTF8(), 0) == 0;
          },
          geteuid() == 0 ? "Slot 3: x.wav isn't a sample the program can read; not written"
                         : "Slot 3: x.wav can't be read; not written",
          geteuid() == 0 ? "slot 3: x.wav: " : "Slot 3: x.wav can't be read\nSlot 3: not read, left as it was\n",
          true },
        { "a folder named .wav", [&] { return noSample() && slot3.getChildFile ("dir.wav").createDirectory().wasOk(); },
          nullptr, "Slot 3: dir.wav is a folder\n", true },
        { "a garbage WAV", [&] { return garbage (slot3.getChildFile ("x.wav")); },
          "Slot 3: x.wav isn't a sample the program can read; not written", "slot 3: x.wav: ", true },
        { "two WAVs",
          [&] { return garbage (slot3.getChildFile ("x.wav")) && kick.copyFileTo (slot3.getChildFile ("y.wav")); },
          "Slot 3: holds 2 .wav files; not written", "Slot 3: holds 2 .wav files\nSlot 3: not read, left as it was\n",
          true },
        { "two WAVs after an interrupted commit", interruptedCommit, nullptr, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Every case runs in both directions, each time from a freshly built bank and outside
        // folder.
        for (const auto back : { false, true })
        {
            SCOPED_TRACE (back ? "reopened and exported back" : "exported into");
            // Both folders are removed, and the library is rebuilt with a subfolder and two files,
            // so the snapshot can show writes, new files and removals beneath it.
            ASSERT_TRUE (outFolder.deleteRecursively() && outside.deleteRecursively());
            ASSERT_TRUE (outside.getChildFile ("sub").createDirectory().wasOk());
            ASSERT_TRUE (outside.getChildFile ("sub/deeper.wav").replaceWithText ("mine")
                         && outside.getChildFile ("kick.wav").replaceWithText ("mine too"));
            // Baseline: kick in slots 1 and 3, so slot 3 holds a real sample before the spoil
            // replaces it.
            ASSERT_EQ (runCommand ({ "--out", outFolder.getFullPathName(), "1=" + kick.getFullPathName(),
                                     "3=" + kick.getFullPathName() })
                           .status,
                       ExportCommand::success);

            // The snapshots are taken after the spoil, so they hold the spoiled state the run must
            // respect.
            ASSERT_TRUE (c.spoil());
            const auto outsideBefore = snapshotOf (outside);
            const auto slotBefore = snapshotOf (slot3);

            const auto result = back ? runCommand (
                                    { "--out", outFolder.getFullPathName(), "--from", bank.getFullPathName() })
                                     : runCommand (
                                         { "--out", outFolder.getFullPathName(), "3=" + snare.getFullPathName() });

            // In every case and in both directions, nothing outside the card may change.
            EXPECT_TRUE (snapshotOf (outside) == outsideBefore);
            // Slot 1 was never spoiled and must survive the run.
            EXPECT_TRUE (bank.getChildFile ("1/kick.wav").existsAsFile());

            if (back)
            {
                EXPECT_EQ (result.status, ExportCommand::success) << result.err;
                // The prefix is removed from every line, so backErr can span several lines.
                // startsWith lets the root case give only the start of a longer read message.
                EXPECT_TRUE (result.err.replace ("kelpo-export: ", "").startsWith (c.backErr)) << result.err;
                EXPECT_EQ (snapshotOf (slot3) == slotBefore, c.backLeavesSlot);

                if (! c.backLeavesSlot)
                {
                    // After the interrupted commit, the reopened export leaves only snare.wav in
                    // slot 3.
                    EXPECT_EQ (listBelow (slot3), "snare.wav");
                }
            }
            else if (c.intoProblem != nullptr)
            {
                EXPECT_EQ (result.status, ExportCommand::failure);
                EXPECT_TRUE (result.err.contains (c.intoProblem)) << result.err;
                // A refused write leaves slot 3 exactly as spoiled.
                EXPECT_TRUE (snapshotOf (slot3) == slotBefore);
            }
            else
            {
                EXPECT_EQ (result.status, ExportCommand::success) << result.err;
                EXPECT_TRUE (slot3.getChildFile ("snare.wav").existsAsFile());
                // Where writing goes ahead, slot 3 ends with exactly one sample, the new snare.
                EXPECT_EQ (Vesk::BankFolder::samplesIn (slot3).size(), 1);
            }
        }
    }
}

TEST_F (ExportCommandTest, FromClearAndChannelMistakesWriteNothing)
{
    const auto notABank = files.getFolder().getChildFile ("Bank 5");
    // A folder named like a bank, so only its contents can make --from refuse it.
    notABank.createDirectory(); // no info.txt
    const auto out = outFolder.getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray args;
        int status;
        const char* errorContains;
    } cases[] = {
        { "cleared and loaded",
          { "--out", out, "--clear", "2", "2=" + kick.getFullPathName() },
          ExportCommand::usageError,
          "both loaded and cleared" },
        { "clear slot 9", { "--out", out, "--clear", "9" }, ExportCommand::usageError, "--clear" },
        { "clear without a number", { "--out", out, "--clear", "x" }, ExportCommand::usageError, "--clear" },
        { "not a bank",
          { "--out", out, "--from", notABank.getFullPathName(), "1=" + kick.getFullPathName() },
          ExportCommand::failure,
          "is not a bank folder" },
        { "no such bank",
          { "--out", out, "--from", files.getFolder().getChildFile ("Bank 6").getFullPathName() },
          ExportCommand::failure,
          "is not a bank folder" },
        { "channel without a slot", { "--out", out, "--channel", "left" }, ExportCommand::usageError, "--channel" },
        { "channel of slot 9", { "--out", out, "--channel", "9=left" }, ExportCommand::usageError, "--channel" },
        { "channel of slot 0", { "--out", out, "--channel", "0=mix" }, ExportCommand::usageError, "--channel" },
        { "unknown channel", { "--out", out, "--channel", "1=centre" }, ExportCommand::usageError, "--channel" },
        { "channel in capitals", { "--out", out, "--channel", "1=Left" }, ExportCommand::usageError, "--channel" },
        { "empty channel", { "--out", out, "--channel", "1=" }, ExportCommand::usageError, "--channel" },
    };

    // Parse errors give usageError, and --from problems give failure. In both cases the output
    // folder must never be made.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = runCommand (c.args);
        EXPECT_EQ (result.status, c.status);
        EXPECT_TRUE (result.err.contains (c.errorContains)) << result.err;
        EXPECT_FALSE (outFolder.exists());
    }
}

TEST_F (ExportCommandTest, OptionsThatChangeNothingAreWarnedAboutAndTheBankIsStillWritten)
{
    // The earlier bank, "Bank 07", with kick in slot 1 and snare in slot 2. Its samples are the
    // mono files it wrote.
    ASSERT_EQ (runCommand ({ "--out", outFolder.getFullPathName(), "--bank", "07", "1=" + kick.getFullPathName(),
                             "2=" + snare.getFullPathName() })
                   .status,
               ExportCommand::success);
    const auto earlier = bankFolder ("07").getFullPathName();
    const auto kickSlot = "1=" + kick.getFullPathName();
    const auto snareSlot = "2=" + snare.getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray options;
        juce::String err;
        const char* files;
    } cases[] = {
        { "a channel of a mono file",
          { snareSlot, "--channel", "2=right" },
          "kelpo-export: warning: slot 2: snare.aif is mono, so --channel 2=right changes nothing\n",
          "Bank 1/, Bank 1/2/, Bank 1/2/snare.wav, Bank 1/info.txt" },
        { "a channel of a stereo file",
          { kickSlot, "--channel", "1=right" },
          "",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "a channel of an empty slot",
          { kickSlot, "--channel", "3=mix" },
          "kelpo-export: warning: slot 3 has no file, so --channel 3=mix changes nothing\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "a name for an empty slot",
          { kickSlot, "--sample-name", "5=foo" },
          "kelpo-export: warning: slot 5 has no file, so --sample-name 5=foo is left out\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        // Left out, so a name that could not be written does not fail the export.
        { "a bad name for an empty slot",
          { kickSlot, "--sample-name", "5=k#ck" },
          "kelpo-export: warning: slot 5 has no file, so --sample-name 5=k#ck is left out\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "a name for a filled slot",
          { kickSlot, "--sample-name", "1=foo" },
          "",
          "Bank 1/, Bank 1/1/, Bank 1/1/foo.wav, Bank 1/info.txt" },
        { "a name for a slot the earlier bank fills",
          { "--from", earlier, "--sample-name", "2=clap" },
          "",
          "Bank 07/, Bank 07/1/, Bank 07/1/kick.wav, Bank 07/2/, Bank 07/2/clap.wav, Bank 07/info.txt" },
        { "a name for a slot cleared from the earlier bank",
          { "--from", earlier, "--clear", "2", "--sample-name", "2=clap" },
          "kelpo-export: warning: slot 2 has no file, so --sample-name 2=clap is left out\n",
          "Bank 07/, Bank 07/1/, Bank 07/1/kick.wav, Bank 07/info.txt" },
        { "a trim of an empty slot",
          { kickSlot, "--trim", "3=0.01:" },
          "kelpo-export: warning: slot 3 has no file, so --trim 3=0.01: changes nothing\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "silence trimmed in an empty slot",
          { kickSlot, "--trim-silence", "3" },
          "kelpo-export: warning: slot 3 has no file, so --trim-silence 3 changes nothing\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "silence trimmed in every slot, some empty",
          { kickSlot, "--trim-silence", "all" },
          "",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        { "a threshold without a silence trim",
          { kickSlot, "--silence-threshold", "-48.5" },
          "kelpo-export: warning: --silence-threshold -48.5 changes nothing without --trim-silence\n",
          "Bank 1/, Bank 1/1/, Bank 1/1/kick.wav, Bank 1/info.txt" },
        // The earlier bank's samples are mono, whatever their files were.
        { "a channel of an earlier bank's sample",
          { "--from", earlier, "--channel", "1=mix" },
          "kelpo-export: warning: slot 1: kick.wav is mono, so --channel 1=mix changes nothing\n",
          "Bank 07/, Bank 07/1/, Bank 07/1/kick.wav, Bank 07/2/, Bank 07/2/snare.wav, Bank 07/info.txt" },
    };

    int run = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case writes into its own folder: without --from the bank is "Bank 1", and with it
        // "Bank 07".
        const auto out = files.getFolder().getChildFile ("run" + juce::String (++run));
        juce::StringArray args { "--out", out.getFullPathName() };
        args.addArray (c.options);

        const auto result = runCommand (args);
        // A warning never changes the status.
        EXPECT_EQ (result.status, ExportCommand::success);
        // The whole error text must match, so a case that expects "" must print nothing at all.
        EXPECT_EQ (result.err, c.err);
        EXPECT_EQ (listBelow (out), c.files);
    }
}

TEST_F (ExportCommandTest, ASignalStopsTheExportAndLeavesTheBankAsItWas)
{
    const auto out = outFolder.getFullPathName();
    // The earlier bank, named Old, is the state the interrupted export must leave untouched.
    ASSERT_EQ (runCommand ({ "--out", out, "--name", "Old", "1=" + kick.getFullPathName() }).status,
               ExportCommand::success);
    const auto before = UiTestFixtures::filesBelow (bankFolder ("1"));

    // Long enough that the export is still writing when the signal comes.
    const auto longFile = files.writeWav ("long.wav", TestAudioFiles::makeNoise (1, 60 * 48000, 0.5f), 48000.0, 16);
    // KELPO_EXPORT_PATH is the built tool. It is argv[0] and also the path posix_spawn runs, which
    // is used as given and not searched for in PATH.
    std::vector<std::string> args { KELPO_EXPORT_PATH, "--out", out.toStdString(), "--name", "New" };

    // All eight slots take the minute-long file, so the export is slow enough to interrupt.
    for (int n = 1; n <= 8; ++n)
        args.push_back ((juce::String (n) + "=" + longFile.getFullPathName()).toStdString());

    // argv points into the strings held by args, so args must outlive the spawn. data() gives the
    // non-const char* that posix_spawn wants.
    std::vector<char*> argv;

    for (auto& arg : args)
        argv.push_back (arg.data());

    // posix_spawn needs argv to end with a null pointer.
    argv.push_back (nullptr);
    const auto errFile = files.getFolder().getChildFile ("stderr.txt");

    // 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15, the usual exit code for a run ended by
    // that signal.
    for (const auto& [signalNumber, status] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 } })
    {
        SCOPED_TRACE ("signal " + std::to_string (signalNumber));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Standard output is thrown away. Standard error goes to a file that is truncated for each
        // signal, so each round reads only its own message.
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        // The actions are only needed for the spawn call itself.
        posix_spawn_file_actions_destroy (&actions);

        // Mid-export: the first new sample is being written beside the slot folders.
        const auto writing = UiTestFixtures::runUntil (
            [this]
            { return ! bankFolder ("1").findChildFiles (juce::File::findFiles, false, ".kelpo-export-*").isEmpty(); });
        // Sent whether or not writing was seen, so the child never runs on to finish the export.
        kill (pid, signalNumber);
        int waitStatus = 0;
        // The child is reaped before the check on writing, so a failed check never leaves a
        // running or unreaped process behind.
        ASSERT_EQ (waitpid (pid, &waitStatus, 0), pid);
        ASSERT_TRUE (writing) << "the export never began to write";

        // Exited rather than killed: the tool must catch the signal, stop, and exit on its own
        // with the code below.
        ASSERT_TRUE (WIFEXITED (waitStatus));
        EXPECT_EQ (WEXITSTATUS (waitStatus), status);
        EXPECT_TRUE (errFile.loadFileAsString().contains ("stopped")) << errFile.loadFileAsString();
        // The bank, still named Old, must be exactly as it was before, with no part of the new
        // export in it.
        EXPECT_TRUE (UiTestFixtures::filesBelow (bankFolder ("1")) == before);
    }
}

namespace
{
// 44100 Hz, one second: silence, a quiet stretch at -50.5 dBFS from 0.1 s, loud from 0.2 s to 0.5 s, silence.
juce::AudioBuffer<float> quietThenLoud()
{
    // At 44100 Hz, index 4410 is 0.1 s, 8820 is 0.2 s and 22050 is 0.5 s. 20·log10(0.003) ≈ -50.5
    // dB gives the quiet level.
    return UiTestFixtures::makeSignal (1, 44100,
                                       [] (int, int i)
                                       {
                                           // Alternating ±0.5 on every sample, a full-swing tone
                                           // at half scale.
                                           if (i >= 8820 && i < 22050)
                                               return i % 2 == 0 ? 0.5f : -0.5f;

                                           return i >= 4410 && i < 8820 ? 0.003f : 0.0f;
                                       });
}
} // namespace

TEST_F (ExportCommandTest, TrimKeepsThePartGivenInSecondsOrInSamples)
{
    // Exactly one second, 44100 samples, at the bank's rate, so seconds turn into sample counts
    // without conversion.
    const auto tone = files.writeWav ("tone.wav", TestAudioFiles::makeNoise (1, 44100, 0.5f), 44100.0, 32);

    const struct
    {
        juce::StringArray options;
        juce::File file;
        // written is the sample count. 0.1:0.5 keeps 4410 to 22050, so 17640. ":0.5" keeps 0 to
        // 22050. "0.25:" keeps 11025 to 44100, so 33075. 4410s:0.2 mixes units, and 0.2 s is 8820.
        // With two --trim options the second, 0:0.2, gives 8820.
        size_t written;
    } cases[] = {
        { { "--trim", "1=0.1:0.5" }, tone, 17640 },
        { { "--trim", "1=:0.5" }, tone, 22050 },
        { { "--trim", "1=0.25:" }, tone, 33075 },
        { { "--trim", "1=4410s:8820s" }, tone, 4410 },
        { { "--trim", "1=4410s:0.2" }, tone, 4410 },
        { { "--trim", "1=0:1" }, tone, 44100 },
        { { "--trim", "1=0:0.1", "--trim", "1=0:0.2" }, tone, 8820 }, // the last one given
        // At the source's rate, 48000 Hz: samples 480 to 2405, which make 1768 at 44100 Hz.
        { { "--trim", "1=0.01:0.0501" }, kick, 1768 },
    };

    int run = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto out = files.getFolder().getChildFile ("run" + juce::String (++run));
        juce::StringArray args { "--out", out.getFullPathName(), "1=" + c.file.getFullPathName() };
        args.addArray (c.options);

        const auto result = runCommand (args);
        ASSERT_EQ (result.status, ExportCommand::success) << result.err;
        // A valid trim prints nothing.
        EXPECT_EQ (result.err, "");
        // The written file takes the source's base name with .wav; all these sources are mono.
        EXPECT_EQ (
            TestAudioFiles::readPcm16 (out.getChildFile ("Bank 1/1/" + c.file.getFileNameWithoutExtension() + ".wav"))
                .size(),
            c.written);
    }
}

TEST_F (ExportCommandTest, TrimAndSilenceMistakesAreUsageErrorsAndWriteNothing)
{
    const auto tone = files.writeWav ("tone.wav", TestAudioFiles::makeNoise (1, 44100, 0.5f), 44100.0, 16);
    // Every case loads the one-second tone, so past-the-end limits are 1 s and 44100 samples.
    const auto toneSlot = "1=" + tone.getFullPathName();

    const struct
    {
        juce::StringArray options;
        const char* errorContains;
    } cases[] = {
        { { "--trim", "1=0.5:0.1" }, "--trim 1=0.5:0.1: the end must come after the start" },
        { { "--trim", "1=0.5:0.5" }, "the end must come after the start" },
        { { "--trim", "1=22050s:0.5" }, "--trim 1=22050s:0.5: the end must come after the start" },
        { { "--trim", "1=:2" }, "--trim 1=:2: 2 is past the end of tone.wav (1.000 s, 44100 samples)" },
        { { "--trim", "1=1:" }, "--trim 1=1:: 1 is past the end of tone.wav" },
        { { "--trim", "1=44100s:" }, "44100s is past the end" },
        { { "--trim", "1=0:44101s" }, "44101s is past the end" },
        { { "--trim", "1=0.5" }, "--trim takes N=START:END" },
        { { "--trim", "1=:" }, "--trim takes N=START:END" },
        { { "--trim", "1=0.1:0.2:0.3" }, "--trim takes N=START:END" },
        { { "--trim", "1=-0.1:0.5" }, "--trim takes N=START:END" },
        { { "--trim", "1=abc:1" }, "--trim takes N=START:END" },
        { { "--trim", "1=0,5:1" }, "--trim takes N=START:END" },
        { { "--trim", "1=1.5s:" }, "--trim takes N=START:END" },
        { { "--trim", "1=1e3s:" }, "--trim takes N=START:END" },
        { { "--trim", "9=0:1" }, "--trim takes N=START:END with N from 1 to 8" },
        { { "--trim", "0=0:1" }, "--trim takes N=START:END" },
        { { "--trim", "0.1:0.5" }, "--trim takes N=START:END" },
        { { "--trim-silence", "9" }, "--trim-silence takes a slot number from 1 to 8 or all, not \"9\"" },
        { { "--trim-silence", "none" }, "--trim-silence takes" },
        { { "--trim-silence", "1,2" }, "--trim-silence takes" },
        { { "--trim-silence", "all", "--silence-threshold", "6" },
          "--silence-threshold takes a level from -120 to 0 dBFS" },
        { { "--trim-silence", "all", "--silence-threshold", "-121" }, "--silence-threshold takes" },
        { { "--trim-silence", "all", "--silence-threshold", "-60dB" }, "--silence-threshold takes" },
        { { "--trim-silence", "all", "--silence-threshold", "loud" }, "--silence-threshold takes" },
        { { "--trim-silence", "all", "--silence-threshold", "-" }, "--silence-threshold takes" },
        { { "--trim-silence", "all", "--silence-threshold", "" }, "--silence-threshold takes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        juce::StringArray args { "--out", outFolder.getFullPathName(), toneSlot };
        args.addArray (c.options);

        const auto result = runCommand (args);
        // Each mistake is found while parsing or loading, before anything is written.
        EXPECT_EQ (result.status, ExportCommand::usageError);
        EXPECT_TRUE (result.err.contains (c.errorContains)) << result.err;
        // Every usage error ends with the same pointer to --help.
        EXPECT_TRUE (result.err.endsWith ("Try 'kelpo-export --help'.\n")) << result.err;
        // No case may create the output folder.
        EXPECT_FALSE (outFolder.exists());
    }
}

TEST_F (ExportCommandTest, TrimSilenceKeepsTheSoundAboveTheThresholdWithinTheTrim)
{
    // The stretch of quiet and then loud sound described above, written at 32 bits.
    const auto take = files.writeWav ("take.wav", quietThenLoud(), 44100.0, 32);
    // Digital silence: 1000 zero samples.
    const auto silence = files.writeWav ("silence.wav",
                                         UiTestFixtures::makeSignal (1, 1000, [] (int, int) { return 0.0f; }), 44100.0);

    // The air before and after the sound is 5 ms: 221 samples at 44100 Hz.
    const struct
    {
        const char* what;
        juce::StringArray options;
        juce::String err;
        // written is the sample count. With 221 samples of air, the -60 dBFS case keeps 4410−221 =
        // 4189 up to 22050+221 = 22271. At -48.5 dBFS the 0.003 stretch counts as silence, so the
        // start becomes 8820−221 = 8599. A trim start of 13230 already lies in the loud part, so
        // it holds. A trim end of 0.35 s is 15435, before 22271, so it holds too.
        size_t written;
    } cases[] = {
        { "at -60 dBFS, the quiet stretch is sound", { "--trim-silence", "1" }, "", 22271 - 4189 },
        { "at -48.5 dBFS it is silence",
          { "--trim-silence", "all", "--silence-threshold", "-48.5" },
          "",
          22271 - 8599 },
        { "within a trim's start", { "--trim", "1=13230s:", "--trim-silence", "1" }, "", 22271 - 13230 },
        { "within a trim's end", { "--trim", "1=:0.35", "--trim-silence", "1" }, "", 15435 - 4189 },
        { "nothing above the threshold",
          { "--trim-silence", "1", "--silence-threshold", "0" },
          "kelpo-export: warning: slot 1: take.wav has nothing above 0 dBFS, so --trim-silence changes nothing\n",
          44100 },
        { "a slot of digital silence is left whole",
          { "2=" + silence.getFullPathName(), "--trim-silence", "all" },
          "kelpo-export: warning: slot 2: silence.wav has nothing above -60 dBFS, so --trim-silence changes nothing\n",
          22271 - 4189 },
    };

    // Numbers each case's own output folder.
    int run = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = files.getFolder().getChildFile ("run" + juce::String (++run));
        juce::StringArray args { "--out", out.getFullPathName(), "1=" + take.getFullPathName() };
        args.addArray (c.options);

        // A threshold that nothing reaches, or a silent slot, gives a warning and leaves that slot
        // whole. The other slots are still trimmed, as the silence case's count for slot 1 shows.
        const auto result = runCommand (args);
        ASSERT_EQ (result.status, ExportCommand::success) << result.err;
        EXPECT_EQ (result.err, c.err);
        // Only slot 1's take.wav is measured, whatever else the case loads.
        EXPECT_EQ (TestAudioFiles::readPcm16 (out.getChildFile ("Bank 1/1/take.wav")).size(), c.written);
    }
}
