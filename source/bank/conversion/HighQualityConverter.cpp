/*
 * Resamples a source's first channel to SampleConverter::outputRate by pulling from libsoxr. The
 * constructor creates the resampler and registers supplyInput, which the library calls to read the
 * source from nextInputSample onward. produce drains one block of output, and convertInto repeats
 * that for the whole length, applying the gain, tracking the peak and handing each block to the
 * sink. A ratio of 1 bypasses the library and reads the source directly.
 */
#include "bank/conversion/HighQualityConverter.h"

#include "bank/conversion/SampleConverter.h"

#include <soxr.h>

namespace Vesk
{
void HighQualityConverter::SoxrDeleter::operator() (soxr* toDelete) const noexcept
{
    soxr_delete (toDelete);
}

// The ratio and output length come from SampleConverter, so both modes give the same output
// length.
HighQualityConverter::HighQualityConverter (juce::AudioFormatReader& source, double sourceRate, float gainToApply)
    : reader (source),
      ratio (SampleConverter::ratioFor (sourceRate)),
      gain (gainToApply),
      outputLength (SampleConverter::outputLengthFor (source.lengthInSamples, ratio)),
      input (1, blockSize),
      output (1, blockSize)
{
    // The same test as the interpolator's for "no conversion", so both modes agree on which sources that is.
    if (ratio == 1.0f || outputLength == 0)
        return;

    // Mono, so the library's threads never come into play; one thread is asked for all the same, so that
    // nothing but the samples decides the result.
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;

    // When creation fails, the resampler stays null and produce then fails.
    resampler.reset (soxr_create (sourceRate, SampleConverter::outputRate, 1, &error, &io, &quality, &runtime));

    // A resampler that can't take the input callback is discarded as well.
    if (error != nullptr
        || (resampler != nullptr
            && soxr_set_input_fn (resampler.get(), supplyInput, this, (size_t) blockSize) != nullptr))
        resampler.reset();
}

HighQualityConverter::~HighQualityConverter() = default;

// state is this converter. The count is the least of the buffer size, the amount requested and
// what is left of the source. For a source of 20000 samples, with 16384 already read, this gives
// 3616.
size_t HighQualityConverter::supplyInput (void* state, const void** data, size_t requestedLength)
{
    auto& converter = *static_cast<HighQualityConverter*> (state);
    auto& reader = converter.reader;
    auto* const destination = converter.input.getWritePointer (0);
    *data = destination;

    const auto count = (int) juce::jlimit (
        (juce::int64) 0, (juce::int64) juce::jmin ((size_t) converter.input.getNumSamples(), requestedLength),
        reader.lengthInSamples - converter.nextInputSample);

    // Nothing more, with a buffer given: the end of the source, and the library flushes its filter.
    if (count == 0)
        return 0;

    float* const channels[] = { destination };

    if (! reader.read (channels, 1, converter.nextInputSample, count))
    {
        // Recorded because the library only sees a count of 0; produce checks this flag after
        // draining.
        converter.readFailed = true;
        *data = nullptr;
        return 0;
    }

    converter.nextInputSample += count;
    return (size_t) count;
}

bool HighQualityConverter::produce (int numSamples)
{
    auto* const destination = output.getWritePointer (0);
    auto produced = 0;

    // The source is read straight through, stopping at its end.
    if (ratio == 1.0f)
    {
        produced = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                       reader.lengthInSamples - nextInputSample);
        float* const channels[] = { destination };

        if (produced > 0 && ! reader.read (channels, 1, nextInputSample, produced))
            return false;

        nextInputSample += produced;
    }
    else
    {
        if (resampler == nullptr)
            return false;

        // The library's output starts in line with its input, and a short count means its tail is spent.
        while (produced < numSamples)
        {
            // Keeps asking until the block is full or the library returns nothing.
            const auto count = soxr_output (resampler.get(), destination + produced, (size_t) (numSamples - produced));

            if (count == 0)
                break;

            produced += (int) count;
        }

        // A failed read ends the loop above in the same way as the end of the source, so the
        // failure is caught only here.
        if (readFailed || soxr_error (resampler.get()) != nullptr)
            return false;
    }

    // Whatever the source or the filter's tail didn't fill becomes silence; the count may be zero.
    juce::FloatVectorOperations::clear (destination + produced, numSamples - produced);
    return true;
}

bool HighQualityConverter::writeTo (juce::AudioFormatWriter& writer, const Progress& progress)
{
    return convertInto ([&writer] (const float* samples, int numSamples)
                        { return writer.writeFromFloatArrays (&samples, 1, numSamples); },
                        progress);
}

bool HighQualityConverter::convertInto (const Sink& sink, const Progress& progress)
{
    for (juce::int64 done = 0; done < outputLength;)
    {
        // The last block is shorter: an outputLength of 40000 gives blocks of 16384, 16384 and
        // 7232.
        const auto numOutput = (int) juce::jmin ((juce::int64) blockSize, outputLength - done);

        if (! produce (numOutput))
            return false;

        // The peak is taken after the gain, from the same samples the sink receives.
        output.applyGain (0, 0, numOutput, gain);
        resultPeak = juce::jmax (resultPeak, output.getMagnitude (0, 0, numOutput));

        if (! sink (output.getReadPointer (0), numOutput))
            return false;

        done += numOutput;

        // An empty Progress is skipped; one that returns false stops the conversion after the
        // block has been delivered.
        if (progress && ! progress ((double) done / (double) outputLength))
            return false;
    }

    return true;
}
} // namespace Vesk
