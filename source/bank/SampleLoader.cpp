/*
 * Opens sample files for a slot and measures them. createReader takes only wav, aif, aiff and mp3
 * by extension; for WAV and AIFF it parses the header itself with AudioDataLayout before the
 * framework's reader sees the stream. It then cross-checks the reader against that header and caps
 * the length at the frames the file really holds. load builds a LoadedSample from that reader, and
 * measure reads each channel's peak and picks the gain that brings the chosen channel, or the mix,
 * to peakTarget.
 */
#include "bank/SampleLoader.h"

#include "bank/AudioDataLayout.h"
#include "bank/Mpg123AudioFormat.h"
#include "bank/MonoViewReader.h"

namespace Vesk
{
namespace
{
    // Only WAV and AIFF get a header check of their own; any other format yields nullopt and is
    // judged by its reader alone.
    std::optional<AudioDataLayout::Container> containerOf (juce::AudioFormat& format)
    {
        if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
            return AudioDataLayout::Container::wav;

        if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr)
            return AudioDataLayout::Container::aiff;

        return std::nullopt;
    }

    // Applied twice, to the parsed header and again to the reader, so a format with no header
    // check still gets its channel count and rate bounded.
    bool isBelievable (unsigned int numChannels, double sampleRate)
    {
        return numChannels >= 1 && numChannels <= SampleLoader::maxChannels
            && sampleRate >= SampleLoader::minSampleRate && sampleRate <= SampleLoader::maxSampleRate;
    }
}

juce::String SampleLoader::browsePatterns()
{
    // The file dialogs match patterns with the letter case as given: spell out every case of each extension.
    juce::StringArray patterns;

    // Every subset of an extension's letters is upper-cased once: three letters give 8 patterns
    // and "aiff" gives 16, so 40 patterns in all.
    for (const juce::String extension : { "wav", "aif", "aiff", "mp3" })
    {
        for (int mask = 0; mask < (1 << extension.length()); ++mask)
        {
            juce::String pattern ("*.");

            for (int i = 0; i < extension.length(); ++i)
            {
                const juce::String letter = extension.substring (i, i + 1);
                // Bit i of mask upper-cases letter i; on "wav", mask 5 gives "*.WaV".
                pattern << ((mask >> i) & 1 ? letter.toUpperCase() : letter);
            }

            patterns.addIfNotAlreadyThere (pattern);
        }
    }

    return patterns.joinIntoString (";");
}

void SampleLoader::registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    // Registered after the basic formats and not made the default format.
    manager.registerFormat (new Mpg123AudioFormat(), false);
}

bool SampleLoader::hasAcceptedExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;mp3");
}

std::unique_ptr<juce::AudioFormatReader> SampleLoader::createReader (const juce::File& file,
                                                                     juce::AudioFormatManager& manager)
{
    // Only the slot's own formats: the manager also holds readers (FLAC, Ogg) that nothing here checks.
    if (file.getFullPathName().isEmpty() || ! hasAcceptedExtension (file))
        return {};

    // The format is picked by extension alone, not by the file's contents.
    auto* const format = manager.findFormatForFileExtension (file.getFileExtension());
    auto stream = file.createInputStream();

    if (format == nullptr || stream == nullptr)
        return {};

    // The framework's PCM readers believe whatever their header says; check it before they see it.
    std::optional<AudioDataLayout> layout;

    if (auto container = containerOf (*format))
    {
        layout = AudioDataLayout::read (*stream, *container);

        if (! layout || ! layout->hasDecodableFormat()
            || ! isBelievable ((unsigned int) layout->numChannels, layout->sampleRate))
            return {};

        // AudioDataLayout::read has moved the stream; the reader must parse the header from the
        // start.
        stream->setPosition (0);
    }

    // The stream's ownership passes to the format, which also deletes it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

    if (reader == nullptr || ! isBelievable (reader->numChannels, reader->sampleRate) || reader->lengthInSamples < 0)
        return {};

    // A reader whose fields differ from the checked header is refused. The length is then capped:
    // a header that claims 1,000,000 frames in a file holding 600,000 leaves 600,000.
    if (layout)
    {
        // The reader must be the PCM reader itself and have read the header that was checked.
        if (reader->getFormatName() != format->getFormatName()
            || reader->numChannels != (unsigned int) layout->numChannels
            || reader->bitsPerSample != (unsigned int) layout->bitsPerSample
            || reader->usesFloatingPointData != layout->floatingPoint
            || reader->sampleRate != layout->sampleRate)
            return {};

        // Past the file's end the reader would make up silence.
        reader->lengthInSamples = juce::jmin (reader->lengthInSamples, layout->framesInFile());
    }

    return reader;
}

std::optional<LoadedSample> SampleLoader::load (const juce::File& file, juce::AudioFormatManager& manager,
                                                ChannelChoice choice)
{
    auto reader = createReader (file, manager);

    if (reader == nullptr)
        return std::nullopt;

    LoadedSample sample;
    sample.metadata = reader->metadataValues;
    sample.sampleRate = reader->sampleRate;
    sample.lengthInSamples = reader->lengthInSamples;
    sample.name = nameFromFile (file);
    // Runs before the reader is moved into the sample, while it is still reachable here.
    measure (sample, *reader, choice);
    sample.reader = std::move (reader);
    return sample;
}

void SampleLoader::measure (LoadedSample& sample, juce::AudioFormatReader& reader, ChannelChoice choice)
{
    // For left, the gain comes from the louder of both channels (sourcePeak); right and mix use
    // the exported channel's own peak.
    const auto peaks = findChannelPeaks (reader);
    sample.numChannels = (int) reader.numChannels;
    // A mono file always counts as left, whatever was chosen.
    sample.channel = reader.numChannels >= 2 ? choice : ChannelChoice::left;
    sample.sourcePeak = juce::jmax (peaks[0], peaks[1]);

    switch (sample.channel)
    {
        case ChannelChoice::left:
            sample.exportedPeak = peaks[0];
            sample.gain = gainForPeak (sample.sourcePeak);
            return;

        case ChannelChoice::right:
            sample.exportedPeak = peaks[1];
            break;

        case ChannelChoice::mix:
        {
            // The mix needs a second full read through a mono view, since its peak is not either
            // channel's.
            MonoViewReader view (reader, ChannelChoice::mix);
            sample.exportedPeak = findPeak (view);
            break;
        }
    }

    sample.gain = gainForPeak (sample.exportedPeak);
}

juce::String SampleLoader::nameFromFile (const juce::File& file)
{
    const auto fileName = file.getFileName();
    const auto firstDot = fileName.indexOfChar ('.');
    // The name ends at the first dot: "kick.01.wav" gives "kick"; a name with no dot gives an
    // empty name.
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
    // Channels past the second are ignored; a mono reader leaves peaks[1] at zero.
    const auto channels = (int) juce::jmin (2u, reader.numChannels);

    if (channels <= 0 || reader.lengthInSamples <= 0)
        return peaks;

    juce::Range<float> levels[2];
    reader.readMaxLevels (0, reader.lengthInSamples, levels, channels);

    for (int channel = 0; channel < channels; ++channel)
        peaks[(size_t) channel] = juce::jmax (levels[channel].getEnd(), -levels[channel].getStart());

    return peaks;
}

float SampleLoader::gainForPeak (float peak)
{
    // Digital silence has no peak to scale; leave it as it is.
    if (! (peak > 0.0f))
        return 1.0f;

    // A peak of 0.5 gets twice peakTarget.
    return (float) (peakTarget / (double) peak);
}
} // namespace Vesk
