/*
 * Shows a reader of two or more channels as a single float channel, either its second channel or
 * the mean of its first two, read in pieces through a fixed scratch buffer. The owning constructor
 * forwards to the one that takes a reference and then keeps the reader in owned. wrap returns the
 * reader unchanged wherever no view is needed.
 */
#include "bank/conversion/MonoViewReader.h"

namespace Vesk
{
// source is bound to the reader before it is moved into owned, and the reader's object itself does
// not move, so the reference stays valid.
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
    // A null source is passed straight back, so it never reaches the owning constructor, which
    // dereferences it.
    if (source == nullptr || choice == ChannelChoice::left || source->numChannels < 2)
        return source;

    return std::make_unique<MonoViewReader> (std::move (source), choice);
}

bool MonoViewReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // An empty request, or no first destination, counts as success.
    if (numDestChannels <= 0 || destChannels[0] == nullptr || numSamples <= 0)
        return true;

    // The right channel alone needs nothing of the left.
    float* const channels[] = { choice == ChannelChoice::right ? nullptr : scratch.getWritePointer (0),
                                scratch.getWritePointer (1) };
    auto* const out = reinterpret_cast<float*> (destChannels[0]) + startOffsetInDestBuffer;

    // A piece at a time through the buffer made with the view: nothing is allocated here.
    for (int done = 0; done < numSamples;)
    {
        // The request is split into pieces that fit the 4096-sample scratch buffer: 10000 samples
        // read as 4096, 4096 and 1808.
        const auto piece = juce::jmin (numSamples - done, scratch.getNumSamples());

        if (! source.read (channels, 2, startSampleInFile + done, piece))
            return false;

        if (choice == ChannelChoice::right)
            juce::FloatVectorOperations::copy (out + done, channels[1], piece);
        else
            for (int i = 0; i < piece; ++i)
                out[done + i] = 0.5f * (channels[0][i] + channels[1][i]);

        done += piece;
    }

    // Each further destination channel receives a copy of the single channel.
    for (int channel = 1; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr)
            juce::FloatVectorOperations::copy (
                reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer, out, numSamples);

    return true;
}
} // namespace Vesk
