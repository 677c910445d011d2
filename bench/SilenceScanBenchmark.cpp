// How long "Trim silence" takes to find the sound of a long file, beside the load's peak scan of the same file.
// Usage: SilenceScanBenchmark [minutes] [runs]   (default: 10 minutes of 48 kHz 16-bit stereo, 5 runs)
//
// Each figure is the median of the runs, the file in the page cache (one untimed run first), the open of the
// file included in all: the load (SampleLoader::load, whose peak scan splits a long file in two halves on two
// threads), findSound through one windowed reader (front, then back), and findSound of the file (front and
// back side by side, each with a reader of its own), for the left channel and for the mix. Three files: sound
// throughout with a second of silence at either end (the usual case), silence with a click halfway (every sample
// is scanned once: the search's worst case), and digital silence.

#include "MedianTime.h"
#include "bank/reading/SampleLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using Vesk::medianSeconds;

namespace
{
constexpr double rate = 48000.0;

// Writes the file a block at a time; sample (channel, frame) gives each value.
bool writeFile (const juce::File& file, juce::int64 frames, const std::function<float (int, juce::int64)>& sample)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    juce::AudioBuffer<float> block (2, 65536);

    for (juce::int64 done = 0; done < frames;)
    {
        const auto size = (int) juce::jmin ((juce::int64) block.getNumSamples(), frames - done);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                block.setSample (channel, i, sample (channel, done + i));

        if (! writer->writeFromAudioSampleBuffer (block, 0, size))
            return false;

        done += size;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const auto minutes = argc > 1 ? juce::jmax (0.1, std::atof (argv[1])) : 10.0;
    const auto runs = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 5;
    const auto frames = (juce::int64) (minutes * 60.0 * rate);

    juce::AudioFormatManager formats;
    Vesk::SampleLoader::registerFormats (formats);
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();

    juce::Random random (1);
    const auto second = (juce::int64) rate;

    const struct
    {
        const char* name;
        std::function<float (int, juce::int64)> sample;
    } sources[] = {
        { "sound, 1 s of silence at either end", [&] (int, juce::int64 i)
          { return i < second || i >= frames - second ? 0.0f : 0.1f * (2.0f * random.nextFloat() - 1.0f); } },
        { "silence, a click halfway", [&] (int, juce::int64 i) { return i == frames / 2 ? 0.5f : 0.0f; } },
        { "digital silence", [] (int, juce::int64) { return 0.0f; } },
    };

    std::printf ("%.1f minutes of 48 kHz 16-bit stereo, median of %d runs, seconds\n", minutes, runs);
    std::printf ("%-38s %8s %12s %12s %12s %12s\n", "", "", "one reader", "", "file", "");
    std::printf ("%-38s %8s %12s %12s %12s %12s\n", "source", "load", "left", "mix", "left", "mix");

    for (const auto& source : sources)
    {
        const auto file = folder.getFile().getChildFile ("long.wav");

        if (! writeFile (file, frames, source.sample))
        {
            std::fprintf (stderr, "can't write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        const auto load = medianSeconds (runs, [&] { return Vesk::SampleLoader::load (file, formats).has_value(); });
        double oneReader[2] {}, twoEnds[2] {};

        for (const auto choice : { Vesk::ChannelChoice::left, Vesk::ChannelChoice::mix })
        {
            const auto column = choice == Vesk::ChannelChoice::mix ? 1 : 0;

            oneReader[column] = medianSeconds (runs,
                                               [&]
                                               {
                                                   const auto reader = Vesk::SampleLoader::createWindowedReader (
                                                       file, formats);

                                                   if (reader == nullptr)
                                                       return false;

                                                   Vesk::SampleLoader::findSound (*reader, choice);
                                                   return true;
                                               });

            twoEnds[column] = medianSeconds (runs,
                                             [&]
                                             {
                                                 Vesk::SampleLoader::findSound (file, formats, choice);
                                                 return true;
                                             });
        }

        for (const auto figure : { load, oneReader[0], oneReader[1], twoEnds[0], twoEnds[1] })
            if (figure < 0.0)
                return 1;

        std::printf ("%-38s %8.4f %12.4f %12.4f %12.4f %12.4f\n", source.name, load, oneReader[0], oneReader[1],
                     twoEnds[0], twoEnds[1]);
    }

    folder.getFile().deleteRecursively();
    return 0;
}
