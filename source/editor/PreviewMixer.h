#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace Vesk
{
/** The preview's mix: the slots' previews at half level each, into the first two channels of the audio device's
    block. The device pulls it on the audio thread, where it only copies and adds samples: no allocation, no lock
    of ours. */
class PreviewMixer : public juce::AudioSource
{
public:
    explicit PreviewMixer (std::vector<juce::AudioSource*> previews);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override; // audio thread
    void releaseResources() override;

private:
    const std::vector<juce::AudioSource*> previews;
    // One for each preview, so that a block longer than them is mixed in pieces without allocating.
    std::vector<juce::AudioBuffer<float>> buffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewMixer)
};
} // namespace Vesk
