// Exports a bank of eight long 48 kHz stereo 24-bit sources and prints time and memory.
// Usage: ExportBenchmark [minutes-per-source]   (default: one minute; "10" for the long run)

#include "ProcessMemory.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <chrono>
#include <cstdio>

using ProcessMemory::maxResidentKb;
using ProcessMemory::mb;
using ProcessMemory::readStatusKb;
using ProcessMemory::resetPeakResident;

namespace
{
// At these settings one minute of source is 2,880,000 frames per channel.
constexpr double sourceRate = 48000.0;
constexpr int sourceChannels = 2;
constexpr int sourceBits = 24;

// Writes a tone with a little noise as a stereo 24-bit WAV. It returns false if the stream or the
// writer cannot be made, or if any block fails to write.
bool writeSource (const juce::File& file, juce::int64 numSamples, int seed)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sourceRate, sourceChannels, sourceBits, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer now owns the stream. Releasing only after the writer exists means a failed
    // createWriterFor leaves the unique_ptr to delete the stream.
    stream.release();

    // Written block by block so that making the sources does not raise the memory baseline.
    juce::AudioBuffer<float> block (sourceChannels, 65536);
    juce::Random random (seed);
    // The seed sets the pitch: source 1 is at 220 Hz and source 8 at 990 Hz.
    const auto frequency = 110.0 * (1 + seed);

    for (juce::int64 done = 0; done < numSamples;)
    {
        // The last block is short: 2,880,000 frames make 43 full blocks of 65,536 plus one of
        // 61,952.
        const auto num = (int) juce::jmin ((juce::int64) block.getNumSamples(), numSamples - done);

        for (int i = 0; i < num; ++i)
        {
            // The phase comes from the absolute frame done + i, so the sine runs on unbroken
            // across block edges.
            const auto tone = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (done + i)
                                                / sourceRate);

            // Both channels share the tone, but each gets its own noise draw.
            for (int channel = 0; channel < sourceChannels; ++channel)
                block.setSample (channel, i, 0.5f * tone + 0.1f * (random.nextFloat() - 0.5f));
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, num))
            return false;

        done += num;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // atoi gives 0 for a non-numeric argument, and jmax raises that, or any value below 1, to one
    // minute.
    const auto minutes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 1;
    const auto samplesPerSource = (juce::int64) (minutes * 60 * sourceRate);
    // With eight slots and one minute each, this is 480 source-seconds.
    const auto totalSourceSeconds = (double) Vesk::BankExporter::numSlots * minutes * 60.0;

    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    folder.createDirectory();

    std::printf ("Eight sources of %d min, %.0f Hz, %d channels, %d bits, in %s\n", minutes, sourceRate, sourceChannels,
                 sourceBits, folder.getFullPathName().toRawUTF8());

    juce::AudioFormatManager formats;
    Vesk::SampleLoader::registerFormats (formats);
    Vesk::BankContents bank;
    bank.bankName = "Bench";
    // Each LoadedSample is moved in here after its slot is filled, so nothing is released before
    // the export.
    std::vector<Vesk::LoadedSample> loaded; // the slots keep their readers open, as the window does

    const auto generateStart = std::chrono::steady_clock::now();

    for (int n = 1; n <= Vesk::BankExporter::numSlots; ++n)
    {
        const auto source = folder.getChildFile ("source" + juce::String (n) + ".wav");

        if (! writeSource (source, samplesPerSource, n))
        {
            std::printf ("Could not write %s\n", source.getFullPathName().toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }

        const auto identity = Vesk::FileIdentity::of (source);
        auto sample = Vesk::SampleLoader::load (source, formats);

        if (! sample)
        {
            std::printf ("Could not load %s\n", source.getFullPathName().toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }

        // Slot indices are zero-based, so source n fills slot n - 1.
        bank.slots[(size_t) (n - 1)] = Vesk::BankSlot::fromLoad (identity, *sample);
        loaded.push_back (std::move (*sample));
    }

    const auto generateSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - generateStart)
                                     .count();
    std::printf ("Sources written and loaded in %.1f s\n", generateSeconds);

    // The baseline is read after all loading, so the export's peak is measured against the memory
    // the loaded slots already hold. VmRSS and VmHWM are the Linux current and peak resident
    // sizes.
    const auto baselineRss = readStatusKb ("VmRSS");
    const auto baselinePeak = readStatusKb ("VmHWM");
    // Whether this reset worked decides which peak is reported and whether the goal can be judged.
    const auto peakWasReset = resetPeakResident();

    Vesk::BankExporter exporter;
    const auto exportFolder = folder.getChildFile ("export");

    const auto start = std::chrono::steady_clock::now();
    // An empty status counts as success, which the exit code at the end relies on.
    const auto status = exporter.exportBank (exportFolder, bank).status;
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    // Without the reset, only the whole run's peak is known.
    const auto exportPeak = peakWasReset ? readStatusKb ("VmHWM") : maxResidentKb();

    juce::int64 bytesWritten = 0;

    // Searches recursively, so WAVs in any subfolder of the export are counted.
    for (const auto& file : exportFolder.findChildFiles (juce::File::findFiles, true, "*.wav"))
        bytesWritten += file.getSize();

    std::printf ("Export status: \"%s\"\n", status.toRawUTF8());
    std::printf ("Written: %.1f MB of WAV\n", (double) bytesWritten / (1024.0 * 1024.0));
    std::printf ("Wall time of the export: %.2f s\n", seconds);
    std::printf ("Source audio converted: %.0f s, %.1f source-seconds per second\n", totalSourceSeconds,
                 totalSourceSeconds / seconds);
    std::printf ("Resident memory before the export: %.1f MB (peak so far %.1f MB)\n", mb (baselineRss),
                 mb (baselinePeak));

    if (peakWasReset)
        std::printf (
            "Peak resident memory during the export (VmHWM, reset before it): %.1f MB, %.1f MB above the baseline\n",
            mb (exportPeak), mb (exportPeak - baselineRss));
    else
        std::printf ("Peak resident memory of the whole run (ru_maxrss; the peak could not be reset): %.1f MB\n",
                     mb (exportPeak));
    // Figures are in kB, so 64 * 1024 is the 64 MB goal.
    std::printf ("Goal, export peak <= 64 MB: %s\n", ! peakWasReset            ? "unknown"
                                                     : exportPeak <= 64 * 1024 ? "met"
                                                                               : "not met");

    // Dropped before the folder is deleted, so the sources are no longer held open.
    loaded.clear();
    folder.deleteRecursively();
    return status.isEmpty() ? 0 : 1;
}
