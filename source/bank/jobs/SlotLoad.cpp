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
} // namespace Vesk
