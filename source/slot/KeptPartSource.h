#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace Vesk
{
/** The preview's view of a slot's trimmed sample: plays its source from the kept part's start to its end, as
    if that were all there is. The range may change while the audio thread reads (a handle being dragged):
    it is held in atomics, and nothing here allocates or locks. */
class KeptPartSource : public juce::PositionableAudioSource
{
public:
    explicit KeptPartSource (juce::PositionableAudioSource& whole);

    /** Plays from the kept part's start next: done by the audio thread at its next block, as a position set
        while it reads would race with it. */
    void rewind() noexcept { rewindPending = true; }

    /** The kept part, in the source's samples. */
    void setRange (juce::Range<juce::int64>) noexcept;
    juce::Range<juce::int64> getRange() const noexcept { return { start.load(), end.load() }; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override; // audio thread

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }

private:
    juce::PositionableAudioSource& whole;
    std::atomic<juce::int64> start { 0 }, end { 0 };
    std::atomic<bool> rewindPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptPartSource)
};
} // namespace Vesk
