#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;

namespace
{
constexpr double deviceRate = 44100.0;

/** One cycle every 100 samples; reaches exactly +1 and -1. */
float sine (int, int i)
{
    return (float) std::sin (juce::MathConstants<double>::twoPi * i / 100.0);
}

/** A bank editor fed by the test in place of an audio device. */
struct MixRig
{
    explicit MixRig (int blockSize)
    {
        // Nobody else may pull from the editor while the test does.
        editor.shutdownAudio();
        editor.prepareToPlay (blockSize, deviceRate);
    }

    ~MixRig()
    {
        editor.releaseResources();
    }

    void play (const std::vector<int>& slotIndices, const juce::File& file)
    {
        for (const auto index : slotIndices)
        {
            editor.slots[(size_t) index].loadFile (file);
            ASSERT_NE (editor.slots[(size_t) index].readerSource, nullptr);
        }

        // The device pulls while nothing plays too, which settles the transports' gain ramps.
        mix (1, 64);

        for (const auto index : slotIndices)
            editor.slots[(size_t) index].changeState (Vesk::starting);
    }

    juce::AudioBuffer<float> mix (int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        buffer.clear();
        editor.getNextAudioBlock ({ &buffer, 0, length });
        return buffer;
    }

    Vesk::KelpoAppWindow editor;
};

float peakOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}
} // namespace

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
    const auto file = writeWav (temp.getFile ("wide.wav"),
                                makeSignal (2, 4410, [] (int channel, int i) { return sine (channel, i) * (channel == 0 ? 0.5f : 1.0f); }));

    MixRig rig (512);
    rig.play ({ 0 }, file);
    const auto mono = rig.mix (1, 512);

    EXPECT_NEAR (peakOf (mono, 0), 0.5f * 0.67f * 0.5f, 0.001f);
}

TEST (PreviewMix, RestartResizesTheMixBuffersOnlyForANewBlockSize)
{
    MixRig rig (512);
    auto& buffers = rig.editor.mixBuffers;

    for (auto& buffer : buffers)
    {
        ASSERT_EQ (buffer.getNumChannels(), 2);
        ASSERT_EQ (buffer.getNumSamples(), 512);
        buffer.setSample (1, 511, 0.25f);
    }

    rig.editor.prepareToPlay (512, 48000.0);

    for (size_t i = 0; i < buffers.size(); ++i)
    {
        EXPECT_EQ (buffers[i].getNumSamples(), 512) << "buffer " << i;
        EXPECT_EQ (buffers[i].getSample (1, 511), 0.25f) << "an unchanged size leaves buffer " << i << " alone";
    }

    rig.editor.prepareToPlay (128, 48000.0);

    for (size_t i = 0; i < buffers.size(); ++i)
    {
        EXPECT_EQ (buffers[i].getNumChannels(), 2) << "buffer " << i;
        EXPECT_EQ (buffers[i].getNumSamples(), 128) << "buffer " << i;
    }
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

    MixRig shortBuffers (256);
    shortBuffers.play ({ 4 }, file);
    const auto actual = shortBuffers.mix (2, length);

    ASSERT_NEAR (peakOf (expected, 0), 0.335f, 0.001f);

    for (int channel = 0; channel < 2; ++channel)
    {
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
    constexpr int start = 100, count = 200, total = 1024;

    for (const bool playing : { false, true })
    {
        MixRig rig (512);

        if (playing)
            rig.play ({ 1 }, file);

        juce::AudioBuffer<float> buffer (2, total);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), untouched, total);

        rig.editor.getNextAudioBlock ({ &buffer, start, count });

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < total; ++i)
            {
                if (i >= start && i < start + count)
                    continue;

                ASSERT_EQ (buffer.getSample (channel, i), untouched) << "channel " << channel << ", sample " << i;
            }

            EXPECT_NEAR (buffer.getMagnitude (channel, start, count), playing ? 0.335f : 0.0f, 0.001f)
                << (playing ? "playing" : "silent") << ", channel " << channel;
        }
    }
}
