/*
 * Reads an owned source through to the caller as 32-bit floats and scales every sample from
 * fadeStart onward by a falling ramp. The constructor fixes fadeStart once, and each readSamples
 * reads straight into the caller's buffers through the reused channels vector.
 */
#include "bank/conversion/FadeOutReader.h"

#include <cmath>

namespace Vesk
{
// The fade length is clamped to the source, so fadeStart lies between 0 and the length. For a
// length of 1000 and a fadeLength of 100, fadeStart is 900; a negative fadeLength gives no fade.
FadeOutReader::FadeOutReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, juce::int64 fadeLength)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (std::move (sourceReader)),
      fadeStart (source->lengthInSamples - juce::jlimit ((juce::int64) 0, source->lengthInSamples, fadeLength)),
      channels (source->numChannels, nullptr)
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    // Because the data is declared as floats, the int arrays passed to readSamples hold floats,
    // hence the casts below.
    bitsPerSample = 32;
    usesFloatingPointData = true;
    metadataValues = source->metadataValues;
}

// The duration is rounded to whole samples and clamped: 0.01 s at 44100 Hz gives 441, and a
// negative sourceLength gives 0.
juce::int64 FadeOutReader::lengthFor (double seconds, double rate, juce::int64 sourceLength)
{
    return juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, sourceLength),
                         (juce::int64) std::llround (seconds * rate));
}

bool FadeOutReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes any part of the request past the end and cuts numSamples down to what lies inside the
    // source.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto numToRead = juce::jmin (numDestChannels, (int) channels.size());

    for (int channel = 0; channel < numToRead; ++channel)
        channels[(size_t) channel] = destChannels[channel] == nullptr
                                       ? nullptr
                                       : reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

    if (numToRead <= 0 || ! source->read (channels.data(), numToRead, startSampleInFile, numSamples))
        return false;

    // A fadeLength of 0 puts first at the length, so the loop below never runs and never divides
    // by zero.
    const auto fadeLength = lengthInSamples - fadeStart;
    const auto first = juce::jmax (startSampleInFile, fadeStart);
    const auto end = startSampleInFile + numSamples;

    for (int channel = 0; channel < numToRead; ++channel)
    {
        if (auto* const samples = channels[(size_t) channel])
        {
            for (auto position = first; position < end; ++position)
            {
                // Falls from (fadeLength-1)/fadeLength to 0. For a length of 1000 and a fade of
                // 100, position 900 gets 0.99 and position 999 gets 0.
                const auto level = (float) ((double) (lengthInSamples - 1 - position) / (double) fadeLength);
                samples[position - startSampleInFile] *= level;
            }
        }
    }

    return true;
}
} // namespace Vesk
