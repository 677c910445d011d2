#include "bank/writing/SampleWriter.h"

#include "bank/conversion/HighQualityConverter.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/OutputMetadata.h"
#include "bank/writing/WritebackHint.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    // About 1 MB of 16-bit output between requests to start writing it out.
    constexpr int blocksPerWriteback = 32;

    // A mono 16-bit source at 44100 Hz that keeps its level is copied sample for sample: the float path would
    // move every positive sample from half scale up by a step on each trip through the card.
    bool isCopiedAsItIs (const juce::AudioFormatReader& reader, const SampleMeasurements& measured)
    {
        return measured.normalisingGain == 1.0f && measured.numChannels == 1 && SampleLoader::isInBankFormat (reader);
    }

    bool copySamples (juce::AudioFormatWriter& writer, juce::AudioFormatReader& reader,
                      const std::function<bool (double)>& progress)
    {
        constexpr int blockSize = 32768;
        juce::HeapBlock<int> block (blockSize);
        int* const channels[] = { block.get(), nullptr };

        for (juce::int64 done = 0; done < reader.lengthInSamples;)
        {
            const auto size = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - done);

            if (! reader.read (channels, 1, done, size, false)
                || ! writer.write (const_cast<const int**> (channels), size))
                return false;

            done += size;

            if (! progress ((double) done / (double) reader.lengthInSamples))
                return false;
        }

        return true;
    }

    // Adds triangular dither of one 16-bit step to what it passes on, before the writer drops the low bits.
    class DitheringWriter : public juce::AudioFormatWriter
    {
    public:
        DitheringWriter (juce::AudioFormatWriter& destination, juce::int64 seed)
            : juce::AudioFormatWriter (nullptr, {}, destination.getSampleRate(), 1, 32),
              inner (destination),
              random (seed)
        {
        }

        bool write (const int** samples, int numSamples) override
        {
            block.resize ((size_t) numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                constexpr double step = 65536.0; // one 16-bit step, in the 32-bit samples passed on
                const auto noise = (random.nextDouble() - random.nextDouble()) * step;
                block[(size_t) i] = (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                                        (double) std::numeric_limits<int>::max(),
                                                        (double) samples[0][i] + noise);
            }

            const int* const channels[] = { block.data(), nullptr };
            return inner.write (const_cast<const int**> (channels), numSamples);
        }

        bool flush() override { return inner.flush(); }

    private:
        juce::AudioFormatWriter& inner;
        juce::Random random;
        std::vector<int> block;
    };

    // The slot's progress, told after each block written: the disk is kept busy with what is written while
    // the rest is made.
    std::function<bool (double)> writingOut (const WritebackHint* writeback,
                                             const std::function<bool (double)>& slotProgress)
    {
        return [writeback, slotProgress, blocksSinceWriteback = 0] (double fraction) mutable
        {
            if (++blocksSinceWriteback == blocksPerWriteback && writeback != nullptr)
            {
                blocksSinceWriteback = 0;
                writeback->startWriteback();
            }

            return ! slotProgress || slotProgress (fraction);
        };
    }

    // Converts the whole sample into the writer and flushes it; resultPeak is the loudest sample it wrote,
    // before any clipping.
    bool convertInto (juce::AudioFormatWriter& writer, juce::AudioFormatReader& reader,
                      const SampleMeasurements& measured, Resampler resampler, const WritebackHint* writeback,
                      const std::function<bool (double)>& slotProgress, float& resultPeak)
    {
        const auto progress = writingOut (writeback, slotProgress);

        // Copied as it is: at its own level, which a measured source has never had at full scale.
        if (isCopiedAsItIs (reader, measured))
        {
            resultPeak = 0.0f;
            return copySamples (writer, reader, progress) && writer.flush();
        }

        if (resampler == Resampler::highQuality)
        {
            HighQualityConverter converter (reader, measured.sampleRate, measured.normalisingGain);
            const auto converted = converter.writeTo (writer, progress) && writer.flush();
            resultPeak = converter.getResultPeak();
            return converted;
        }

        SampleConverter converter (reader, measured.sampleRate, measured.normalisingGain);
        const auto converted = converter.writeTo (writer, progress) && writer.flush();
        resultPeak = converter.getResultPeak();
        return converted;
    }

    // The band-limited result of a sample up to this long (about 95 s) is held in memory between its
    // measure and its write, so that it is converted once; a longer one is converted twice, in flat memory.
    constexpr juce::int64 maxHeldSamples = 1 << 22;

    // Writes the held result, scaled by the gain, into the writer and flushes it.
    bool writeHeld (juce::AudioFormatWriter& writer, std::vector<float>& held, float gain,
                    const WritebackHint* writeback, const std::function<bool (double)>& slotProgress)
    {
        const auto progress = writingOut (writeback, slotProgress);
        const auto total = (int) held.size();

        for (int done = 0; done < total;)
        {
            const auto size = juce::jmin (HighQualityConverter::blockSize, total - done);
            auto* const block = held.data() + done;
            juce::FloatVectorOperations::multiply (block, gain, size);
            const float* const channels[] = { block };

            if (! writer.writeFromFloatArrays (channels, 1, size))
                return false;

            done += size;

            if (! progress ((double) done / (double) total))
                return false;
        }

        return writer.flush();
    }

    // Takes the samples and forgets them: a pass that only measures what a conversion gives.
    class DiscardingWriter : public juce::AudioFormatWriter
    {
    public:
        DiscardingWriter()
            : juce::AudioFormatWriter (nullptr, {}, SampleConverter::outputRate, 1, 16)
        {
        }

        bool write (const int**, int) override { return true; }
        bool flush() override { return true; }
    };

    // The writer's 16-bit conversion would give full scale, where every louder sample is clipped; dither may
    // add a step.
    bool reachesFullScale (float peak, const SampleWriter::Options& options)
    {
        return (double) peak * 32768.0 + (options.ditherSeed ? 1.0 : 0.0) >= 32767.0;
    }

    // Within half a 16-bit step of where the sample is meant to peak.
    bool peaksWhereMeant (float peak, const SampleWriter::Options& options)
    {
        return std::abs ((double) peak - options.intendedPeak) <= 0.5 / 32768.0;
    }

    // The progress of one of two passes, as a part of the whole.
    std::function<bool (double)> partOf (const std::function<bool (double)>& progress, double start, double length)
    {
        return [progress, start, length] (double fraction)
        { return ! progress || progress (start + fraction * length); };
    }

    // The file system's own word, at whichever write, flush or close it came.
    bool says (const juce::Result& status, int error)
    {
        return status.failed() && status.getErrorMessage() == std::strerror (error);
    }

    // A stream drops the reason of a short write or a failed open: one byte more, written by hand, asks the
    // file system again. The file is a failed one, removed next.
    int whyFileCantGrow (const juce::File& file)
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (file);
        return 0;
#else
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                                        0644);

        if (descriptor < 0)
            return errno;

        const auto error = ::write (descriptor, "", 1) < 0 ? errno : 0;
        ::close (descriptor);
        return error;
#endif
    }

    // A write that failed for want of space leaves the volume all but full.
    juce::String whyNotWritten (const juce::File& file, juce::int64 bytesNeeded, const juce::Result& status)
    {
        const auto stillNeeded = juce::jmax ((juce::int64) 65536, bytesNeeded - file.getSize());
        const auto probed = status.failed() ? 0 : whyFileCantGrow (file);
        const auto fileSystemSays = [&] (int error) { return says (status, error) || probed == error; };

        if (fileSystemSays (ENOSPC) || file.getParentDirectory().getBytesFreeOnVolume() < stillNeeded)
            return "no room left on the disk";

        if (fileSystemSays (EROFS))
            return "the disk is read-only";

        // A file system's limit (4 GB on a FAT32 card), or one set for the program.
        if (fileSystemSays (EFBIG))
            return "its sample is larger than one file may be here";

        return "its sample couldn't be written"
             + (status.failed() ? " (" + status.getErrorMessage().trim() + ")" : juce::String());
    }
} // namespace

// A file of the bank: made whole, flushed, and its size on disk checked; a second pass writes it anew.
class SampleWriter::FileDestination : public SampleWriter::Destination
{
public:
    explicit FileDestination (const juce::File& target)
        : file (target)
    {
    }

    juce::String pass (juce::AudioFormatReader& reader, const juce::File& sourceFile,
                       const SampleMeasurements& measured, const Fill& fill) override
    {
        if (passes++ > 0)
            file.deleteFile();

        const auto outputLength = SampleConverter::outputLengthFor (reader.lengthInSamples,
                                                                    SampleConverter::ratioFor (measured.sampleRate));
        const auto bytesNeeded = 2 * outputLength + 1024;
        auto stream = file.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return whyNotWritten (file, bytesNeeded, stream != nullptr ? stream->getStatus() : juce::Result::ok());

        auto* const fileStream = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            fileStream, SampleConverter::outputRate, 1, 16,
            OutputMetadata::forOutput (measured.metadata, measured.sampleRate, outputLength), 0));

        if (writer == nullptr)
            return whyNotWritten (file, bytesNeeded, juce::Result::ok());

        stream.release(); // the writer owns it now

        const WritebackHint writeback (file);
        const auto converted = fill (*writer, &writeback);
        const auto completeSize = fileStream->getPosition();

        if (converted)
            fileStream->flush();

        const auto status = fileStream->getStatus();
        writer.reset();

        // A file stream's flush drops a short write of its buffer without a word; the size on disk tells.
        if (converted && status.wasOk() && file.getSize() == completeSize)
            return {};

        // The conversion stops alike when a read or a write fails; a source that is gone says which.
        return sourceFile.existsAsFile() ? whyNotWritten (file, bytesNeeded, status) : whyNotRead (sourceFile);
    }

private:
    const juce::File file;
    int passes = 0;
};

juce::String SampleWriter::writeOnce (Destination& destination, juce::AudioFormatReader& reader,
                                      const juce::File& sourceFile, const SampleMeasurements& measured,
                                      const Options& options, const std::function<bool (double)>& slotProgress,
                                      float& resultPeak)
{
    return writeOnce (
        destination, reader, sourceFile, measured, options,
        [&] (juce::AudioFormatWriter& writer, const WritebackHint* writeback)
        { return convertInto (writer, reader, measured, options.resampler, writeback, slotProgress, resultPeak); });
}

juce::String SampleWriter::writeOnce (Destination& destination, juce::AudioFormatReader& reader,
                                      const juce::File& sourceFile, const SampleMeasurements& measured,
                                      const Options& options, const Fill& fill)
{
    return destination.pass (reader, sourceFile, measured,
                             [&] (juce::AudioFormatWriter& writer, const WritebackHint* writeback)
                             {
                                 // A copy as it is is never requantised, so it takes no dither.
                                 if (! options.ditherSeed || isCopiedAsItIs (reader, measured))
                                     return fill (writer, writeback);

                                 DitheringWriter dithering (writer, *options.ditherSeed);
                                 return fill (dithering, writeback);
                             });
}

juce::String SampleWriter::writeHeldResult (Destination& destination, juce::AudioFormatReader& reader,
                                            const juce::File& sourceFile, const SampleMeasurements& measured,
                                            const Options& options, const std::function<bool (double)>& progress)
{
    HighQualityConverter converter (reader, measured.sampleRate, measured.normalisingGain);
    std::vector<float> held;
    held.reserve ((size_t) converter.getOutputLength());

    if (! converter.convertInto (
            [&held] (const float* samples, int numSamples)
            {
                held.insert (held.end(), samples, samples + numSamples);
                return true;
            },
            partOf (progress, 0.0, 0.6)))
        return whyNotRead (sourceFile);

    const auto resultPeak = converter.getResultPeak();
    const auto gain = resultPeak > 0.0f && ! peaksWhereMeant (resultPeak, options)
                        ? (float) (options.intendedPeak / resultPeak)
                        : 1.0f;

    return writeOnce (destination, reader, sourceFile, measured, options,
                      [&] (juce::AudioFormatWriter& writer, const WritebackHint* writeback)
                      { return writeHeld (writer, held, gain, writeback, partOf (progress, 0.6, 0.4)); });
}

juce::String SampleWriter::write (const juce::File& file, juce::AudioFormatReader& reader, const juce::File& sourceFile,
                                  const SampleMeasurements& measured, const Options& options,
                                  const std::function<bool (double)>& progress)
{
    FileDestination destination (file);
    return write (destination, reader, sourceFile, measured, options, progress);
}

juce::String SampleWriter::write (Destination& destination, juce::AudioFormatReader& reader,
                                  const juce::File& sourceFile, const SampleMeasurements& measured,
                                  const Options& options, const std::function<bool (double)>& progress)
{
    auto scaled = measured;
    auto resultPeak = 0.0f;

    // The band-limited filter's result peaks where the source doesn't: it is measured first, and scaled to
    // peak where it is meant to.
    if (options.resampler == Resampler::highQuality && ! isCopiedAsItIs (reader, measured))
    {
        if (SampleConverter::outputLengthFor (reader.lengthInSamples, SampleConverter::ratioFor (measured.sampleRate))
            <= maxHeldSamples)
            return writeHeldResult (destination, reader, sourceFile, measured, options, progress);

        DiscardingWriter measuring;

        if (! convertInto (measuring, reader, measured, options.resampler, nullptr, partOf (progress, 0.0, 0.5),
                           resultPeak))
            return whyNotRead (sourceFile);

        if (resultPeak > 0.0f && ! peaksWhereMeant (resultPeak, options))
            scaled.normalisingGain *= (float) (options.intendedPeak / resultPeak);

        return writeOnce (destination, reader, sourceFile, scaled, options, partOf (progress, 0.5, 0.5), resultPeak);
    }

    auto problem = writeOnce (destination, reader, sourceFile, measured, options, progress, resultPeak);

    // A conversion makes peaks between the source's samples: a result that would clip is written again,
    // scaled to peak where it is meant to. Anything else keeps its bytes.
    if (problem.isEmpty() && reachesFullScale (resultPeak, options))
    {
        scaled.normalisingGain *= (float) (options.intendedPeak / resultPeak);
        problem = writeOnce (destination, reader, sourceFile, scaled, options, partOf (progress, 1.0, 0.0), resultPeak);
    }

    return problem;
}

juce::String SampleWriter::writeInOnePass (Destination& destination, juce::AudioFormatReader& reader,
                                           const juce::File& sourceFile, const SampleMeasurements& measured,
                                           const Options& options, const std::function<bool (double)>& progress)
{
    auto scaled = measured;

    // The source's peak at the gain stands for the result's, which write measures.
    if (const auto predictedPeak = measured.exportedPeak * measured.normalisingGain;
        predictedPeak > 0.0f && ! isCopiedAsItIs (reader, measured)
        && (options.resampler == Resampler::highQuality ? ! peaksWhereMeant (predictedPeak, options)
                                                        : reachesFullScale (predictedPeak, options)))
        scaled.normalisingGain *= (float) (options.intendedPeak / predictedPeak);

    auto resultPeak = 0.0f;
    return writeOnce (destination, reader, sourceFile, scaled, options, progress, resultPeak);
}

bool SampleWriter::writeText (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");

    {
        juce::FileOutputStream out (file);

        if (out.failedToOpen() || ! out.setPosition (0) || ! out.truncate().wasOk()
            || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return file.getSize() == (juce::int64) bytes.getDataSize();
}

juce::String SampleWriter::whyNotRead (const juce::File& source)
{
    return source.getFileName() + (source.existsAsFile() ? " can't be read" : " is gone");
}
} // namespace Vesk
