#include "bank/reading/SampleLoader.h"

#include "bank/conversion/MonoViewReader.h"
#include "bank/reading/AudioDataLayout.h"
#include "bank/reading/InputFormats.h"
#include "bank/reading/Mpg123AudioFormat.h"
#include "bank/reading/PcmWindowReader.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace Vesk
{
namespace
{
    bool isBelievable (unsigned int numChannels, double sampleRate)
    {
        return numChannels >= 1 && numChannels <= SampleLoader::maxChannels && sampleRate >= SampleLoader::minSampleRate
            && sampleRate <= SampleLoader::maxSampleRate;
    }

    /** A reader that passed the checks, with the layout it was checked against (WAV and AIFF) and the file
        as it stood just before it was opened. */
    struct CheckedReader
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::optional<AudioDataLayout> layout;
        FileIdentity identity;
    };

    // The framework's PCM readers believe whatever their header says; check it before they see it.
    std::optional<AudioDataLayout> readBelievableLayout (juce::InputStream& stream,
                                                         AudioDataLayout::Container container)
    {
        auto layout = AudioDataLayout::read (stream, container);

        if (! layout || ! layout->hasDecodableFormat()
            || ! isBelievable ((unsigned int) layout->numChannels, layout->sampleRate))
            return std::nullopt;

        stream.setPosition (0);
        return layout;
    }

    // The reader must be the PCM reader itself and have read the header that was checked.
    bool hasReadCheckedHeader (const juce::AudioFormatReader& reader, juce::AudioFormat& format,
                               const AudioDataLayout& layout)
    {
        return reader.getFormatName() == format.getFormatName()
            && reader.numChannels == (unsigned int) layout.numChannels
            && reader.bitsPerSample == (unsigned int) layout.bitsPerSample
            && reader.usesFloatingPointData == layout.floatingPoint && reader.sampleRate == layout.sampleRate;
    }

    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::AudioFormat& format,
                                                         std::unique_ptr<juce::FileInputStream> stream,
                                                         const DecodeIndex* index, const FileIdentity& identity)
    {
        // An MP3 that is known already opens from what its first open learned; should that fail, as usual.
        if (index != nullptr && index->stream != nullptr && index->source == identity
            && dynamic_cast<Mpg123AudioFormat*> (&format) != nullptr)
        {
            auto known = std::make_unique<Mpg123AudioFormatReader> (stream.release(), index->stream);

            if (known->isValid())
                return known;

            stream = file.createInputStream();
        }

        std::unique_ptr<juce::AudioFormatReader> reader;

        if (stream != nullptr)
            reader.reset (format.createReaderFor (stream.release(), true));

        return reader;
    }

    CheckedReader openChecked (const juce::File& file, juce::AudioFormatManager& manager, const DecodeIndex* index)
    {
        CheckedReader checked;

        // Only the slot's own formats, checked as listed, whatever else the caller's manager holds.
        const auto* const listed = InputFormats::find (file);

        if (file.getFullPathName().isEmpty() || listed == nullptr)
            return checked;

        // Taken before the file is opened, so that a change from here on can only make an index stale.
        checked.identity = FileIdentity::of (file);

        auto* const format = manager.findFormatForFileExtension (file.getFileExtension());
        auto stream = file.createInputStream();

        if (format == nullptr || stream == nullptr)
            return checked;

        std::optional<AudioDataLayout> layout;

        if (listed->headerCheck)
        {
            layout = readBelievableLayout (*stream, *listed->headerCheck);

            if (! layout)
                return checked;
        }

        auto reader = openReader (file, *format, std::move (stream), index, checked.identity);

        if (reader == nullptr || ! isBelievable (reader->numChannels, reader->sampleRate)
            || reader->lengthInSamples < 0)
            return checked;

        if (layout)
        {
            if (! hasReadCheckedHeader (*reader, *format, *layout))
                return checked;

            // Past the file's end the reader would make up silence.
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, layout->framesInFile());
        }

        checked.reader = std::move (reader);
        checked.layout = layout;
        return checked;
    }

    // A sample that is what a bank holds already, peaking at the target within half a step, is taken as it
    // is: scaling it again would move samples by a step here and there on every trip through the card.
    bool isScaledAlready (const juce::AudioFormatReader& reader, float peak)
    {
        constexpr auto halfStep = 0.5 / 32768.0;
        return SampleLoader::isInBankFormat (reader) && std::abs ((double) peak - SampleLoader::peakTarget) <= halfStep;
    }

    // The peaks are those of the reader's first two channels.
    void measureWithPeaks (LoadedSample& sample, juce::AudioFormatReader& reader, ChannelChoice choice,
                           const std::array<float, 2>& peaks)
    {
        auto& measured = sample.measured;
        measured.numChannels = (int) reader.numChannels;
        sample.channel = reader.numChannels >= 2 ? choice : ChannelChoice::left;
        measured.sourcePeak = juce::jmax (peaks[0], peaks[1]);

        switch (sample.channel)
        {
            case ChannelChoice::left:
                measured.exportedPeak = peaks[0];
                measured.normalisingGain = isScaledAlready (reader, measured.sourcePeak)
                                             ? 1.0f
                                             : SampleLoader::gainForPeak (measured.sourcePeak);
                return;

            case ChannelChoice::right: measured.exportedPeak = peaks[1]; break;

            case ChannelChoice::mix:
            {
                MonoViewReader view (reader, ChannelChoice::mix);
                measured.exportedPeak = SampleLoader::findPeak (view);
                break;
            }
        }

        measured.normalisingGain = SampleLoader::gainForPeak (measured.exportedPeak);
    }

    // Past this much sample data, the two halves of a file of integer samples are scanned side by side.
    constexpr juce::int64 bytesWorthTwoScans = 8 * 1024 * 1024;

    // The peaks of the first two channels, read a window at a time where the samples lie; nothing when a
    // window can't be had (the file changed or went away). Integer samples' levels are exact, so those of
    // two halves join into the levels of the whole; floats are scanned in one go.
    std::optional<std::array<float, 2>> scanChannelPeaks (const juce::File& file, const AudioDataLayout& layout,
                                                          const juce::AudioFormatReader& checked,
                                                          PcmWindowReader& first)
    {
        std::array<float, 2> peaks {};
        const auto channels = (int) juce::jmin (2u, checked.numChannels);
        const auto length = checked.lengthInSamples;

        if (length <= 0)
            return peaks;

        const auto split = ! layout.floatingPoint && length * layout.bytesPerFrame() >= bytesWorthTwoScans;
        const auto half = split ? length / 2 : length;
        const auto second = split ? PcmWindowReader::create (file, layout, checked) : nullptr;

        if (split && second == nullptr)
            return std::nullopt;

        juce::Range<float> levels[2], secondLevels[2];
        std::thread secondScan;

        if (split)
            secondScan = std::thread ([&] { second->readMaxLevels (half, length - half, secondLevels, channels); });

        first.readMaxLevels (0, half, levels, channels);

        if (secondScan.joinable())
            secondScan.join();

        if (first.hasFailed() || (split && second->hasFailed()))
            return std::nullopt;

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto range = split ? levels[channel].getUnionWith (secondLevels[channel]) : levels[channel];
            peaks[(size_t) channel] = juce::jmax (range.getEnd(), -range.getStart());
        }

        return peaks;
    }

    // The index of the first sample, or from the back the last, whose magnitude is above the level; -1 for none.
    int indexAbove (const float* samples, int count, float level, bool fromTheBack)
    {
        for (int n = 0; n < count; ++n)
        {
            const auto i = fromTheBack ? count - 1 - n : n;

            if (std::abs (samples[i]) > level)
                return i;
        }

        return -1;
    }

    // As long as a read window of the file: a block read from the back then fills one window, not two.
    int framesPerSoundBlock (const juce::AudioFormatReader& reader)
    {
        const auto frameBytes = juce::jmax (1, (int) reader.numChannels * (int) reader.bitsPerSample / 8);
        const auto windowBytes = PcmWindowReader::defaultWindowBytes (PcmWindowReader::defaultSource);
        return (int) juce::jlimit ((juce::int64) 4096, (juce::int64) 1 << 20, windowBytes / frameBytes);
    }

    juce::Range<juce::int64> partSearched (const juce::AudioFormatReader& reader,
                                           std::optional<juce::Range<juce::int64>> within)
    {
        const juce::Range<juce::int64> whole (0, juce::jmax ((juce::int64) 0, reader.lengthInSamples));
        return reader.numChannels == 0 ? juce::Range<juce::int64>()
             : within                  ? whole.getIntersectionWith (*within)
                                       : whole;
    }

    // How far two searches that run side by side from either end have found nothing but silence.
    struct QuietEnds
    {
        std::atomic<juce::int64> frontQuietUpTo;
        std::atomic<juce::int64> backQuietFrom;
    };

    // The first sample of the part whose magnitude is above the threshold, or from the back the last. With
    // another search coming from the other end, it stops where that one has found only silence.
    std::optional<juce::int64> searchFromOneEnd (juce::AudioFormatReader& reader, ChannelChoice choice,
                                                 float thresholdDecibels, juce::Range<juce::int64> part,
                                                 bool fromTheBack, QuietEnds* ends)
    {
        std::optional<MonoViewReader> view;

        if (reader.numChannels >= 2 && choice != ChannelChoice::left)
            view.emplace (reader, choice);

        auto& signal = view ? static_cast<juce::AudioFormatReader&> (*view) : reader;
        const auto level = (float) std::pow (10.0, (double) thresholdDecibels / 20.0);
        const auto blockSize = framesPerSoundBlock (reader);
        juce::HeapBlock<float> block ((size_t) blockSize);
        float* const channels[] = { block.get() };

        // A block is first scanned for its levels where its samples lie, as the load scans its peaks, and
        // converted only when it may hold sound. No signal made of the first two channels is louder than the
        // louder of them; the margin keeps the two ways of scaling an integer sample from disagreeing at the
        // threshold.
        const auto scannedChannels = view ? 2 : 1;
        const auto firstScanned = choice == ChannelChoice::right && view ? 1 : 0;
        const auto quietBound = level * 0.9999f;
        const auto isQuiet = [&] (juce::int64 start, int size)
        {
            juce::Range<float> levels[2];
            reader.readMaxLevels (start, size, levels, scannedChannels);

            for (int channel = firstScanned; channel < scannedChannels; ++channel)
                if (juce::jmax (levels[channel].getEnd(), -levels[channel].getStart()) > quietBound)
                    return false;

            return true;
        };

        for (auto remaining = part; ! remaining.isEmpty();)
        {
            if (ends != nullptr
                && (fromTheBack ? remaining.getEnd() <= ends->frontQuietUpTo
                                : remaining.getStart() >= ends->backQuietFrom))
                return std::nullopt;

            const auto size = (int) juce::jmin ((juce::int64) blockSize, remaining.getLength());
            const auto start = fromTheBack ? remaining.getEnd() - size : remaining.getStart();

            if (! isQuiet (start, size))
            {
                if (! signal.read (channels, 1, start, size))
                    return std::nullopt;

                if (const auto i = indexAbove (block.get(), size, level, fromTheBack); i >= 0)
                    return start + i;
            }

            remaining = fromTheBack ? remaining.withEnd (start) : remaining.withStart (start + size);

            if (ends != nullptr && fromTheBack)
                ends->backQuietFrom = start;
            else if (ends != nullptr)
                ends->frontQuietUpTo = start + size;
        }

        return std::nullopt;
    }

    // From the air before the first sound to the air after the last, within the part searched.
    juce::Range<juce::int64> withMargins (double sampleRate, juce::Range<juce::int64> searched, juce::int64 first,
                                          juce::int64 last)
    {
        const auto margin = (juce::int64) std::llround (SampleLoader::silenceMarginSeconds * sampleRate);
        return { juce::jmax (searched.getStart(), first - margin), juce::jmin (searched.getEnd(), last + 1 + margin) };
    }

    // Whether the file begins as one of the formats a slot takes does: a WAV's or an AIFF's container, an MP3's
    // tag, or an MPEG frame's sync word near the start (which text, with no 0xff byte, never holds).
    bool startsAsAudio (juce::InputStream& input)
    {
        constexpr size_t searched = 64 * 1024;
        juce::HeapBlock<juce::uint8> bytes (searched);
        const auto size = (size_t) juce::jmax (0, input.read (bytes.get(), (int) searched));
        const auto startsWith = [&] (size_t at, const char* text)
        {
            const auto length = std::strlen (text);
            return at + length <= size && std::memcmp (bytes.get() + at, text, length) == 0;
        };

        for (const auto* riff : { "RIFF", "RIFX", "RF64", "BW64" })
            if (startsWith (0, riff) && startsWith (8, "WAVE"))
                return true;

        if (startsWith (0, "FORM") && (startsWith (8, "AIFF") || startsWith (8, "AIFC")))
            return true;

        if (startsWith (0, "ID3"))
            return true;

        for (size_t i = 0; i + 1 < size; ++i)
            if (bytes[i] == 0xff && (bytes[i + 1] & 0xe0) == 0xe0)
                return true;

        return false;
    }

    // A WAV or AIFF is read a window at a time where its samples lie; anything else through its checked reader.
    std::unique_ptr<juce::AudioFormatReader> windowedIfPossible (const juce::File& file, CheckedReader&& checked)
    {
        if (checked.reader != nullptr && checked.layout)
            if (auto windowed = PcmWindowReader::create (file, *checked.layout, *checked.reader))
                return windowed;

        return std::move (checked.reader);
    }
}

void SampleLoader::registerFormats (juce::AudioFormatManager& manager)
{
    for (const auto& format : InputFormats::all())
        manager.registerFormat (format.makeFormat().release(), manager.getNumKnownFormats() == 0);
}

juce::String SampleLoader::whyNotLoadable (const juce::File& file)
{
    if (file.isDirectory())
        return "a folder, not a " + InputFormats::namesInWords() + " file";

    if (! hasAcceptedExtension (file))
        return "not a " + InputFormats::namesInWords() + " file";

    if (! file.existsAsFile())
        return "can't be found";

    if (file.getSize() == 0)
        return "can't be read (empty file)";

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return "can't be read (no permission)";

    // Text or a picture given an audio file's name is no audio file at all, rather than a damaged one.
    if (! startsAsAudio (input))
        return "not a " + InputFormats::namesInWords() + " file";

    return "can't be read (damaged header)";
}

bool SampleLoader::hasAcceptedExtension (const juce::File& file)
{
    return InputFormats::find (file) != nullptr;
}

std::unique_ptr<juce::AudioFormatReader> SampleLoader::createReader (const juce::File& file,
                                                                     juce::AudioFormatManager& manager,
                                                                     const std::shared_ptr<const DecodeIndex>& index)
{
    return openChecked (file, manager, index.get()).reader;
}

std::unique_ptr<juce::AudioFormatReader>
SampleLoader::createWindowedReader (const juce::File& file, juce::AudioFormatManager& manager,
                                    const std::shared_ptr<const DecodeIndex>& index)
{
    return windowedIfPossible (file, openChecked (file, manager, index.get()));
}

std::optional<LoadedSample> SampleLoader::load (const juce::File& file, juce::AudioFormatManager& manager,
                                                ChannelChoice choice, const std::shared_ptr<const DecodeIndex>& index)
{
    auto checked = openChecked (file, manager, index.get());

    if (checked.reader == nullptr)
        return std::nullopt;

    LoadedSample sample;
    sample.measured.metadata = checked.reader->metadataValues;
    sample.measured.sampleRate = checked.reader->sampleRate;
    sample.measured.lengthInSamples = checked.reader->lengthInSamples;
    sample.name = nameFromFile (file);

    if (auto* const mp3 = dynamic_cast<Mpg123AudioFormatReader*> (checked.reader.get()))
        sample.measured.decodeIndex = std::make_shared<const DecodeIndex> (
            DecodeIndex { checked.identity, mp3->getStreamIndex() });

    // The scan reads the file a window at a time; the slot keeps the streaming reader for its preview.
    // Should the file change under the scan, it is measured again the usual way.
    const auto scanner = checked.layout ? PcmWindowReader::create (file, *checked.layout, *checked.reader) : nullptr;
    const auto peaks = scanner != nullptr ? scanChannelPeaks (file, *checked.layout, *checked.reader, *scanner)
                                          : std::nullopt;

    if (peaks)
        measureWithPeaks (sample, *scanner, choice, *peaks);

    if (! peaks || scanner->hasFailed())
        measure (sample, *checked.reader, choice);

    sample.reader = std::move (checked.reader);
    return sample;
}

void SampleLoader::measure (LoadedSample& sample, juce::AudioFormatReader& reader, ChannelChoice choice)
{
    measureWithPeaks (sample, reader, choice, findChannelPeaks (reader));
}

std::optional<juce::Range<juce::int64>> SampleLoader::findSound (juce::AudioFormatReader& reader, ChannelChoice choice,
                                                                 float thresholdDecibels,
                                                                 std::optional<juce::Range<juce::int64>> within)
{
    const auto searched = partSearched (reader, within);
    const auto first = searchFromOneEnd (reader, choice, thresholdDecibels, searched, false, nullptr);

    if (! first)
        return std::nullopt;

    const auto last = searchFromOneEnd (reader, choice, thresholdDecibels, searched.withStart (*first + 1), true,
                                        nullptr);
    return withMargins (reader.sampleRate, searched, *first, last.value_or (*first));
}

std::optional<juce::Range<juce::int64>> SampleLoader::findSound (const juce::File& file,
                                                                 juce::AudioFormatManager& manager,
                                                                 ChannelChoice choice, float thresholdDecibels,
                                                                 std::optional<juce::Range<juce::int64>> within,
                                                                 const std::shared_ptr<const DecodeIndex>& index)
{
    const auto front = createWindowedReader (file, manager, index);

    if (front == nullptr)
        return std::nullopt;

    // As the load splits its peak scan: only a long file of samples in place is worth a second reader.
    const auto searched = partSearched (*front, within);
    const auto frameBytes = (juce::int64) front->numChannels * front->bitsPerSample / 8;

    if (dynamic_cast<PcmWindowReader*> (front.get()) == nullptr
        || searched.getLength() * frameBytes < bytesWorthTwoScans)
        return findSound (*front, choice, thresholdDecibels, within);

    // The back's reader is opened on its own thread. Should it fail, the front searches the whole part alone.
    QuietEnds ends { searched.getStart(), searched.getEnd() };
    std::optional<juce::int64> last;
    std::thread backSearch (
        [&]
        {
            if (const auto back = createWindowedReader (file, manager, index))
                last = searchFromOneEnd (*back, choice, thresholdDecibels, searched, true, &ends);
        });

    const auto first = searchFromOneEnd (*front, choice, thresholdDecibels, searched, false, &ends);
    backSearch.join();

    if (! first)
        return std::nullopt;

    if (! last)
        last = searchFromOneEnd (*front, choice, thresholdDecibels, searched.withStart (*first + 1), true, nullptr);

    return withMargins (front->sampleRate, searched, *first, last.value_or (*first));
}

juce::String SampleLoader::nameFromFile (const juce::File& file)
{
    const auto fileName = file.getFileName();
    const auto firstDot = fileName.indexOfChar ('.');
    const auto stem = firstDot < 0 ? juce::String() : fileName.substring (0, firstDot);
    return stem.substring (0, maxNameLength);
}

float SampleLoader::findPeak (juce::AudioFormatReader& reader)
{
    const auto peaks = findChannelPeaks (reader);
    return juce::jmax (peaks[0], peaks[1]);
}

std::array<float, 2> SampleLoader::findChannelPeaks (juce::AudioFormatReader& reader)
{
    std::array<float, 2> peaks {};
    const auto channels = (int) juce::jmin (2u, reader.numChannels);

    if (channels <= 0 || reader.lengthInSamples <= 0)
        return peaks;

    juce::Range<float> levels[2];
    reader.readMaxLevels (0, reader.lengthInSamples, levels, channels);

    for (int channel = 0; channel < channels; ++channel)
        peaks[(size_t) channel] = juce::jmax (levels[channel].getEnd(), -levels[channel].getStart());

    return peaks;
}

bool SampleLoader::isInBankFormat (const juce::AudioFormatReader& reader)
{
    return reader.numChannels == 1 && reader.sampleRate == 44100.0 && reader.bitsPerSample == 16
        && ! reader.usesFloatingPointData;
}

void SampleLoader::takeAsWritten (LoadedSample& sample)
{
    if (sample.reader != nullptr && isInBankFormat (*sample.reader))
        sample.measured.normalisingGain = 1.0f;
}

float SampleLoader::gainForPeak (float peak)
{
    // Digital silence has no peak to scale; leave it as it is.
    if (! (peak > 0.0f))
        return 1.0f;

    return (float) (peakTarget / (double) peak);
}
} // namespace Vesk
