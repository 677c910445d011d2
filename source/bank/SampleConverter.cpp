#include "bank/SampleConverter.h"

#include <cmath>
#include <limits>

namespace Vesk
{
namespace
{
    // One block's worth of input, but never much more than the whole source: a bogus rate in a header
    // would otherwise ask for gigabytes up front.
    int initialInputSize (juce::int64 sourceLength, float ratio)
    {
        const auto perBlock = std::ceil ((double) SampleConverter::blockSize * juce::jmax (1.0, (double) ratio)) + 2.0;
        const auto wanted = juce::jmin (perBlock, (double) juce::jmax ((juce::int64) 0, sourceLength) + 2.0);
        return (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), wanted);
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
      input (1, initialInputSize (source.lengthInSamples, ratio)),
      output (1, blockSize)
{
}

int SampleConverter::inputNeededFor (int numOutput, double& position) const noexcept
{
    // The same double arithmetic as the interpolator's, so the count is exact.
    auto needed = 0;

    for (int i = 0; i < numOutput; ++i)
    {
        while (position >= 1.0)
        {
            ++needed;
            position -= 1.0;
        }

        position += (double) ratio;
    }

    return needed;
}

bool SampleConverter::readInput (int numInput)
{
    input.setSize (1, juce::jmax (numInput, 1), false, false, true);
    input.clear();

    // Samples asked for past the source's end read as silence.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numInput,
                                               reader.lengthInSamples - nextInputSample);
    auto ok = true;

    if (available > 0)
        ok = reader.read (input.getArrayOfWritePointers(), 1, nextInputSample, available);

    nextInputSample += numInput;
    return ok;
}

bool SampleConverter::writeTo (juce::AudioFormatWriter& writer, const std::function<void (double)>& progress)
{
    for (juce::int64 done = 0; done < outputLength;)
    {
        const auto numOutput = (int) juce::jmin ((juce::int64) blockSize, outputLength - done);
        auto positionAfter = interpolatorPosition;
        const auto numInput = inputNeededFor (numOutput, positionAfter);

        if (! readInput (numInput))
            return false;

        output.setSize (1, numOutput, false, false, true);
        const auto used = interpolator.process ((double) ratio, input.getReadPointer (0),
                                                output.getWritePointer (0), numOutput);
        jassertquiet (used == numInput);
        interpolatorPosition = positionAfter;

        output.applyGain (0, 0, numOutput, gain);

        if (! writer.writeFromAudioSampleBuffer (output, 0, numOutput))
            return false;

        done += numOutput;

        if (progress)
            progress ((double) done / (double) outputLength);
    }

    return true;
}
} // namespace Vesk
