/*
 * Tests that the settings one UserSettings instance saves under a folder are read back by the next
 * instance, and that unknown, damaged, out-of-range or unwritable contents fall back to defaults,
 * stay in range or keep the choice in memory. Each test uses a temporary file's unique path as the
 * settings folder, writes through one instance and reads through a fresh one, so a value passes
 * only if it reached the file. Several tests write the settings file by hand, in the XML
 * properties form the class reads, to feed it values it would not write itself.
 */
#include "editor/UserSettings.h"

#include <gtest/gtest.h>

using Vesk::Resampler;
using Vesk::UserSettings;

TEST (UserSettings, TheResamplerAndDitherAreRememberedByTheNextInstance)
{
    const juce::TemporaryFile temporary;
    // Only the path is used; the settings turn it into a folder with files in it, which is why
    // each test ends by deleting it recursively.
    const auto folder = temporary.getFile();

    // Before anything is saved, the defaults are the Lagrange resampler and no dither.
    EXPECT_EQ (UserSettings (folder).getResampler(), Resampler::lagrange);
    EXPECT_FALSE (UserSettings (folder).getDither());

    // Returning to highQuality after lagrange checks that a stored value is replaced, not only
    // written the first time.
    for (const auto choice : { Resampler::highQuality, Resampler::lagrange, Resampler::highQuality })
    {
        {
            UserSettings settings (folder);
            EXPECT_TRUE (settings.setResampler (choice));
            EXPECT_EQ (settings.getResampler(), choice);
        }

        EXPECT_EQ (UserSettings (folder).getResampler(), choice);
    }

    for (const auto dither : { true, false })
    {
        UserSettings (folder).setDither (dither);
        EXPECT_EQ (UserSettings (folder).getDither(), dither);
    }

    EXPECT_TRUE (UserSettings (folder).getFile().isAChildOf (folder));
    EXPECT_TRUE (UserSettings (folder).getFile().existsAsFile());
    folder.deleteRecursively();
}

TEST (UserSettings, AnUnknownOrDamagedValueMeansTheDefault)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    const auto file = UserSettings (folder).getFile();

    // Two damaged files: well-formed XML naming an unknown resampler, and text that is not XML at
    // all.
    for (const char* contents :
         { "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"resampler\" val=\"sinc\"/></PROPERTIES>",
           "not a settings file at all" })
    {
        SCOPED_TRACE (contents);
        // The folder may not exist yet, since nothing has been saved through an instance.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (contents));
        EXPECT_EQ (UserSettings (folder).getResampler(), Resampler::lagrange);
        EXPECT_FALSE (UserSettings (folder).getDither());
    }

    folder.deleteRecursively();
}

TEST (UserSettings, AFileThatCannotBeWrittenIsReportedAndTheChoiceStillHolds)
{
    const juce::TemporaryFile temporary;
    const auto blocker = temporary.getFile();
    // A plain file where the settings folder must be keeps the settings file from being written.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the settings folder must go"));

    UserSettings settings (blocker);
    // The write fails and is reported as false, but the instance still answers with the new
    // choice.
    EXPECT_FALSE (settings.setResampler (Resampler::highQuality));
    EXPECT_EQ (settings.getResampler(), Resampler::highQuality);
}

TEST (UserSettings, EachDialogsFolderIsRememberedApartByTheNextInstance)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    const auto samples = folder.getChildFile ("samples");
    const auto exports = folder.getChildFile ("card");
    const auto banks = folder.getChildFile ("banks");
    const auto projects = folder.getChildFile ("projects");
    const auto otherwise = folder.getChildFile ("otherwise");

    // The folders must exist, as a stored folder that is missing is ignored.
    for (const auto& f : { samples, exports, banks, projects, otherwise })
        ASSERT_TRUE (f.createDirectory());

    // With nothing stored, the given fallback comes back.
    EXPECT_EQ (UserSettings (folder).getFolder (UserSettings::Folder::samples, otherwise), otherwise) << "none yet";

    {
        UserSettings settings (folder);
        settings.setFolder (UserSettings::Folder::samples, samples);
        settings.setFolder (UserSettings::Folder::export_, exports);
        settings.setFolder (UserSettings::Folder::banks, banks);
        settings.setFolder (UserSettings::Folder::projects, projects);
    }

    const UserSettings next (folder);
    EXPECT_EQ (next.getFolder (UserSettings::Folder::samples, otherwise), samples);
    EXPECT_EQ (next.getFolder (UserSettings::Folder::export_, otherwise), exports);
    EXPECT_EQ (next.getFolder (UserSettings::Folder::banks, otherwise), banks);
    EXPECT_EQ (next.getFolder (UserSettings::Folder::projects, otherwise), projects);
    folder.deleteRecursively();
}

TEST (UserSettings, TheRecentProjectsAreTheLastEightLatestFirstEachOnce)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    // The project files are never created; the list holds paths only.
    const auto project = [&folder] (int n) { return folder.getChildFile ("Kit " + juce::String (n) + ".kelpo"); };
    EXPECT_TRUE (UserSettings (folder).getRecentProjects().isEmpty());

    // Ten adds with 3 twice: the list keeps eight, latest first, so the second 3 moves to the
    // front instead of appearing again, and 1 falls off the end, giving 3, 9, 8, 7, 6, 5, 4, 2.
    for (const auto n : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 3 })
        UserSettings (folder).addRecentProject (project (n));

    const juce::Array<juce::File> expected { project (3), project (9), project (8), project (7),
                                             project (6), project (5), project (4), project (2) };
    EXPECT_EQ (UserSettings (folder).getRecentProjects(), expected);
    folder.deleteRecursively();
}

TEST (UserSettings, AFolderThatIsGoneOrIsNoFolderLeavesTheDialogWhereItWouldStart)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    const auto otherwise = folder.getChildFile ("otherwise");
    const auto kept = folder.getChildFile ("kept");
    ASSERT_TRUE (kept.createDirectory());
    const auto file = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (file.replaceWithText ("a file, not a folder"));

    // Hand-edited or out of date: what the settings file may say.
    const struct
    {
        const char* what;
        juce::String stored;
    } cases[] = {
        { "a folder removed since", folder.getChildFile ("removed").getFullPathName() },
        { "a file", file.getFullPathName() },
        { "a relative path", "samples/drums" },
        { "nothing", "" },
    };

    const auto settingsFile = UserSettings (folder).getFile();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        // The export folder's value is written directly under the key exportFolder, so each case
        // must bring back the fallback.
        ASSERT_TRUE (settingsFile.replaceWithText (
            "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"exportFolder\" val=\"" + c.stored + "\"/></PROPERTIES>"));
        EXPECT_EQ (UserSettings (folder).getFolder (UserSettings::Folder::export_, otherwise), otherwise);
    }

    // Only a folder is taken: a file or a missing folder leaves the one remembered.
    UserSettings settings (folder);
    settings.setFolder (UserSettings::Folder::banks, kept);

    // A file, a folder that does not exist and the empty File are each refused, so banks stays at
    // the folder set before.
    for (const auto& notAFolder : { file, folder.getChildFile ("missing"), juce::File() })
    {
        settings.setFolder (UserSettings::Folder::banks, notAFolder);
        EXPECT_EQ (UserSettings (folder).getFolder (UserSettings::Folder::banks, otherwise), kept)
            << notAFolder.getFullPathName();
    }

    folder.deleteRecursively();
}

TEST (UserSettings, TheSilenceThresholdIsRememberedAndAHandEditedOneStaysInRange)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();

    // The default threshold is -60.
    EXPECT_EQ (UserSettings (folder).getSilenceThreshold(), -60.0f);

    // -120 and 0 are the ends of the allowed range and are kept exactly.
    for (const auto level : { -48.5f, -120.0f, 0.0f, -60.0f })
    {
        UserSettings (folder).setSilenceThreshold (level);
        EXPECT_EQ (UserSettings (folder).getSilenceThreshold(), level);
    }

    // A hand-edited value is clamped into -120 to 0 ("12" reads as 0, "-500" as -120), and one
    // that is not a number, or empty, reads as the default -60.
    const struct
    {
        const char* stored;
        float read;
    } cases[] = {
        { "-40", -40.0f }, { "12", 0.0f }, { "-500", -120.0f }, { "loud", -60.0f }, { "", -60.0f },
    };

    const auto file = UserSettings (folder).getFile();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // The folder already exists here, because the loop above saved through instances.
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"silenceThreshold\" val=\""
                                           + juce::String (c.stored) + "\"/></PROPERTIES>"));
        EXPECT_EQ (UserSettings (folder).getSilenceThreshold(), c.read);
    }

    folder.deleteRecursively();
}
