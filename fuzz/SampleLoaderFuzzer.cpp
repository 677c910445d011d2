// Feeds arbitrary bytes through a slot's loading path (reader, metadata, peak scan, gain) and then through the
// export's whole read and conversion, as a file of each format a slot takes (named with its first extension:
// .wav, .aif, .mp3). With KELPO_FUZZ_EXTENSION set to one of those it keeps to that one; unset, each input is
// tried as every format, which is how a finding is replayed.

#include "bank/conversion/SampleConverter.h"
#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
class LoadingTarget
{
public:
    LoadingTarget()
    {
        Vesk::SampleLoader::registerFormats (manager);
        folder.createDirectory();

        if (const auto* chosen = std::getenv ("KELPO_FUZZ_EXTENSION"))
            extensions = juce::StringArray (chosen);
        else
            for (const auto& format : Vesk::InputFormats::all())
                extensions.add (format.extensions[0]);
    }

    ~LoadingTarget() { folder.deleteRecursively(); }

    void run (const std::uint8_t* data, size_t size)
    {
        for (const auto& extension : extensions)
        {
            const auto file = folder.getChildFile ("input." + extension);

            {
                juce::FileOutputStream out (file);
                out.setPosition (0);
                out.truncate();
                out.write (data, size);
            }

            if (auto loaded = Vesk::SampleLoader::load (file, manager))
                exportWhole (file, *loaded);
        }
    }

private:
    // What the export does with a loaded slot: a reader of its own, every sample converted and written.
    void exportWhole (const juce::File& file, const Vesk::LoadedSample& loaded)
    {
        auto reader = Vesk::SampleLoader::createWindowedReader (file, manager, loaded.measured.decodeIndex);

        // A file that loaded once must load again, alike.
        if (reader == nullptr || reader->lengthInSamples != loaded.lengthInSamples)
            std::abort();

        auto stream = std::make_unique<juce::MemoryOutputStream>();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), Vesk::SampleConverter::outputRate, 1, 16, loaded.metadata, 0));

        if (writer == nullptr)
            std::abort();

        stream.release(); // the writer owns it now

        Vesk::SampleConverter converter (*reader, loaded.sampleRate, loaded.measured.normalisingGain);
        converter.writeTo (*writer);
    }

    juce::AudioFormatManager manager;
    juce::StringArray extensions;
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kelpo-fuzz", "");
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static LoadingTarget target;
    target.run (data, size);
    return 0;
}
