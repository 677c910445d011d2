#include "bank/SampleConverter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vesk
{
namespace
{
    // Room for one block's worth of input, but never much more than the whole source: a bogus rate in a
    // header would otherwise ask for gigabytes up front. Always enough for at least one output sample.
    int inputCapacity (juce::int64 sourceLength, float ratio)
    {
        const auto perBlock = std::ceil ((double) SampleConverter::blockSize * juce::jmax (1.0, (double) ratio));
        const auto wanted = juce::jmin (perBlock, (double) juce::jmax ((juce::int64) 0, sourceLength));
        const auto minimum = std::ceil ((double) ratio) + 8.0;
        return (int) juce::jlimit (minimum, (double) std::numeric_limits<int>::max(), wanted + 8.0);
    }
}

float SampleConverter::ratioFor (double sourceRate)
{
    return (float) (sourceRate / outputRate);
}

juce::int64 SampleConverter::outputLengthFor (juce::int64 sourceLength, float ratio)
{
    if (! (ratio > 0.0f) || sourceLength <= 0)
        return 0;

    return (juce::int64) ((float) sourceLength / ratio);
}

SampleConverter::SampleConverter (juce::AudioFormatReader& source, double sourceRate, float gainToApply)
    : reader (source),
      ratio (ratioFor (sourceRate)),
      gain (gainToApply),
      outputLength (outputLengthFor (source.lengthInSamples, ratio)),
      input (1, inputCapacity (source.lengthInSamples, ratio)),
      output (1, blockSize)
{
}

bool SampleConverter::topUpInput()
{
    const auto wanted = input.getNumSamples() - inputCount;
    auto* const destination = input.getWritePointer (0, inputCount);
    juce::FloatVectorOperations::clear (destination, wanted);

    // Samples asked for past the source's end read as silence.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) wanted,
                                               reader.lengthInSamples - nextInputSample);
    auto ok = true;

    if (available > 0)
    {
        float* const channels[] = { destination };
        ok = reader.read (channels, 1, nextInputSample, available);
    }

    nextInputSample += wanted;
    inputCount += wanted;
    return ok;
}

bool SampleConverter::writeTo (juce::AudioFormatWriter& writer, const Progress& progress)
{
    for (juce::int64 done = 0; done < outputLength;)
    {
        if (! topUpInput())
            return false;

        // From position p < 1 + ratio, n outputs consume fewer than 1 + n * ratio inputs, so this many
        // can't run past what is buffered; the interpolator says how many it really took.
        const auto affordable = (juce::int64) std::floor ((double) (inputCount - 2) / (double) ratio);
        const auto numOutput = (int) juce::jmin ((juce::int64) blockSize, outputLength - done, affordable);

        // At 44100 Hz there is nothing to resample: the interpolator would only delay the sample by two.
        auto used = numOutput;

        if (ratio == 1.0f)
            juce::FloatVectorOperations::copy (output.getWritePointer (0), input.getReadPointer (0), numOutput);
        else
            used = interpolator.process ((double) ratio, input.getReadPointer (0), output.getWritePointer (0), numOutput);

        // Keep what wasn't consumed for the next block.
        inputCount -= used;
        std::memmove (input.getWritePointer (0), input.getReadPointer (0, used), (size_t) inputCount * sizeof (float));

        output.applyGain (0, 0, numOutput, gain);

        if (! writer.writeFromAudioSampleBuffer (output, 0, numOutput))
            return false;

        done += numOutput;

        if (progress && ! progress ((double) done / (double) outputLength))
            return false;
    }

    return true;
}
} // namespace Vesk
