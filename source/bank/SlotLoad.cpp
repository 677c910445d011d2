#include "bank/SlotLoad.h"

#include "bank/SampleLoader.h"

namespace Vesk
{
SlotLoad SlotLoad::run (const juce::File& file)
{
    // A manager of its own: loads run side by side on several threads.
    juce::AudioFormatManager formatManager;
    SampleLoader::registerFormats (formatManager);

    SlotLoad result;
    result.identity = FileIdentity::of (file);
    result.sample = SampleLoader::load (file, formatManager);

    // A checked reader of its own: left to itself, the thumbnail would try every format on the file's bytes
    // and believe the header of whichever took it.
    if (result.sample)
        result.thumbnailReader = SampleLoader::createReader (file, formatManager);

    return result;
}
} // namespace Vesk
