#include "bank/conversion/MonoViewReader.h"

namespace Vesk
{
MonoViewReader::MonoViewReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, ChannelChoice channelChoice)
    : MonoViewReader (*sourceReader, channelChoice)
{
    owned = std::move (sourceReader);
}

MonoViewReader::MonoViewReader (juce::AudioFormatReader& sourceReader, ChannelChoice channelChoice)
    : juce::AudioFormatReader (nullptr, sourceReader.getFormatName()),
      source (sourceReader),
      choice (channelChoice)
{
    sampleRate = source.sampleRate;
    lengthInSamples = source.lengthInSamples;
    numChannels = 1;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    metadataValues = source.metadataValues;
}

std::unique_ptr<juce::AudioFormatReader> MonoViewReader::wrap (std::unique_ptr<juce::AudioFormatReader> source,
                                                               ChannelChoice choice)
{
    if (source == nullptr || choice == ChannelChoice::left || source->numChannels < 2)
        return source;

    return std::make_unique<MonoViewReader> (std::move (source), choice);
}

bool MonoViewReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    if (numDestChannels <= 0 || destChannels[0] == nullptr || numSamples <= 0)
        return true;

    if (scratch.getNumSamples() < numSamples)
        scratch.setSize (2, numSamples, false, false, true);

    // The right channel alone needs nothing of the left.
    float* const channels[] = { choice == ChannelChoice::right ? nullptr : scratch.getWritePointer (0),
                                scratch.getWritePointer (1) };

    if (! source.read (channels, 2, startSampleInFile, numSamples))
        return false;

    auto* const out = reinterpret_cast<float*> (destChannels[0]) + startOffsetInDestBuffer;

    if (choice == ChannelChoice::right)
    {
        juce::FloatVectorOperations::copy (out, channels[1], numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = 0.5f * (channels[0][i] + channels[1][i]);
    }

    for (int channel = 1; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr)
            juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer,
                                               out, numSamples);

    return true;
}
} // namespace Vesk
