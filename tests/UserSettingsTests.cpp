#include "editor/UserSettings.h"

#include <gtest/gtest.h>

using Vesk::Resampler;
using Vesk::UserSettings;

TEST (UserSettings, TheResamplerIsRememberedByTheNextInstance)
{
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();

    EXPECT_EQ (UserSettings (folder).getResampler(), Resampler::lagrange);

    for (const auto choice : { Resampler::highQuality, Resampler::lagrange, Resampler::highQuality })
    {
        {
            UserSettings settings (folder);
            EXPECT_TRUE (settings.setResampler (choice));
            EXPECT_EQ (settings.getResampler(), choice);
        }

        EXPECT_EQ (UserSettings (folder).getResampler(), choice);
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

    for (const char* contents : { "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"resampler\" val=\"sinc\"/></PROPERTIES>",
                                  "not a settings file at all" })
    {
        SCOPED_TRACE (contents);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (contents));
        EXPECT_EQ (UserSettings (folder).getResampler(), Resampler::lagrange);
    }

    folder.deleteRecursively();
}

TEST (UserSettings, AFileThatCannotBeWrittenIsReportedAndTheChoiceStillHolds)
{
    const juce::TemporaryFile temporary;
    const auto blocker = temporary.getFile();
    ASSERT_TRUE (blocker.replaceWithText ("a file where the settings folder must go"));

    UserSettings settings (blocker);
    EXPECT_FALSE (settings.setResampler (Resampler::highQuality));
    EXPECT_EQ (settings.getResampler(), Resampler::highQuality);
}
