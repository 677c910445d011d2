/*
 * Drives the bank editor's audio callback by hand: MixRig stops the editor's own device, prepares
 * it at a chosen block size and rate, loads files into slots, starts their previews and pulls
 * blocks. Slots must be loaded before they are started, and start waits for each preview to be
 * ready. The tests check block peaks against the slot gain that takes a full-scale sine to 0.67,
 * played at half in the mix. They cover slots adding up, silence clearing the block, a one-channel
 * device, channel choices, level settings, a re-prepare matching a fresh start, oversized blocks,
 * and writes kept within the block's region.
 */
#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;

namespace
{
// The rate a rig is prepared at unless a test asks for another.
constexpr double deviceRate = 44100.0;

/** One cycle every 100 samples; reaches exactly +1 and -1. */
float sine (int, int i)
{
    return (float) std::sin (juce::MathConstants<double>::twoPi * i / 100.0);
}

/** A bank editor fed by the test in place of an audio device. */
struct MixRig
{
    explicit MixRig (int blockSize, double rate = deviceRate)
    {
        // Nobody else may pull from the editor while the test does.
        editor.shutdownAudio();
        // Prepared directly, as a device would before its first callback.
        editor.prepareToPlay (blockSize, rate);
    }

    // Pairs the prepareToPlay of the constructor.
    ~MixRig() { editor.releaseResources(); }

    // The ASSERTs here end only this helper on failure; the test goes on and fails at its own
    // later checks.
    void load (const std::vector<int>& slotIndices, const juce::File& file)
    {
        for (const auto index : slotIndices)
        {
            ASSERT_TRUE (loadAndWait (slotOf (editor, index), file));
            ASSERT_TRUE (editor.getDocument().getSlot (index).isLoaded());
        }
    }

    void start (const std::vector<int>& slotIndices)
    {
        // The device pulls while nothing plays too.
        mix (1, 64);

        for (const auto index : slotIndices)
            slotOf (editor, index).getPreview().changeState (Vesk::starting);

        // Each slot's sound is made on a thread of its own before the device hears it.
        for (const auto index : slotIndices)
            ASSERT_TRUE (waitUntilReady (slotOf (editor, index).getPreview()));
    }

    void play (const std::vector<int>& slotIndices, const juce::File& file)
    {
        load (slotIndices, file);
        start (slotIndices);
    }

    // Clears the buffer first, so a silent mix and a mix that wrote nothing look alike; the block
    // covers the whole buffer.
    juce::AudioBuffer<float> mix (int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        buffer.clear();
        editor.getNextAudioBlock ({ &buffer, 0, length });
        return buffer;
    }

    Vesk::KelpoAppWindow editor;
};

// Largest absolute sample of one channel over the whole buffer.
float peakOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}
} // namespace

// One slot peaks at 0.67 halved, so 0.335; two slots of the same file in the same phase add to
// 0.67.
TEST (PreviewMix, HalvesEachPlayingSlotAndAddsThemUp)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("full.wav"), makeSignal (2, 4410, sine));

    const struct
    {
        const char* name;
        std::vector<int> playing;
        float peak;
    } cases[] = {
        { "nothing playing", {}, 0.0f },
        { "one slot", { 2 }, 0.335f },
        { "two slots", { 2, 5 }, 0.67f },
    };

    for (const auto& c : cases)
    {
        // A fresh rig per case, so slots started in one case are not playing in the next.
        MixRig rig (512);

        rig.play (c.playing, file);
        const auto block = rig.mix (2, 512);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (peakOf (block, channel), c.peak, 0.001f) << c.name << ", channel " << channel;
    }
}

TEST (PreviewMix, NothingPlayingClearsTheBlock)
{
    MixRig rig (256);
    juce::AudioBuffer<float> buffer (2, 256);

    // Filled with 0.7 so the test shows the editor zeroes the block rather than leaving what was
    // there.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.7f, 256);

    rig.editor.getNextAudioBlock ({ &buffer, 0, 256 });

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (peakOf (buffer, channel), 0.0f) << "channel " << channel;
}

TEST (PreviewMix, AOneChannelDeviceGetsTheLeftChannel)
{
    TempFolder temp;
    // Left at half the level of right: the slot gain is set by the right channel.
    const auto file = writeWav (
        temp.getFile ("wide.wav"),
        makeSignal (2, 4410, [] (int channel, int i) { return sine (channel, i) * (channel == 0 ? 0.5f : 1.0f); }));

    // With the right channel's gain setting the right to 0.67, the left reaches 0.335, and the mix
    // halves that to 0.1675.
    MixRig rig (512);
    rig.play ({ 0 }, file);
    const auto mono = rig.mix (1, 512);

    EXPECT_NEAR (peakOf (mono, 0), 0.5f * 0.67f * 0.5f, 0.001f);
}

TEST (PreviewMix, AChosenChannelIsHeardAsTheExportWritesIt)
{
    TempFolder temp;
    // A loud left and a quiet right: the right channel's gain would push the left far past full scale.
    const auto file = writeWav (
        temp.getFile ("wide.wav"),
        makeSignal (2, 4410, [] (int channel, int i) { return sine (channel, i) * (channel == 0 ? 1.0f : 0.1f); }));

    for (const auto choice : { Vesk::ChannelChoice::right, Vesk::ChannelChoice::mix })
    {
        MixRig rig (512);
        rig.load ({ 0 }, file);
        slotOf (rig.editor, 0).setChannelChoice (choice);
        // The channel change is awaited before the document is checked and the slot started.
        ASSERT_TRUE (waitForLoadJobs());
        ASSERT_EQ (rig.editor.getDocument().getSlot (0).channel, choice);
        rig.start ({ 0 });
        const auto block = rig.mix (2, 512);

        // The chosen signal at its own gain, half level in the mix, the same on both sides.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (peakOf (block, channel), 0.335f, 0.002f)
                << "choice " << (int) choice << ", channel " << channel;
    }
}

TEST (PreviewMix, ASlotIsHeardAtTheLevelItsExportWillHave)
{
    TempFolder temp;
    const auto loud = writeWav (temp.getFile ("loud.wav"), makeSignal (1, 4410, sine));
    const auto quiet = writeWav (temp.getFile ("quiet.wav"),
                                 makeSignal (1, 4410, [] (int channel, int i) { return 0.25f * sine (channel, i); }));
    // About 0.501, the linear gain of -6 dB.
    const auto minusSix = juce::Decibels::decibelsToGain (-6.0f);

    const struct
    {
        const char* description;
        Vesk::Levels levels;
        float gainOfQuiet, peakOfQuiet;
    } cases[] = {
        { "each sample to the same peak", Vesk::Levels::eachSample, 0.0f, 0.67f },
        { "the bank as one keeps the quiet slot 12 dB down", Vesk::Levels::bankAsOne, 0.0f, 0.67f * 0.25f },
        { "a gain on top of the bank as one", Vesk::Levels::bankAsOne, -6.0f, 0.67f * 0.25f * minusSix },
        { "a gain on its own", Vesk::Levels::eachSample, -6.0f, 0.67f * minusSix },
    };

    for (const auto& c : cases)
    {
        MixRig rig (512);
        rig.load ({ 0 }, loud);
        rig.load ({ 1 }, quiet);
        // Levels and slot 1's gain are set after loading and before slot 1 starts, so the start
        // must pick them up.
        rig.editor.getDocument().setLevels (c.levels);
        rig.editor.getDocument().setGain (1, c.gainOfQuiet);
        // Only the quiet slot plays; the loud slot matters only to how bankAsOne sets levels.
        rig.start ({ 1 });

        // Half level in the mix.
        EXPECT_NEAR (peakOf (rig.mix (1, 512), 0), 0.5f * c.peakOfQuiet, 0.001f) << c.description;
    }
}

TEST (PreviewMix, ARestartMixesAsAFreshStartAtTheNewBlockSizeAndRate)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("long.wav"), makeSignal (2, 44100, sine));
    constexpr int length = 1000;

    // The reference: a rig prepared from the start at 128-sample blocks and 48000 Hz.
    MixRig fresh (128, 48000.0);
    fresh.play ({ 4 }, file);
    const auto expected = fresh.mix (2, length);

    // The device restarts with smaller blocks at another rate while the slot is loaded.
    MixRig restarted (512);
    restarted.load ({ 4 }, file);
    // Re-prepared after loading, as when a device restarts with new settings.
    restarted.editor.prepareToPlay (128, 48000.0);
    restarted.start ({ 4 });
    const auto actual = restarted.mix (2, length);

    // The same block size at the default 44100 Hz, to show the rate does change the output.
    MixRig unchanged (128);
    unchanged.play ({ 4 }, file);
    const auto atTheOldRate = unchanged.mix (2, length);

    ASSERT_NEAR (peakOf (expected, 0), 0.335f, 0.002f);
    EXPECT_GT (std::abs (atTheOldRate.getSample (0, 500) - expected.getSample (0, 500)), 0.01f)
        << "the rate changes what the preview sounds like";

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (actual.getSample (channel, i), expected.getSample (channel, i), 1.0e-5f)
                << "channel " << channel << ", sample " << i;
}

TEST (PreviewMix, ABlockLongerThanPreparedIsMixedWhole)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("long.wav"), makeSignal (2, 44100, sine));
    constexpr int length = 1000;

    // The same second of sound, pulled in one block by a rig prepared for it and by one prepared for less.
    MixRig reference (length);
    reference.play ({ 4 }, file);
    const auto expected = reference.mix (2, length);

    // Prepared for 256 samples but asked for 1000 in one block.
    MixRig shortBuffers (256);
    shortBuffers.play ({ 4 }, file);
    const auto actual = shortBuffers.mix (2, length);

    ASSERT_NEAR (peakOf (expected, 0), 0.335f, 0.001f);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The span past the first 256 samples must still carry the tone, not silence.
        EXPECT_NEAR (expected.getMagnitude (channel, 256, length - 256), 0.335f, 0.001f);

        for (int i = 0; i < length; ++i)
            ASSERT_FLOAT_EQ (actual.getSample (channel, i), expected.getSample (channel, i))
                << "channel " << channel << ", sample " << i;
    }
}

TEST (PreviewMix, WritesOnlyTheRegionTheBlockNames)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("region.wav"), makeSignal (2, 4410, sine));
    constexpr float untouched = 0.125f;
    // A 200-sample region starting at 100 inside a 1024-sample buffer.
    constexpr int start = 100, count = 200, total = 1024;

    for (const bool playing : { false, true })
    {
        MixRig rig (512);

        if (playing)
            rig.play ({ 1 }, file);

        juce::AudioBuffer<float> buffer (2, total);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), untouched, total);

        // The block names only samples 100 to 299 of the buffer.
        rig.editor.getNextAudioBlock ({ &buffer, start, count });

        for (int channel = 0; channel < 2; ++channel)
        {
            // Every sample outside the region must keep its fill value, whether or not a slot
            // plays.
            for (int i = 0; i < total; ++i)
            {
                if (i >= start && i < start + count)
                    continue;

                ASSERT_EQ (buffer.getSample (channel, i), untouched) << "channel " << channel << ", sample " << i;
            }

            // Inside the region: silence when nothing plays, the half-level 0.335 peak when slot 1
            // plays.
            EXPECT_NEAR (buffer.getMagnitude (channel, start, count), playing ? 0.335f : 0.0f, 0.001f)
                << (playing ? "playing" : "silent") << ", channel " << channel;
        }
    }
}
