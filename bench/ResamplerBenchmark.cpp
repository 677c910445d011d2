// The two resamplers side by side, and sox's `rate -v` next to them: aliasing, passband level and click
// position as the bank gets them, the speed of a high-quality bank of eight 60 s 48 kHz stereo 24-bit
// sources, and peak memory with eight long ones.
// Usage: ResamplerBenchmark [minutes-per-source for the memory run]   (default 10; needs sox on the PATH)

#include "../tests/ToneMeasures.h"
#include "ProcessMemory.h"

#include "bank/conversion/HighQualityConverter.h"
#include "bank/conversion/SampleConverter.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

using Vesk::BankContents;
using Vesk::BankExporter;
using Vesk::BankSlot;
using Vesk::FileIdentity;
using Vesk::Resampler;
using Vesk::SampleLoader;
using ProcessMemory::mb;
using ProcessMemory::readStatusKb;
using ProcessMemory::resetPeakResident;

namespace
{
// The rate every export is written at; tone levels and click positions are measured against it.
constexpr double outputRate = Vesk::SampleConverter::outputRate;

// A source file and the gain given to sox and the float converter; loadSource fills it with the
// loader's normalising gain, or 0 when the file fails to load.
struct Source
{
    juce::File file;
    float gain = 1.0f;
};

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Writes numSamples of signal (sample index, channel) as a WAV file, block by block. */
bool writeWav (const juce::File& file, double rate, int channels, juce::int64 numSamples,
               const std::function<float (juce::int64, int)>& signal)
{
    // Removed first because a JUCE file output stream writes after existing content, and tone.wav
    // and click.wav are rewritten for every case.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));

    if (writer == nullptr)
        return false;

    // Ownership passes to the writer only once it exists; a null writer leaves the stream with the
    // unique_ptr.
    stream.release();
    juce::AudioBuffer<float> block (channels, 65536);

    for (juce::int64 done = 0; done < numSamples;)
    {
        // A full block or the remainder: a 60 s source at 48 kHz is 2,880,000 samples, 43 blocks
        // of 65536 and a last one of 61,952.
        const auto num = (int) juce::jmin ((juce::int64) block.getNumSamples(), numSamples - done);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < num; ++i)
                block.setSample (channel, i, signal (done + i, channel));

        if (! writer->writeFromAudioSampleBuffer (block, 0, num))
            return false;

        done += num;
    }

    return true;
}

// The first channel of a file as floats, sized to its length; empty when no basic format can read
// it.
std::vector<float> readMono (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    std::vector<float> samples ((size_t) reader->lengthInSamples);
    float* const channels[] = { samples.data() };
    reader->read (channels, 1, 0, (int) samples.size());
    return samples;
}

/** Keeps the float samples it is given: the high-quality filter's output before the 16-bit writer. */
class CapturingWriter : public juce::AudioFormatWriter
{
public:
    // Mono at the output rate with no stream; usesFloatingPointData makes the converter hand
    // write() float samples behind its int pointers, which write() casts back.
    CapturingWriter()
        : AudioFormatWriter (nullptr, "Capture", outputRate, 1u, 32u)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        const auto* floats = reinterpret_cast<const float*> (samples[0]);
        captured.insert (captured.end(), floats, floats + numSamples);
        return true;
    }

    std::vector<float> captured;
};

std::string formatDb (double db)
{
    // Levels below -250 dB print as "silent"; otherwise one decimal, so -93.27 prints as "-93.3
    // dB".
    if (db < -250.0)
        return "silent";

    char text[32];
    std::snprintf (text, sizeof (text), "%.1f dB", db);
    return text;
}

Source loadSource (const juce::File& file)
{
    juce::AudioFormatManager formats;
    SampleLoader::registerFormats (formats);
    const auto sample = SampleLoader::load (file, formats);
    return { file, sample ? sample->measured.normalisingGain : 0.0f };
}

// Loads each source again and fills slots up to whichever runs out first, the bank's slots or the
// sources; the names s1, s2 and so on are what exportFirstSlot looks for.
BankContents bankFor (const std::vector<Source>& sources)
{
    BankContents bank;
    bank.bankName = "Bench";
    juce::AudioFormatManager formats;
    SampleLoader::registerFormats (formats);

    for (size_t i = 0; i < bank.slots.size() && i < sources.size(); ++i)
    {
        const auto sample = SampleLoader::load (sources[i].file, formats);
        bank.slots[i] = BankSlot::fromLoad (FileIdentity::of (sources[i].file), *sample);
        bank.slots[i].sampleName = "s" + juce::String ((int) i + 1);
    }

    return bank;
}

// Exports the sources as one bank and gives back the first slot's samples.
std::vector<float> exportFirstSlot (const std::vector<Source>& sources, Resampler mode, const juce::File& folder)
{
    BankExporter exporter;
    exporter.setResampler (mode);
    // The folder is emptied first so each export starts from nothing, though callers reuse the
    // same "bank" folder.
    folder.deleteRecursively();

    // A non-empty status means the export failed, and the caller gets an empty vector.
    if (exporter.exportBank (folder, bankFor (sources)).status.isNotEmpty())
        return {};

    // Slot one's file sits at bankFolder(folder, "1")/1/s1.wav; readMono takes its first channel.
    return readMono (BankExporter::bankFolder (folder, "1").getChildFile ("1").getChildFile ("s1.wav"));
}

// Runs the high-quality converter straight into a CapturingWriter, so the filter's floats are
// measured before any 16-bit rounding.
std::vector<float> highQualityFloat (const Source& source)
{
    juce::AudioFormatManager formats;
    SampleLoader::registerFormats (formats);
    auto reader = SampleLoader::createReader (source.file, formats);
    CapturingWriter writer;
    Vesk::HighQualityConverter (*reader, reader->sampleRate, source.gain).writeTo (writer);
    return writer.captured;
}

// sox takes the first channel (remix 1), scales by the gain to nine decimals, converts with rate
// -v to 44100 and writes 16 bits.
juce::StringArray soxArguments (const Source& source, const juce::File& output)
{
    // No dither: the program's writer rounds, so both are measured the same way.
    return { "sox",
             "-D",
             source.file.getFullPathName(),
             "-b",
             "16",
             output.getFullPathName(),
             "remix",
             "1",
             "vol",
             juce::String (source.gain, 9),
             "rate",
             "-v",
             "44100" };
}

// Runs the commands, at most `parallel` at a time; false when one could not start or failed.
bool runAll (const std::vector<juce::StringArray>& commands, int parallel)
{
    std::vector<std::unique_ptr<juce::ChildProcess>> running;
    size_t next = 0;
    auto ok = true;

    // Starts commands until `parallel` are running, polls every 2 ms and drops finished ones,
    // looping until none are left to start or running.
    while (next < commands.size() || ! running.empty())
    {
        while (next < commands.size() && (int) running.size() < parallel)
        {
            auto process = std::make_unique<juce::ChildProcess>();
            // start() is evaluated before `&& ok`, so every command is still launched after an
            // earlier failure.
            ok = process->start (commands[next++], 0) && ok;
            running.push_back (std::move (process));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        for (auto it = running.begin(); it != running.end();)
        {
            if ((*it)->isRunning())
            {
                ++it;
                continue;
            }

            ok = (*it)->getExitCode() == 0 && ok;
            it = running.erase (it);
        }
    }

    return ok;
}

std::vector<float> soxConvert (const Source& source, const juce::File& output)
{
    if (! runAll ({ soxArguments (source, output) }, 1))
        return {};

    return readMono (output);
}

// Takes a copy to sort; with the three runs printSpeed uses, index 1 is the middle value.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printQuality (const juce::File& folder)
{
    std::printf ("\n== Tones: a sine at 0.5, brought to the sample's level (0.67); level against 0.67 ==\n");
    std::printf ("%-30s %14s %14s %14s %14s\n", "source (measured at)", "Lagrange", "HQ, bank", "HQ, float",
                 "sox rate -v");

    // A tone above the output's 22050 Hz Nyquist folds to 44100 minus its frequency: 30 kHz lands
    // at 14.1 kHz and 23 kHz at 21.1 kHz, where its alias is measured; 10 kHz is in the passband
    // and measured at itself.
    const struct
    {
        const char* what;
        double rate, frequency, measuredAt;
    } cases[] = {
        { "30 kHz @ 96 kHz (14.1 kHz)", 96000.0, 30000.0, 14100.0 },
        { "23 kHz @ 48 kHz (21.1 kHz)", 48000.0, 23000.0, 21100.0 },
        { "10 kHz @ 48 kHz (10 kHz)", 48000.0, 10000.0, 10000.0 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("tone.wav");
        // One second of tone, since the length in samples equals the rate.
        writeWav (file, c.rate, 1, (juce::int64) c.rate,
                  [&] (juce::int64 n, int) {
                      return 0.5f
                           * (float) std::sin (juce::MathConstants<double>::twoPi * c.frequency * (double) n / c.rate);
                  });
        const auto source = loadSource (file);

        const auto lagrange = exportFirstSlot ({ source }, Resampler::lagrange, folder.getChildFile ("bank"));
        const auto highQuality = exportFirstSlot ({ source }, Resampler::highQuality, folder.getChildFile ("bank"));
        const auto highQualityFloat = ::highQualityFloat (source);
        const auto sox = soxConvert (source, folder.getChildFile ("sox.wav"));

        // An empty sox result, from a failed run or a missing sox, prints "no sox" in place of a
        // level.
        std::printf ("%-30s %14s %14s %14s %14s\n", c.what,
                     formatDb (ToneMeasures::levelDb (lagrange, c.measuredAt, outputRate, 0.67)).c_str(),
                     formatDb (ToneMeasures::levelDb (highQuality, c.measuredAt, outputRate, 0.67)).c_str(),
                     formatDb (ToneMeasures::levelDb (highQualityFloat, c.measuredAt, outputRate, 0.67)).c_str(),
                     sox.empty() ? "no sox"
                                 : formatDb (ToneMeasures::levelDb (sox, c.measuredAt, outputRate, 0.67)).c_str());
    }

    std::printf ("Goals (HQ): the two folded tones <= -90 dB; 10 kHz within 0.1 dB\n");

    std::printf ("\n== A click (one sample) in a 48 kHz source; output sample where its peak lands ==\n");
    // A single 0.9 sample at 4800 of 9600 samples, a tenth of a second into the 48 kHz file.
    constexpr juce::int64 clickAt = 4800;
    const auto file = folder.getChildFile ("click.wav");
    writeWav (file, 48000.0, 1, 9600, [] (juce::int64 n, int) { return n == clickAt ? 0.9f : 0.0f; });
    const auto source = loadSource (file);
    const auto ratio = (double) Vesk::SampleConverter::ratioFor (48000.0);

    const auto lagrange = ToneMeasures::peakPosition (
        exportFirstSlot ({ source }, Resampler::lagrange, folder.getChildFile ("bank")));
    const auto highQuality = ToneMeasures::peakPosition (
        exportFirstSlot ({ source }, Resampler::highQuality, folder.getChildFile ("bank")));
    const auto sox = soxConvert (source, folder.getChildFile ("sox.wav"));

    // clickAt / ratio is the click's instant in output samples; the Lagrange path's lag of two
    // input samples is 2 / ratio output samples.
    std::printf ("source instant: %.3f; Lagrange: %.3f (its lag of two input samples: %.3f); HQ: %.3f; sox: %s\n",
                 (double) clickAt / ratio, lagrange, 2.0 / ratio, highQuality,
                 sox.empty() ? "no sox" : juce::String (ToneMeasures::peakPosition (sox), 3).toRawUTF8());
    std::printf ("HQ against Lagrange less its lag: %+.3f samples (goal: within one)\n",
                 highQuality - (lagrange - 2.0 / ratio));
}

// One stereo source per export slot: a tone at 110 * (1 + n) Hz, so 220 Hz for n = 1 and 330 Hz
// for n = 2, plus noise from a Random seeded with n, so every run writes the same files.
std::vector<Source> writeLongSources (const juce::File& folder, double seconds)
{
    std::vector<Source> sources;

    for (int n = 1; n <= BankExporter::numSlots; ++n)
    {
        const auto file = folder.getChildFile ("long" + juce::String (n) + ".wav");
        juce::Random random (n);
        const auto frequency = 110.0 * (1 + n);

        writeWav (file, 48000.0, 2, (juce::int64) (seconds * 48000.0),
                  [&] (juce::int64 i, int)
                  {
                      const auto tone = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i
                                                          / 48000.0);
                      return 0.5f * tone + 0.1f * (random.nextFloat() - 0.5f);
                  });
        sources.push_back (loadSource (file));
    }

    return sources;
}

// peakKb stays -1 when the kernel's high-water mark couldn't be reset; ok is true when the
// export's status is empty.
struct ExportRun
{
    double seconds = 0.0;
    long peakKb = -1;
    bool ok = false;
};

ExportRun timeExport (const std::vector<Source>& sources, Resampler mode, const juce::File& folder)
{
    const auto bank = bankFor (sources);
    BankExporter exporter;
    exporter.setResampler (mode);
    folder.deleteRecursively();

    // The peak is reset before the clock starts and VmHWM read after the export, so it shows the
    // highest resident size during the export.
    const auto peakWasReset = resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const auto status = exporter.exportBank (folder, bank).status;
    ExportRun run { secondsSince (start), peakWasReset ? readStatusKb ("VmHWM") : -1, status.isEmpty() };
    folder.deleteRecursively();
    return run;
}

void printSpeed (const juce::File& folder, int runs)
{
    // hardware_concurrency() may return 0, so at least one sox runs at a time.
    const auto parallel = (int) std::max (1u, std::thread::hardware_concurrency());
    std::printf ("\n== Speed: eight 60 s 48 kHz stereo 24-bit sources, median of %d runs ==\n", runs);
    const auto sources = writeLongSources (folder, 60.0);

    std::vector<juce::StringArray> soxCommands;

    for (size_t i = 0; i < sources.size(); ++i)
        soxCommands.push_back (
            soxArguments (sources[i], folder.getChildFile ("sox" + juce::String ((int) i) + ".wav")));

    std::vector<double> lagrangeTimes, highQualityTimes, soxParallelTimes, soxSerialTimes;
    long highQualityPeak = 0;
    auto soxOk = true;

    // Each run times both exports and then all sources through sox, first in parallel and then one
    // at a time.
    for (int run = 0; run < runs; ++run)
    {
        lagrangeTimes.push_back (timeExport (sources, Resampler::lagrange, folder.getChildFile ("bank")).seconds);
        const auto highQuality = timeExport (sources, Resampler::highQuality, folder.getChildFile ("bank"));
        highQualityTimes.push_back (highQuality.seconds);
        // The largest peak over all runs, not the median, is reported.
        highQualityPeak = std::max (highQualityPeak, highQuality.peakKb);

        auto start = std::chrono::steady_clock::now();
        soxOk = runAll (soxCommands, parallel) && soxOk;
        soxParallelTimes.push_back (secondsSince (start));

        start = std::chrono::steady_clock::now();
        soxOk = runAll (soxCommands, 1) && soxOk;
        soxSerialTimes.push_back (secondsSince (start));
    }

    const auto highQualityTime = median (highQualityTimes);
    std::printf ("export, Lagrange:                     %6.2f s\n", median (lagrangeTimes));
    std::printf ("export, HQ:                           %6.2f s (peak resident memory %.1f MB)\n", highQualityTime,
                 mb (highQualityPeak));
    std::printf ("sox rate -v, %d at a time (as the export): %6.2f s%s\n", parallel, median (soxParallelTimes),
                 soxOk ? "" : " (sox FAILED)");
    std::printf ("sox rate -v, one after another:       %6.2f s\n", median (soxSerialTimes));
    std::printf ("HQ export / sox, %d at a time: %.2f x (goal <= 1.0); / sox one after another: %.2f x\n", parallel,
                 highQualityTime / median (soxParallelTimes), highQualityTime / median (soxSerialTimes));

    for (const auto& source : sources)
        source.file.deleteFile();
}

void printMemory (const juce::File& folder, int minutes)
{
    std::printf ("\n== Memory: HQ export of eight %d-minute 48 kHz stereo 24-bit sources ==\n", minutes);
    const auto generateStart = std::chrono::steady_clock::now();
    const auto sources = writeLongSources (folder, minutes * 60.0);
    std::printf ("sources written and loaded in %.0f s\n", secondsSince (generateStart));

    // Resident size before the export, printed next to the export's peak for comparison.
    const auto baseline = readStatusKb ("VmRSS");
    const auto run = timeExport (sources, Resampler::highQuality, folder.getChildFile ("bank"));

    std::printf ("export %s in %.1f s; resident before: %.1f MB; peak during the export: %.1f MB (goal < 64 MB)\n",
                 run.ok ? "written" : "FAILED", run.seconds, mb (baseline), mb (run.peakKb));

    for (const auto& source : sources)
        source.file.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    // At least one minute: a non-numeric or zero argument gives atoi's 0, which jmax raises to 1.
    const auto minutes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 10;

    // TemporaryFile only chooses a path; createDirectory makes it a folder, removed at the end.
    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    folder.createDirectory();

    printQuality (folder);
    printSpeed (folder, 3);
    printMemory (folder, minutes);

    folder.deleteRecursively();
    return 0;
}
