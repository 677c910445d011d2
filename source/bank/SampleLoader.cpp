#include "bank/SampleLoader.h"

#include "bank/Mpg123AudioFormat.h"

namespace Vesk
{
void SampleLoader::registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new Mpg123AudioFormat(), false);
}

bool SampleLoader::hasAcceptedExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;mp3");
}

std::unique_ptr<juce::AudioFormatReader> SampleLoader::createReader (const juce::File& file,
                                                                     juce::AudioFormatManager& manager)
{
    if (file.getFullPathName().isEmpty())
        return {};

    return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
}

std::optional<LoadedSample> SampleLoader::load (const juce::File& file, juce::AudioFormatManager& manager)
{
    auto reader = createReader (file, manager);

    if (reader == nullptr)
        return std::nullopt;

    LoadedSample sample;
    sample.metadata = reader->metadataValues;
    sample.sampleRate = reader->sampleRate;
    sample.lengthInSamples = reader->lengthInSamples;
    sample.gain = gainForPeak (findPeak (*reader));
    sample.name = nameFromFile (file);
    sample.reader = std::move (reader);
    return sample;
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
    const auto channels = (int) juce::jmin (2u, reader.numChannels);

    if (channels <= 0 || reader.lengthInSamples <= 0)
        return 0.0f;

    juce::Range<float> levels[2];
    reader.readMaxLevels (0, reader.lengthInSamples, levels, channels);

    auto peak = 0.0f;

    for (int channel = 0; channel < channels; ++channel)
        peak = juce::jmax (peak, levels[channel].getEnd(), -levels[channel].getStart());

    return peak;
}

float SampleLoader::gainForPeak (float peak)
{
    // Digital silence has no peak to scale; leave it as it is.
    if (! (peak > 0.0f))
        return 1.0f;

    return (float) (peakTarget / (double) peak);
}
} // namespace Vesk
