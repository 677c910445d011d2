#include "bank/jobs/SlotLoad.h"

#include "bank/conversion/MonoViewReader.h"
#include "bank/reading/SampleLoader.h"

namespace Vesk
{
SlotLoad SlotLoad::run (const juce::File& file, ChannelChoice choice, const std::shared_ptr<const DecodeIndex>& index)
{
    // A manager of its own: loads run side by side on several threads.
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    SlotLoad result;
    result.identity = FileIdentity::of (file);
    result.sample = SampleLoader::load (file, formatManager, choice, index);

    // A checked reader of its own: left to itself, the thumbnail would try every format on the file's bytes
    // and believe the header of whichever took it. An MP3's opens from what the load's decode learned.
    if (result.sample)
        result.thumbnailReader = MonoViewReader::wrap (SampleLoader::createReader (file, formatManager,
                                                                                   result.sample->decodeIndex),
                                                       result.sample->channel);

    if (! result.succeeded())
        result.problem = file.getFileName() + ": " + SampleLoader::whyNotLoadable (file);

    return result;
}

SlotLoad SlotLoad::open (const BankSlot& slot)
{
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    SlotLoad result;
    result.identity = FileIdentity::of (slot.getFile());

    if (! slot.isLoaded() || result.identity != slot.source)
        return result;

    LoadedSample sample;
    sample.reader = SampleLoader::createReader (slot.getFile(), formatManager, slot.decodeIndex);
    sample.metadata = slot.metadata;
    sample.sampleRate = slot.sampleRate;
    sample.lengthInSamples = slot.lengthInSamples;
    sample.gain = slot.gain;
    sample.name = slot.sampleName;
    sample.numChannels = slot.numChannels;
    sample.channel = slot.channel;
    sample.exportedPeak = slot.exportedPeak;
    sample.sourcePeak = slot.sourcePeak;
    sample.decodeIndex = slot.decodeIndex;

    if (sample.reader == nullptr)
        return result;

    result.thumbnailReader = MonoViewReader::wrap (SampleLoader::createReader (slot.getFile(), formatManager, slot.decodeIndex),
                                                   slot.channel);
    result.sample = std::move (sample);
    return result;
}
} // namespace Vesk
