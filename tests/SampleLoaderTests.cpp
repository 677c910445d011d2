#include "TestAudioFiles.h"

#include "bank/reading/SampleLoader.h"

#include <gtest/gtest.h>

using Vesk::SampleLoader;
using Vesk::TestAudioFiles;

namespace
{
juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels.front().size());

    for (size_t channel = 0; channel < channels.size(); ++channel)
        for (size_t i = 0; i < channels[channel].size(); ++i)
            buffer.setSample ((int) channel, (int) i, channels[channel][i]);

    return buffer;
}

struct LoaderTest : ::testing::Test
{
    LoaderTest() { SampleLoader::registerFormats (formats); }

    TestAudioFiles files;
    juce::AudioFormatManager formats;
};
} // namespace

TEST (SampleLoader, NamesTheSampleAfterTheFileNameUpToItsFirstDot)
{
    const struct
    {
        const char* fileName;
        const char* name;
    } cases[] = {
        { "verylongname.wav", "verylong" },
        { "kick.v2.wav", "kick" },
        { "abc.mp3", "abc" },
        { "snare.AIF", "snare" },
        { "exactly8.wav", "exactly8" },
        { "#hat.wav", "#hat" },
        { ".hidden.wav", "" },
        { "nodot", "" },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& c : cases)
        EXPECT_EQ (SampleLoader::nameFromFile (folder.getChildFile (c.fileName)), juce::String (c.name)) << c.fileName;
}

TEST (SampleLoader, AcceptsWavAifAndMp3InAnyCase)
{
    const struct
    {
        const char* fileName;
        bool accepted;
    } cases[] = {
        { "kick.wav", true },  { "KICK.WAV", true },  { "pad.aif", true },   { "loop.Mp3", true },
        { "pad.aiff", true }, { "PAD.AIFF", true }, { "take.flac", false }, { "notes.txt", false }, { "wav", false },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& c : cases)
        EXPECT_EQ (SampleLoader::hasAcceptedExtension (folder.getChildFile (c.fileName)), c.accepted) << c.fileName;
}

TEST_F (LoaderTest, GainScalesTheLargestMagnitudeOfTheFirstTwoChannelsTo067)
{
    const struct
    {
        const char* description;
        std::vector<std::vector<float>> channels;
        int bitsPerSample;
        float gain;
    } cases[] = {
        { "mono, peak 0.5", { { 0.1f, 0.5f, -0.25f, 0.0f } }, 16, 1.34f },
        { "stereo, peak 0.5 in the right channel", { { 0.1f, -0.3f, 0.2f }, { 0.0f, 0.5f, -0.25f } }, 16, 1.34f },
        // The file holds 0.9f, so the quotient is taken with that, not with the decimal 0.9.
        { "+0.4 / -0.9", { { 0.4f, -0.9f, 0.1f } }, 32, (float) (0.67 / (double) 0.9f) },
        { "a third channel is not looked at", { { 0.5f, 0.0f }, { 0.1f, -0.2f }, { 0.95f, -0.95f } }, 16, 1.34f },
        { "digital silence", { { 0.0f, 0.0f, 0.0f } }, 16, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto file = files.writeWav ("gain.wav", makeBuffer (c.channels), 44100.0, c.bitsPerSample);
        const auto sample = SampleLoader::load (file, formats);

        ASSERT_TRUE (sample.has_value()) << c.description;
        EXPECT_EQ (sample->gain, c.gain) << c.description;
    }
}

TEST_F (LoaderTest, LoadsRateLengthMetadataNameAndAReader)
{
    const auto file = files.writeWav ("kick.v2.wav", TestAudioFiles::makeNoise (2, 1000), 48000.0, 24,
                                      TestAudioFiles::makeLoopMetadata (100, 900));

    const auto sample = SampleLoader::load (file, formats);

    ASSERT_TRUE (sample.has_value());
    ASSERT_NE (sample->reader, nullptr);
    EXPECT_EQ (sample->reader->numChannels, 2u);
    EXPECT_EQ (sample->sampleRate, 48000.0);
    EXPECT_EQ (sample->lengthInSamples, 1000);
    EXPECT_EQ (sample->name, "kick");
    EXPECT_EQ (sample->metadata["NumSampleLoops"], "1");
    EXPECT_EQ (sample->metadata["Loop0Start"], "100");
    EXPECT_EQ (sample->metadata["Loop0End"], "900");
}

TEST_F (LoaderTest, LoadsAnAiffFile)
{
    const auto file = files.writeAiff ("pad.aif", makeBuffer ({ { 0.25f, -0.5f, 0.125f } }), 22050.0);

    const auto sample = SampleLoader::load (file, formats);

    ASSERT_TRUE (sample.has_value());
    EXPECT_EQ (sample->sampleRate, 22050.0);
    EXPECT_EQ (sample->lengthInSamples, 3);
    EXPECT_EQ (sample->gain, (float) (0.67 / 0.5));
    EXPECT_EQ (sample->name, "pad");
}

TEST_F (LoaderTest, AnUnreadableFileGivesNothing)
{
    const auto notAudio = files.writeBytes ("notes.wav", juce::MemoryBlock ("RIFF, but not really", 20));
    const auto headerOnly = files.writeBytes ("cut.wav", juce::MemoryBlock ("RIFF", 4));

    const juce::File cases[] = { notAudio, headerOnly, files.getFolder().getChildFile ("missing.wav"), juce::File() };

    for (const auto& file : cases)
        EXPECT_FALSE (SampleLoader::load (file, formats).has_value()) << file.getFullPathName();
}
