/*
 * Makes a slot's sample in memory as it would be heard: either the source's kept part at its gain,
 * or the converted 16-bit output rounded as the WAV file's reader would give it back. make gets
 * the written part of the slot, then either reads the source through readSource or runs
 * SampleWriter into a MemoryDestination, whose RoundingWriter hands rounded float blocks to a
 * sink. With Pace::whole the samples are gathered and go to the sink in one call after success;
 * otherwise each block goes on as it is made, and a sink returning false ends the work with
 * "stopped". onShape hears the length and rate before any sample.
 */
#include "bank/writing/WrittenSample.h"

#include "bank/conversion/MonoViewReader.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <vector>

namespace Vesk
{
namespace
{
    // Hands on what a 16-bit WAV writer would put in the file, as the file's reader gives it back.
    class RoundingWriter : public juce::AudioFormatWriter
    {
    public:
        explicit RoundingWriter (const WrittenSample::Sink& destination)
            : juce::AudioFormatWriter (nullptr, {}, SampleConverter::outputRate, 1, 16),
              sink (destination)
        {
        }

        // Only the first channel is read; the float block is reused from call to call, and the
        // sink's false ends the fill.
        bool write (const int** samples, int numSamples) override
        {
            block.resize ((size_t) numSamples);

            for (int i = 0; i < numSamples; ++i)
                block[(size_t) i] = WrittenSample::roundedTo16Bits (samples[0][i]);

            return sink (block.data(), numSamples);
        }

        bool flush() override { return true; }

    private:
        // Held by reference: the Sink must outlive the writer, as the local hold and handOn in
        // pass do.
        const WrittenSample::Sink& sink;
        std::vector<float> block;
    };

    // Memory that holds a pass whole (a second pass replaces the first), or hands each block on as it comes.
    class MemoryDestination : public SampleWriter::Destination
    {
    public:
        MemoryDestination (WrittenSample::Pace samplesPace, const WrittenSample::Sink& destination)
            : pace (samplesPace),
              sink (destination)
        {
        }

        juce::String pass (juce::AudioFormatReader&, const juce::File& sourceFile, const SampleMeasurements&,
                           const SampleWriter::Fill& fill) override
        {
            // A second pass from SampleWriter::write replaces the first instead of adding to it,
            // and a stop from an earlier pass mustn't mark this one.
            held.clear();
            stopped = false;
            const WrittenSample::Sink hold = [this] (const float* samples, int numSamples)
            {
                held.insert (held.end(), samples, samples + numSamples);
                return true;
            };
            const WrittenSample::Sink handOn = [this] (const float* samples, int numSamples)
            {
                // Remembers that the caller's sink refused, so that a failed fill is told as
                // "stopped" and not as a source that can't be read.
                stopped = ! sink (samples, numSamples);
                return ! stopped;
            };

            // Whole pace holds the pass; any other pace hands each block to the caller's sink at
            // once.
            RoundingWriter writer (pace == WrittenSample::Pace::whole ? hold : handOn);

            // No disk is written here, so there is no writeback hint.
            if (! fill (writer, nullptr))
                return stopped ? juce::String ("stopped") : SampleWriter::whyNotRead (sourceFile);

            return {};
        }

        const std::vector<float>& getHeld() const noexcept { return held; }

    private:
        const WrittenSample::Pace pace;
        // The caller's sink, by reference: it must outlive this destination.
        const WrittenSample::Sink& sink;
        std::vector<float> held;
        bool stopped = false;
    };

    // The kept part of the chosen channel at the gain, in blocks.
    juce::String readSource (juce::AudioFormatReader& reader, float gain, const WrittenSample::Sink& sink)
    {
        constexpr int blockSize = 8192;
        juce::AudioBuffer<float> block (1, blockSize);

        for (juce::int64 done = 0; done < reader.lengthInSamples;)
        {
            const auto size = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - done);

            // The left channel only, into channel 0: the reader is a mono view of the chosen
            // channel.
            if (! reader.read (&block, 0, size, done, true, false))
                return "can't be read";

            block.applyGain (0, 0, size, gain);

            if (! sink (block.getReadPointer (0), size))
                return "stopped";

            done += size;
        }

        return {};
    }
} // namespace

WrittenSample::Shape WrittenSample::shapeOf (const BankSlot& slot, Kind kind)
{
    const auto kept = slot.keptRange().getLength();

    if (kind == Kind::source)
        return { kept, slot.measured.sampleRate };

    return { SampleConverter::outputLengthFor (kept, SampleConverter::ratioFor (slot.measured.sampleRate)),
             SampleConverter::outputRate };
}

juce::String WrittenSample::makeSource (const BankSlot& slot, juce::AudioFormatManager& formatManager,
                                        const std::function<void (Shape)>& onShape, const Sink& sink)
{
    // Heard as the export reads it, before the conversion: the same part, the same channel, the same gain.
    auto reader = SampleLoader::createWindowedReader (slot.getFile(), formatManager, slot.measured.decodeIndex);

    if (reader == nullptr)
        return SampleWriter::whyNotRead (slot.getFile());

    const auto kept = slot.keptRange();
    auto keptPart = MonoViewReader::wrap (
        std::make_unique<juce::AudioSubsectionReader> (reader.release(), kept.getStart(), kept.getLength(), true),
        slot.channel);

    onShape ({ keptPart->lengthInSamples, slot.measured.sampleRate });
    const auto problem = readSource (*keptPart, slot.measured.normalisingGain, sink);

    // "stopped" goes back bare; any other problem gets the file's name, as in "kick.wav can't be
    // read".
    if (problem.isNotEmpty() && problem != "stopped")
        return slot.getFile().getFileName() + " " + problem;

    return problem;
}

juce::String WrittenSample::make (const BankContents& contents, int index, Kind kind, Resampler resampler, bool dither,
                                  Pace pace, const std::function<void (Shape)>& onShape, const Sink& sink)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    const auto& slot = contents.slots[(size_t) index];
    auto part = BankExporter::writtenPartOf (slot, index + 1, formatManager,
                                             { resampler, dither, BankExporter::bankGainOf (contents) });

    // No reader means the part couldn't be made; its problem is returned as it stands.
    if (part.reader == nullptr)
        return part.problem;

    std::vector<float> held;
    const Sink hold = [&held] (const float* samples, int numSamples)
    {
        held.insert (held.end(), samples, samples + numSamples);
        return true;
    };
    // Whole pace gathers into held, so that the sink gets nothing unless the whole sample is made.
    const auto& destination = pace == Pace::whole ? hold : sink;
    juce::String problem;

    if (kind == Kind::source)
    {
        problem = makeSource (part.slot, formatManager, onShape, destination);
    }
    else
    {
        // Told before the conversion starts, from the part's length and source rate.
        onShape ({ SampleConverter::outputLengthFor (part.reader->lengthInSamples,
                                                     SampleConverter::ratioFor (part.slot.measured.sampleRate)),
                   SampleConverter::outputRate });

        MemoryDestination memory (pace, sink);
        const auto& measured = part.slot.measured;
        // A held destination can take write's second pass, as each pass replaces what memory
        // holds; a sink that plays at once can't take samples back, so it gets one pass, with the
        // gain from the source's measured peak.
        problem = pace == Pace::whole
                    ? SampleWriter::write (memory, *part.reader, slot.getFile(), measured, part.options, {})
                    : SampleWriter::writeInOnePass (memory, *part.reader, slot.getFile(), measured, part.options, {});

        // Only the last pass is kept, and only for whole pace.
        if (pace == Pace::whole)
            held = memory.getHeld();
    }

    // The held sample goes to the sink in one call, only when nothing failed; a refusal there is
    // told as "stopped".
    if (problem.isEmpty() && pace == Pace::whole && ! sink (held.data(), (int) held.size()))
        return "stopped";

    return problem;
}
} // namespace Vesk
