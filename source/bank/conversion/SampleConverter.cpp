#include "bank/conversion/SampleConverter.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace Vesk
{
namespace
{
    constexpr int blocksInFlight = 4;

    // The last inputs that the interpolation reads from, before the one it has reached.
    constexpr int historyLength = 5;

    // A block's worth of input, but never much more than the whole source: a bogus rate in a header
    // would otherwise ask for gigabytes up front. Always enough for at least one output sample.
    int inputBlockSizeFor (juce::int64 sourceLength, float ratio)
    {
        const auto perBlock = std::ceil ((double) SampleConverter::blockSize * juce::jmax (1.0, (double) ratio));
        const auto wanted = juce::jmin (perBlock, (double) juce::jmax ((juce::int64) 0, sourceLength));
        const auto minimum = std::ceil ((double) ratio) + 8.0;
        return (int) juce::jlimit (minimum, (double) std::numeric_limits<int>::max() / 4, wanted + 8.0);
    }

    // The framework's Lagrange interpolator, to the last bit: each tap is the same products in the same
    // order with the same constants, and the position moves as it does. Done here for a block at a time,
    // first the position of every output, then the products for all of them side by side, it takes a
    // fraction of the time of the interpolator's call for every sample with its ring of the last inputs.
    template <int k>
    inline float lagrangeTap (float input, float offset) noexcept
    {
        if constexpr (k != 0)
            input *= (-2.0f - offset) * (1.0f / (0 - k));
        if constexpr (k != 1)
            input *= (-1.0f - offset) * (1.0f / (1 - k));
        if constexpr (k != 2)
            input *= (0.0f - offset) * (1.0f / (2 - k));
        if constexpr (k != 3)
            input *= (1.0f - offset) * (1.0f / (3 - k));
        if constexpr (k != 4)
            input *= (2.0f - offset) * (1.0f / (4 - k));
        return input;
    }

    /** Makes numOutput samples from the input, which is preceded by the five inputs consumed before it
        (zeros before the source's start), using six rows of scratch of at least numOutput; moves the
        position on and says how many inputs were consumed. */
    int interpolate (double ratio, double& position, const float* input, float* output, int numOutput,
                     juce::AudioBuffer<float>& scratch) noexcept
    {
        float* const taps[] = { scratch.getWritePointer (0), scratch.getWritePointer (1), scratch.getWritePointer (2),
                                scratch.getWritePointer (3), scratch.getWritePointer (4) };
        float* const offsets = scratch.getWritePointer (historyLength);
        auto pos = position;
        auto used = 0;

        for (int i = 0; i < numOutput; ++i)
        {
            while (pos >= 1.0)
            {
                ++used;
                pos -= 1.0;
            }

            for (int tap = 0; tap < historyLength; ++tap)
                taps[tap][i] = input[used - historyLength + tap];

            offsets[i] = (float) pos;
            pos += ratio;
        }

        for (int i = 0; i < numOutput; ++i)
        {
            const auto offset = offsets[i];
            auto result = 0.0f;
            result += lagrangeTap<0> (taps[0][i], offset);
            result += lagrangeTap<1> (taps[1][i], offset);
            result += lagrangeTap<2> (taps[2][i], offset);
            result += lagrangeTap<3> (taps[3][i], offset);
            result += lagrangeTap<4> (taps[4][i], offset);
            output[i] = result;
        }

        position = pos;
        return used;
    }

    /** Reads the source ahead in blocks on one thread, and writes finished blocks behind on another. */
    class ReadAheadWriteBehind
    {
    public:
        ReadAheadWriteBehind (juce::AudioFormatReader& source, juce::AudioFormatWriter& sink, int inputBlock)
            : reader (source),
              writer (sink),
              inputs (blocksInFlight, inputBlock),
              outputs (blocksInFlight, SampleConverter::blockSize),
              reading ([this] { readAhead(); }),
              writing ([this] { writeBehind(); })
        {
        }

        ~ReadAheadWriteBehind() { stop(); }

        /** Copies the next block of input (silence past the source's end) to the destination; false when
            reading failed. */
        bool takeInput (float* destination)
        {
            std::unique_lock lock (mutex);
            consumerWake.wait (lock, [this] { return failed || inputsRead > inputsTaken; });

            if (failed)
                return false;

            const auto size = inputs.getNumSamples();
            std::memcpy (destination, inputs.getReadPointer ((int) (inputsTaken % blocksInFlight)),
                         sizeof (float) * (size_t) size);
            ++inputsTaken;
            readerWake.notify_one();
            return true;
        }

        /** A block to fill with output before handing it over with submit(), or nullptr once writing failed. */
        float* outputBlock()
        {
            std::unique_lock lock (mutex);
            consumerWake.wait (lock, [this] { return failed || outputsSubmitted - outputsWritten < blocksInFlight; });
            return failed ? nullptr : outputs.getWritePointer ((int) (outputsSubmitted % blocksInFlight));
        }

        void submit (int numSamples)
        {
            const std::scoped_lock lock (mutex);
            outputSizes[(size_t) (outputsSubmitted % blocksInFlight)] = numSamples;
            ++outputsSubmitted;
            writerWake.notify_one();
        }

        /** Waits until every block handed over is written; false when a read or a write failed. */
        bool finish()
        {
            {
                std::unique_lock lock (mutex);
                consumerWake.wait (lock, [this] { return failed || outputsWritten == outputsSubmitted; });
            }

            stop();
            return ! failed;
        }

    private:
        void stop()
        {
            {
                const std::scoped_lock lock (mutex);
                stopping = true;
            }

            readerWake.notify_one();
            writerWake.notify_one();

            for (auto* const thread : { &reading, &writing })
                if (thread->joinable())
                    thread->join();
        }

        void readAhead()
        {
            std::unique_lock lock (mutex);

            for (;;)
            {
                readerWake.wait (lock,
                                 [this] { return failed || stopping || inputsRead - inputsTaken < blocksInFlight; });

                if (failed || stopping)
                    return;

                const auto slot = (int) (inputsRead % blocksInFlight);
                const auto size = inputs.getNumSamples();
                const auto start = inputsRead * size;

                lock.unlock();
                const auto ok = readBlock (inputs.getWritePointer (slot), start, size);
                lock.lock();

                ++inputsRead;
                fail (! ok);
                consumerWake.notify_one();
            }
        }

        void writeBehind()
        {
            std::unique_lock lock (mutex);

            for (;;)
            {
                writerWake.wait (lock, [this] { return failed || stopping || outputsWritten < outputsSubmitted; });

                // Whatever was handed over is written before stopping.
                if (failed || outputsWritten == outputsSubmitted)
                    return;

                const auto slot = (int) (outputsWritten % blocksInFlight);
                const float* const block[] = { outputs.getReadPointer (slot) };
                const auto size = outputSizes[(size_t) slot];

                lock.unlock();
                const auto ok = writer.writeFromFloatArrays (block, 1, size);
                lock.lock();

                ++outputsWritten;
                fail (! ok);
                consumerWake.notify_one();
            }
        }

        // Called with the lock held: a failure stops everyone.
        void fail (bool hasFailed)
        {
            if (hasFailed && ! failed)
            {
                failed = true;
                readerWake.notify_one();
                writerWake.notify_one();
            }
        }

        bool readBlock (float* destination, juce::int64 start, int size)
        {
            // Samples asked for past the source's end read as silence.
            const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) size,
                                                       reader.lengthInSamples - start);
            juce::FloatVectorOperations::clear (destination + available, size - available);

            if (available == 0)
                return true;

            float* const channels[] = { destination };
            return reader.read (channels, 1, start, available);
        }

        juce::AudioFormatReader& reader;
        juce::AudioFormatWriter& writer;
        juce::AudioBuffer<float> inputs; // a block a channel
        juce::AudioBuffer<float> outputs;
        std::array<int, blocksInFlight> outputSizes {};

        std::mutex mutex;
        std::condition_variable readerWake, writerWake, consumerWake;
        juce::int64 inputsRead = 0, inputsTaken = 0;
        juce::int64 outputsSubmitted = 0, outputsWritten = 0;
        bool failed = false;
        bool stopping = false;

        // Last, so that they start once everything above is made.
        std::thread reading;
        std::thread writing;
    };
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

namespace
{
    float peakOf (const float* samples, int numSamples)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        return juce::jmax (-range.getStart(), range.getEnd());
    }
} // namespace

SampleConverter::SampleConverter (juce::AudioFormatReader& source, double sourceRate, float gainToApply)
    : reader (source),
      ratio (ratioFor (sourceRate)),
      gain (gainToApply),
      outputLength (outputLengthFor (source.lengthInSamples, ratio)),
      inputBlockSize (inputBlockSizeFor (source.lengthInSamples, ratio)),
      input (1, historyLength + 2 * inputBlockSize),
      scratch (historyLength + 1, blockSize)
{
    input.clear();
}

bool SampleConverter::writeTo (juce::AudioFormatWriter& writer, const Progress& progress)
{
    if (outputLength <= 0)
        return true;

    ReadAheadWriteBehind pipeline (reader, writer, inputBlockSize);
    auto inputCount = 0; // samples read but not yet consumed, after the history at the front of the input buffer
    auto position = 1.0; // as a fresh interpolator starts

    for (juce::int64 done = 0; done < outputLength;)
    {
        // From position p < 1 + ratio, n outputs consume fewer than 1 + n * ratio inputs, so this many
        // can't run past what is buffered.
        auto affordable = (juce::int64) std::floor ((double) (inputCount - 2) / (double) ratio);
        const auto wanted = juce::jmin ((juce::int64) blockSize, outputLength - done);

        // A block of input fits after what is left whenever fewer than a block's worth of outputs can be made.
        if (affordable < wanted)
        {
            const auto end = historyLength + inputCount;
            jassert (end + inputBlockSize <= input.getNumSamples());

            if (end + inputBlockSize > input.getNumSamples() || ! pipeline.takeInput (input.getWritePointer (0, end)))
                return false;

            inputCount += inputBlockSize;
            affordable = (juce::int64) std::floor ((double) (inputCount - 2) / (double) ratio);
        }

        const auto numOutput = (int) juce::jmin (wanted, affordable);
        auto* const output = pipeline.outputBlock();

        if (output == nullptr)
            return false;

        // At 44100 Hz there is nothing to resample: the interpolator would only delay the sample by two.
        auto used = numOutput;

        if (ratio == 1.0f)
            juce::FloatVectorOperations::copy (output, input.getReadPointer (0, historyLength), numOutput);
        else
            used = interpolate ((double) ratio, position, input.getReadPointer (0, historyLength), output, numOutput,
                                scratch);

        // Keep what wasn't consumed, and the five before it, for the next block.
        inputCount -= used;
        std::memmove (input.getWritePointer (0), input.getReadPointer (0, used),
                      (size_t) (historyLength + inputCount) * sizeof (float));

        juce::FloatVectorOperations::multiply (output, gain, numOutput);
        resultPeak = juce::jmax (resultPeak, peakOf (output, numOutput));
        pipeline.submit (numOutput);
        done += numOutput;

        if (progress && ! progress ((double) done / (double) outputLength))
            return false;
    }

    return pipeline.finish();
}
} // namespace Vesk
