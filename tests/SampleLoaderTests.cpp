/*
 * Tests SampleLoader's static functions: naming a sample from its file name, refusing files by
 * extension, measuring the normalising gain, loading rate, length and metadata, explaining why a
 * file won't load, and finding the sound between silences. Each fixture test gets a fresh format
 * manager with SampleLoader's readers registered, plus a TestAudioFiles that writes the input
 * files. Every case writes a file, then hands it and that manager to SampleLoader. The sound
 * search is checked twice for each case: once through a windowed reader and once straight from the
 * file, and both must give the same range.
 */
#include "TestAudioFiles.h"

#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"

#include <gtest/gtest.h>

using Vesk::InputFormats;
using Vesk::SampleLoader;
using Vesk::TestAudioFiles;

namespace
{
// Builds a buffer with one channel per inner vector, sized by the first vector. The buffer is
// never cleared, so every channel must be exactly as long as the first, and there must be at least
// one channel because front() is called.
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
    // Registration runs in the constructor body, after both members exist, so every test body sees
    // a manager that already knows SampleLoader's formats.
    LoaderTest() { SampleLoader::registerFormats (formats); }

    TestAudioFiles files;
    juce::AudioFormatManager formats;
};
} // namespace

// The cases show the rule: the name is the text before the first dot, capped at eight characters
// ("verylongname.wav" gives "verylong", "exactly8.wav" stays whole). A leading dot gives an empty
// name, and so does a name with no dot at all.
TEST (SampleLoader, NamesTheSampleAfterTheFileNameUpToItsFirstDot)
{
    const struct
    {
        const char* fileName;
        const char* name;
    } cases[] = {
        { "verylongname.wav", "verylong" }, { "kick.v2.wav", "kick" }, { "abc.mp3", "abc" },  { "snare.AIF", "snare" },
        { "exactly8.wav", "exactly8" },     { "#hat.wav", "#hat" },    { ".hidden.wav", "" }, { "nodot", "" },
    };

    // No file is written here; nameFromFile is given paths that don't exist, so it must work from
    // the name alone.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& c : cases)
        EXPECT_EQ (SampleLoader::nameFromFile (folder.getChildFile (c.fileName)), juce::String (c.name)) << c.fileName;
}

TEST_F (LoaderTest, RefusesAFileWhoseExtensionNoFormatListsWhateverItHolds)
{
    // The WAV is shown to load under its own name first, so the later refusals can only come from
    // the extension.
    const auto wav = files.writeWav ("kick.wav", TestAudioFiles::makeNoise (1, 4410, 0.5f), 44100.0, 16);
    ASSERT_TRUE (SampleLoader::load (wav, formats).has_value());

    // Besides names nothing reads, those that a registered reader claims but the list doesn't.
    juce::StringArray extensions { ".txt", "" };

    // The check drops the leading dot and compares without case, so an extension differing only in
    // case from a listed one is not counted as unlisted. An extension with no dot gives an empty
    // string.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& claimed : formats.getKnownFormat (i)->getFileExtensions())
            if (! InputFormats::extensions().contains (claimed.fromFirstOccurrenceOf (".", false, false), true))
                extensions.add (claimed);

    for (const auto& extension : extensions)
    {
        // The same WAV bytes are copied under each extension; the empty extension gives a file
        // named just "kick".
        const auto renamed = files.getFolder().getChildFile ("kick" + extension);
        ASSERT_TRUE (wav.copyFileTo (renamed)) << extension;

        // All four entry points must refuse. whyNotLoadable takes no format manager, so its "not
        // a" answer comes from the file alone.
        EXPECT_FALSE (SampleLoader::load (renamed, formats).has_value()) << extension;
        EXPECT_EQ (SampleLoader::createReader (renamed, formats), nullptr) << extension;
        EXPECT_EQ (SampleLoader::createWindowedReader (renamed, formats), nullptr) << extension;
        EXPECT_TRUE (SampleLoader::whyNotLoadable (renamed).startsWith ("not a ")) << extension;
    }
}

TEST_F (LoaderTest, GainScalesTheLargestMagnitudeOfTheFirstTwoChannelsTo067)
{
    const struct
    {
        const char* description;
        std::vector<std::vector<float>> channels;
        int bitsPerSample;
        // Compared with exact float equality, so each expected gain is computed in the same float
        // or double steps the loader would use.
        float gain;
    } cases[] = {
        { "mono, peak 0.5", { { 0.1f, 0.5f, -0.25f, 0.0f } }, 16, 1.34f },
        { "stereo, peak 0.5 in the right channel", { { 0.1f, -0.3f, 0.2f }, { 0.0f, 0.5f, -0.25f } }, 16, 1.34f },
        // The file holds 0.9f, so the quotient is taken with that, not with the decimal 0.9.
        { "+0.4 / -0.9", { { 0.4f, -0.9f, 0.1f } }, 32, (float) (0.67 / (double) 0.9f) },
        { "a third channel is not looked at", { { 0.5f, 0.0f }, { 0.1f, -0.2f }, { 0.95f, -0.95f } }, 16, 1.34f },
        { "digital silence", { { 0.0f, 0.0f, 0.0f } }, 16, 1.0f },
    };

    // The cases give gain as 0.67 divided by the largest magnitude in channels one and two, e.g.
    // 0.67 / 0.5 = 1.34. A negative peak counts by its size, a third channel's 0.95 is ignored,
    // and silence gives 1.0 rather than a division by zero.
    for (const auto& c : cases)
    {
        // Each case overwrites the same file, so only the current case's samples are read.
        const auto file = files.writeWav ("gain.wav", makeBuffer (c.channels), 44100.0, c.bitsPerSample);
        const auto sample = SampleLoader::load (file, formats);

        ASSERT_TRUE (sample.has_value()) << c.description;
        EXPECT_EQ (sample->measured.normalisingGain, c.gain) << c.description;
    }
}

// Stereo 24-bit at 48000 Hz with loop points. The loader must keep a reader with the file's
// channel count and report the file's rate and length. It takes the name from nameFromFile
// ("kick.v2.wav" gives "kick") and exposes the loop points as metadata strings.
TEST_F (LoaderTest, LoadsRateLengthMetadataNameAndAReader)
{
    const auto file = files.writeWav ("kick.v2.wav", TestAudioFiles::makeNoise (2, 1000), 48000.0, 24,
                                      TestAudioFiles::makeLoopMetadata (100, 900));

    const auto sample = SampleLoader::load (file, formats);

    ASSERT_TRUE (sample.has_value());
    ASSERT_NE (sample->reader, nullptr);
    EXPECT_EQ (sample->reader->numChannels, 2u);
    EXPECT_EQ (sample->measured.sampleRate, 48000.0);
    EXPECT_EQ (sample->measured.lengthInSamples, 1000);
    EXPECT_EQ (sample->name, "kick");
    EXPECT_EQ (sample->measured.metadata["NumSampleLoops"], "1");
    EXPECT_EQ (sample->measured.metadata["Loop0Start"], "100");
    EXPECT_EQ (sample->measured.metadata["Loop0End"], "900");
}

// The AIFF path gives the same measurements as WAV; its gain is 0.67 / 0.5 from the 0.5 peak.
TEST_F (LoaderTest, LoadsAnAiffFile)
{
    const auto file = files.writeAiff ("pad.aif", makeBuffer ({ { 0.25f, -0.5f, 0.125f } }), 22050.0);

    const auto sample = SampleLoader::load (file, formats);

    ASSERT_TRUE (sample.has_value());
    EXPECT_EQ (sample->measured.sampleRate, 22050.0);
    EXPECT_EQ (sample->measured.lengthInSamples, 3);
    EXPECT_EQ (sample->measured.normalisingGain, (float) (0.67 / 0.5));
    EXPECT_EQ (sample->name, "pad");
}

// The contents decide the message, whatever the extension says. Bytes that don't begin like any
// listed format get "not a ... file". A file whose start matches a format but which can't be
// opened gets "can't be read (damaged header)".
TEST_F (LoaderTest, CallsAFileWithoutAnAudioFilesStartNoAudioFileAndAnAudioFileThatWontOpenDamaged)
{
    const auto wav = files.writeWav ("whole.wav", TestAudioFiles::makeNoise (1, 4410, 0.5f), 44100.0, 16);
    const auto aiff = files.writeAiff ("whole.aif", TestAudioFiles::makeNoise (1, 4410, 0.5f), 44100.0, 16);
    // Keeps only the first size bytes of a real file; setSize truncates the loaded data.
    const auto firstBytesOf = [] (const juce::File& file, size_t size)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        bytes.setSize (size);
        return bytes;
    };
    const juce::String text ("a shopping list, whatever its name says");
    // Built from InputFormats::namesInWords, so the expected message follows whatever formats that
    // list holds.
    const auto notAudio = "not a " + InputFormats::namesInWords() + " file";
    const juce::String damaged ("can't be read (damaged header)");

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String said;
    } cases[] = {
        { "text.wav", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), notAudio },
        { "text.aif", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), notAudio },
        { "text.mp3", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), notAudio },
        { "picture.wav", juce::MemoryBlock ("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), notAudio },
        { "cut.wav", firstBytesOf (wav, 30), damaged },
        { "cut.aif", firstBytesOf (aiff, 30), damaged },
        { "tag only.mp3", juce::MemoryBlock ("ID3\x04\0\0\0\0\0\x7f", 10), damaged },
    };

    for (const auto& c : cases)
    {
        const auto file = files.writeBytes (c.name, c.bytes);
        ASSERT_FALSE (SampleLoader::load (file, formats).has_value()) << c.name;
        EXPECT_EQ (SampleLoader::whyNotLoadable (file), c.said) << c.name;
    }
}

// Each of these must give nothing rather than a sample: junk bytes, a four-byte file, a path that
// doesn't exist and a default File.
TEST_F (LoaderTest, AnUnreadableFileGivesNothing)
{
    const auto notAudio = files.writeBytes ("notes.wav", juce::MemoryBlock ("RIFF, but not really", 20));
    const auto headerOnly = files.writeBytes ("cut.wav", juce::MemoryBlock ("RIFF", 4));

    const juce::File cases[] = { notAudio, headerOnly, files.getFolder().getChildFile ("missing.wav"), juce::File() };

    for (const auto& file : cases)
        EXPECT_FALSE (SampleLoader::load (file, formats).has_value()) << file.getFullPathName();
}

namespace
{
// Silence with loud stretches: { channel, first sample, how many, level }.
struct Burst
{
    int channel, start, length;
    float level;
};

// Starts from a cleared buffer and sets each burst's samples to its level. A later burst
// overwrites an earlier one where they overlap, and every burst must lie inside the buffer.
juce::AudioBuffer<float> silenceWithBursts (int numChannels, int length, std::initializer_list<Burst> bursts)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();

    for (const auto& burst : bursts)
        for (int i = burst.start; i < burst.start + burst.length; ++i)
            buffer.setSample (burst.channel, i, burst.level);

    return buffer;
}
} // namespace

// The cases show how findSound works. It takes the first and last samples whose magnitude is above
// the threshold, widens that span by the air on both sides and clamps it to the file or to within.
// If nothing is above the threshold it returns nothing. For example, a click at 20000 to 20009
// gives 20000 - 240 = 19760 and 20010 + 240 = 20250.
TEST_F (LoaderTest, FindsTheSoundBetweenSilencesWithFiveMillisecondsOfAirAtEitherEnd)
{
    using Vesk::ChannelChoice;
    using Range = juce::Range<juce::int64>;
    // The expected result when no sample passes the threshold.
    const auto none = std::optional<Range>();

    // 48000 Hz: the air is 240 samples. Mono 16-bit files are read 131072 frames at a time, so the long ones
    // are searched over several blocks from either end.
    const struct
    {
        const char* what;
        juce::AudioBuffer<float> samples;
        int bitsPerSample;
        ChannelChoice choice;
        float threshold;
        // Empty means the whole file; a given range limits both the search and the clamp.
        std::optional<Range> within;
        std::optional<Range> sound;
    } cases[] = {
        { "a click between silences",
          silenceWithBursts (1, 48000, { { 0, 20000, 10, 0.5f } }),
          16,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (19760, 20250) },
        { "sound from end to end: nothing to trim",
          TestAudioFiles::makeNoise (1, 48000, 0.5f),
          16,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (0, 48000) },
        { "the air is clamped to the file",
          silenceWithBursts (1, 48000, { { 0, 100, 1, 0.5f }, { 0, 47900, 1, -0.5f } }),
          16,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (0, 48000) },
        { "digital silence", silenceWithBursts (1, 48000, {}), 16, ChannelChoice::left, -60.0f, {}, none },
        { "all below the threshold",
          TestAudioFiles::makeNoise (1, 48000, 0.0009f),
          32,
          ChannelChoice::left,
          -60.0f,
          {},
          none },
        { "the same at a lower threshold",
          TestAudioFiles::makeNoise (1, 48000, 0.0009f),
          32,
          ChannelChoice::left,
          -70.0f,
          {},
          Range (0, 48000) },
        { "only what is above the threshold counts",
          silenceWithBursts (
              1, 48000,
              { { 0, 1000, 1, 0.0009f }, { 0, 2000, 1, -0.0011f }, { 0, 3000, 1, 0.0011f }, { 0, 4000, 1, 0.0009f } }),
          32,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (1760, 3241) },
        { "sound at both ends of a long file, blocks apart",
          silenceWithBursts (1, 400000, { { 0, 1000, 1, 0.5f }, { 0, 200000, 1, 0.5f }, { 0, 390000, 1, -0.5f } }),
          16,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (760, 390241) },
        { "a click on the last sample of a long file",
          silenceWithBursts (1, 400000, { { 0, 399999, 1, 0.5f } }),
          16,
          ChannelChoice::left,
          -60.0f,
          {},
          Range (399759, 400000) },
        { "within a part: the sound outside is not looked at",
          silenceWithBursts (1, 48000, { { 0, 1000, 1, 0.5f }, { 0, 30000, 1, 0.5f }, { 0, 46000, 1, 0.5f } }), 16,
          ChannelChoice::left, -60.0f, Range (10000, 40000), Range (29760, 30241) },
        { "within a part that cuts into the sound: clamped to the part", TestAudioFiles::makeNoise (1, 48000, 0.5f), 16,
          ChannelChoice::left, -60.0f, Range (10000, 40000), Range (10000, 40000) },
        { "a click on the right, left chosen",
          silenceWithBursts (2, 48000, { { 1, 30000, 10, 0.5f } }),
          24,
          ChannelChoice::left,
          -60.0f,
          {},
          none },
        { "a click on the right, right chosen",
          silenceWithBursts (2, 48000, { { 1, 30000, 10, 0.5f } }),
          24,
          ChannelChoice::right,
          -60.0f,
          {},
          Range (29760, 30250) },
        { "a click on the right, the mix chosen",
          silenceWithBursts (2, 48000, { { 1, 30000, 10, 0.5f } }),
          24,
          ChannelChoice::mix,
          -60.0f,
          {},
          Range (29760, 30250) },
        { "channels that cancel in the mix",
          silenceWithBursts (2, 48000, { { 0, 5000, 10, 0.5f }, { 1, 5000, 10, -0.5f } }),
          24,
          ChannelChoice::mix,
          -60.0f,
          {},
          none },
    };

    // For the threshold case, -60 dB is 0.001. Of the bursts at 0.0009, -0.0011, 0.0011 and
    // 0.0009, only the middle two count, giving 2000 - 240 = 1760 and 3001 + 240 = 3241.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case rewrites the same file before opening a reader on it.
        const auto file = files.writeWav ("sound.wav", c.samples, 48000.0, c.bitsPerSample);
        const auto reader = SampleLoader::createWindowedReader (file, formats);
        ASSERT_NE (reader, nullptr);

        // The mix case whose channels hold +0.5 and -0.5 finds nothing, so the mix combines signed
        // samples rather than per-channel magnitudes.
        EXPECT_EQ (SampleLoader::findSound (*reader, c.choice, c.threshold, c.within), c.sound) << "through a reader";
        EXPECT_EQ (SampleLoader::findSound (file, formats, c.choice, c.threshold, c.within), c.sound) << "of the file";
    }
}

// Three million stereo frames at 48000 Hz, so the air is again 240. The first left click at 100
// clamps to 0, and the last at 2999000 ends at 2999001 + 240 = 2999241. Starting within at 200
// leaves the click at 100 out, so the front of the range moves to 1500000 - 240.
TEST_F (LoaderTest, ALongFileIsSearchedFromBothEndsAtOnceAndFindsTheSameSound)
{
    using Vesk::ChannelChoice;
    using Range = juce::Range<juce::int64>;

    // 12 MB of 16-bit stereo: long enough for a search from each end on two threads. Clicks on the left near
    // either end and halfway, one on the right at two thirds.
    const auto file = files.writeWav (
        "long.wav",
        silenceWithBursts (
            2, 3000000,
            { { 0, 100, 1, 0.5f }, { 0, 1500000, 1, 0.5f }, { 0, 2999000, 1, 0.5f }, { 1, 2000000, 1, 0.5f } }),
        48000.0, 16);
    const auto silent = files.writeWav ("silent.wav", silenceWithBursts (2, 3000000, {}), 48000.0, 16);

    const struct
    {
        const char* what;
        juce::File file;
        ChannelChoice choice;
        std::optional<Range> within, sound;
    } cases[] = {
        { "the whole file", file, ChannelChoice::left, {}, Range (0, 2999241) },
        { "sound only in the back half", file, ChannelChoice::left, Range (200, 3000000), Range (1499760, 2999241) },
        { "sound only in the front half", file, ChannelChoice::left, Range (200, 2998000), Range (1499760, 1500241) },
        { "one click, right chosen", file, ChannelChoice::right, {}, Range (1999760, 2000241) },
        { "one click, the mix chosen", file, ChannelChoice::mix, Range (200, 2998000), Range (1499760, 2000241) },
        { "digital silence", silent, ChannelChoice::mix, {}, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The expected ranges show that a 0.5 click is above defaultSilenceThreshold. In the mix
        // case, the left click at 1500000 and the right one at 2000000 both count, so a click in
        // one channel alone is enough.
        EXPECT_EQ (SampleLoader::findSound (c.file, formats, c.choice, SampleLoader::defaultSilenceThreshold, c.within),
                   c.sound);
    }
}

TEST_F (LoaderTest, FindsTheSoundOfABigEndianAiffWithTheAirRoundedToWholeSamples)
{
    const auto aiff = files.writeAiff ("click.aif", silenceWithBursts (2, 44100, { { 0, 22050, 5, 0.5f } }), 44100.0,
                                       24);
    // A 24-bit stereo AIFF at 44100 Hz with a five-sample click in the left channel.
    const auto reader = SampleLoader::createWindowedReader (aiff, formats);
    ASSERT_NE (reader, nullptr);

    // 5 ms at 44100 Hz is 220.5 samples, rounded away from zero.
    const auto sound = SampleLoader::findSound (*reader, Vesk::ChannelChoice::left);
    ASSERT_TRUE (sound.has_value());
    EXPECT_EQ (sound->getStart(), 22050 - 221);
    // The end is one past the last loud sample (22054), so 22055, plus the 221 samples of air.
    EXPECT_EQ (sound->getEnd(), 22055 + 221);
}
