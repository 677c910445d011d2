#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace Vesk
{
/** A source whose last samples fall in a straight line to silence, so that a sample cut off inside a sound
    ends without a click. The source's other samples come through as they are, as floats. */
class FadeOutReader : public juce::AudioFormatReader
{
public:
    /** The last fadeLength samples of every channel ramp down, reaching zero on the very last one. */
    FadeOutReader (std::unique_ptr<juce::AudioFormatReader> source, juce::int64 fadeLength);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The fade's length in samples for a duration at the source's rate, never longer than the source. */
    static juce::int64 lengthFor (double seconds, double sampleRate, juce::int64 sourceLength);

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    const juce::int64 fadeStart;
    std::vector<float*> channels; // made once: the converter reads block after block
};
} // namespace Vesk
