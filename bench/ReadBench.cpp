// The reading side of a load and an export, timed in-process for bench/read-race.sh.
// Usage: ReadBench load FILE [runs]   median seconds of SampleLoader::load (open and peak scan)
//        ReadBench scan FILE [runs]   median seconds of a peak scan of a WAV or AIFF through read windows,
//                                     and through mapped windows
//        ReadBench slot FILE [runs]   median seconds of a slot's load (the sample and its waveform's reader),
//                                     and of the same with the waveform's reader opened without the
//                                     load's decode index, as it was before the index was shared
//        ReadBench mp3 FILE [runs]    median seconds of one full decode of the stream by the reader,
//                                     and of an export of the loaded file in one slot

#include "MedianTime.h"
#include "bank/jobs/SlotLoad.h"
#include "bank/reading/AudioDataLayout.h"
#include "bank/reading/InputFormats.h"
#include "bank/reading/PcmWindowReader.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Each run as it comes: the first is part of what is measured.
double coldMedianSeconds (int runs, const std::function<bool()>& work)
{
    return Vesk::medianSeconds (runs, work, false);
}

int timeLoad (const juce::File& file, int runs, juce::AudioFormatManager& formats)
{
    const auto seconds = coldMedianSeconds (runs, [&] { return Vesk::SampleLoader::load (file, formats).has_value(); });
    std::printf ("load %.4f\n", seconds);
    return seconds < 0.0 ? 1 : 0;
}

// The peak scan alone, with each kind of window: the open and the checks are the same for both.
int timeScans (const juce::File& file, int runs, juce::AudioFormatManager& formats)
{
    const auto* const listed = Vesk::InputFormats::find (file);

    if (listed == nullptr || ! listed->headerCheck)
    {
        std::fprintf (stderr, "scan takes a file whose header the loader checks (WAV, AIFF)\n");
        return 1;
    }

    const auto container = *listed->headerCheck;

    for (const auto source : { Vesk::PcmWindowReader::WindowSource::read, Vesk::PcmWindowReader::WindowSource::mapped })
    {
        const auto seconds = coldMedianSeconds (
            runs,
            [&]
            {
                const auto checked = Vesk::SampleLoader::createReader (file, formats);
                juce::FileInputStream stream (file);
                const auto layout = Vesk::AudioDataLayout::read (stream, container);

                if (checked == nullptr || ! layout)
                    return false;

                const auto reader = Vesk::PcmWindowReader::create (file, *layout, *checked, source);
                return reader != nullptr && Vesk::SampleLoader::findPeak (*reader) >= 0.0f && ! reader->hasFailed();
            });

        std::printf ("scan-%s %.4f\n", source == Vesk::PcmWindowReader::WindowSource::read ? "read" : "mapped",
                     seconds);

        if (seconds < 0.0)
            return 1;
    }

    return 0;
}

int timeSlotLoads (const juce::File& file, int runs, juce::AudioFormatManager& formats)
{
    const auto shared = coldMedianSeconds (runs,
                                           [&] { return Vesk::SlotLoad::run (Vesk::SlotRequest (file)).succeeded(); });
    const auto separate = coldMedianSeconds (runs,
                                             [&]
                                             {
                                                 const auto loaded = Vesk::SampleLoader::load (file, formats);
                                                 return loaded.has_value()
                                                     && Vesk::SampleLoader::createReader (file, formats) != nullptr;
                                             });

    std::printf ("slot %.4f\nslot-without-index %.4f\n", shared, separate);
    return shared < 0.0 || separate < 0.0 ? 1 : 0;
}

int timeMp3 (const juce::File& file, int runs, juce::AudioFormatManager& formats)
{
    auto loaded = Vesk::SampleLoader::load (file, formats);

    if (! loaded)
        return 1;

    // A fresh reader has its decoder at the start: reading it through is one decode of the whole stream.
    // The open is left out of the clock.
    std::vector<double> decodeTimes;

    for (int run = 0; run < runs; ++run)
    {
        auto reader = Vesk::SampleLoader::createReader (file, formats);

        if (reader == nullptr)
            return 1;

        juce::AudioBuffer<float> block ((int) reader->numChannels, 16384);
        const auto start = Clock::now();

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += block.getNumSamples())
            if (! reader->read (&block, 0, block.getNumSamples(), position, true, true))
                return 1;

        decodeTimes.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (decodeTimes.begin(), decodeTimes.end());

    Vesk::BankContents bank;
    bank.bankName = "Bench";
    bank.slots[0] = Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (file), *loaded);

    // Each export goes to a folder of its own, as a first export does: removing the last one is not timed.
    const juce::TemporaryFile folder;
    Vesk::BankExporter exporter;
    std::vector<double> exportTimes;

    for (int run = 0; run < runs; ++run)
    {
        const auto runFolder = folder.getFile().getChildFile (juce::String (run));
        const auto start = Clock::now();

        if (exporter.exportBank (runFolder, bank).status.isNotEmpty())
            return 1;

        exportTimes.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        runFolder.deleteRecursively();
    }

    folder.getFile().deleteRecursively();
    std::sort (exportTimes.begin(), exportTimes.end());
    const auto exportSeconds = exportTimes[exportTimes.size() / 2];

    if (exportSeconds < 0.0)
        return 1;

    std::printf ("decode %.4f\nexport %.4f\n", decodeTimes[decodeTimes.size() / 2], exportSeconds);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: ReadBench load|scan|slot|mp3 FILE [runs]\n");
        return 2;
    }

    const juce::String mode (argv[1]);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto runs = argc > 3 ? juce::jmax (1, std::atoi (argv[3])) : 5;

    juce::AudioFormatManager formats;
    Vesk::SampleLoader::registerFormats (formats);

    if (mode == "load")
        return timeLoad (file, runs, formats);

    if (mode == "mp3")
        return timeMp3 (file, runs, formats);

    if (mode == "slot")
        return timeSlotLoads (file, runs, formats);

    if (mode == "scan")
        return timeScans (file, runs, formats);

    std::fprintf (stderr, "usage: ReadBench load|scan|slot|mp3 FILE [runs]\n");
    return 2;
}
