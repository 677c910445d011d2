// Opening an MP3 decodes it whole (that is how its true length is known); this times that
// for a 5-minute file, next to a full read and short reads at random positions.

#include "bank/reading/Mpg123AudioFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// Sample rate of the generated WAV, and so of every encoding; with minutes = 5 the source is 44100
// * 60 * 5 = 13,230,000 samples per channel.
constexpr double rate = 44100.0;
constexpr int minutes = 5;

using Clock = std::chrono::steady_clock;

// Wall time elapsed on the steady clock since start, in milliseconds as a double.
double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Walks PATH split on ':' (or "/usr/bin" when PATH is unset), skipping relative entries, and
// returns the first folder's "lame" that exists as a file; an empty File when none matches, which
// main checks with existsAsFile.
juce::File findLame()
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", ""))
        if (juce::File::isAbsolutePath (folder))
            if (const auto candidate = juce::File (folder).getChildFile ("lame"); candidate.existsAsFile())
                return candidate;

    return {};
}

bool writeMusicLikeWav (const juce::File& file)
{
    // The cast applies to rate alone, so 44100 * 60 * 5 = 13,230,000 is computed in int, which it
    // fits.
    const auto length = (int) rate * 60 * minutes;
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (1);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        // Envelope that restarts at 1 every half second and decays: at t = 0.25 s it is exp(-2),
        // about 0.135.
        const auto beat = std::exp (-8.0 * std::fmod (t, 0.5));
        // The pitch steps each second through 220, 330, 440 and 550 Hz, since floor(fmod(t, 4))
        // runs 0 to 3 over a four-second cycle.
        const auto tone = 0.2
                        * std::sin (juce::MathConstants<double>::twoPi
                                    * (220.0 + 110.0 * std::floor (std::fmod (t, 4.0))) * t);
        // Noise bursts follow the envelope; the Random seeded with 1 makes the file the same on
        // every run.
        const auto noise = 0.2 * beat * (random.nextDouble() - 0.5);
        audio.setSample (0, i, (float) (tone + noise));
        // The right channel is a quieter tone minus the noise, so the two channels differ and the
        // encoder gets real stereo.
        audio.setSample (1, i, (float) (0.8 * tone - noise));
    }

    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));

    // Until the writer exists the unique_ptr still owns the stream, so a null writer leaves
    // nothing behind.
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}

// The command is lame's path, --quiet, the options split on whitespace, then input and output;
// false when the process can't start or exits non-zero.
bool encode (const juce::File& lame, const juce::File& wav, const juce::File& mp3, const juce::String& options)
{
    juce::StringArray command { lame.getFullPathName(), "--quiet" };
    command.addTokens (options, false);
    command.add (wav.getFullPathName());
    command.add (mp3.getFullPathName());

    juce::ChildProcess process;

    if (! process.start (command))
        return false;

    // Output is drained before waiting, then up to 600000 ms (ten minutes) is allowed for the
    // encode.
    process.readAllProcessOutput();
    process.waitForProcessToFinish (600000);
    return process.getExitCode() == 0;
}

void measure (const juce::File& mp3, const juce::String& label)
{
    Vesk::Mpg123AudioFormat format;
    std::vector<double> openTimes;
    std::unique_ptr<juce::AudioFormatReader> reader;

    // Five opens, each timed from stream to ready reader; only the last reader is kept for the
    // reads below.
    for (int run = 0; run < 5; ++run)
    {
        const auto start = Clock::now();
        // The true argument asks the format to delete the stream if opening fails.
        reader.reset (format.createReaderFor (mp3.createInputStream().release(), true));
        openTimes.push_back (millisecondsSince (start));

        if (reader == nullptr)
        {
            std::cout << label << ": not readable\n";
            return;
        }
    }

    // With five times, index 5 / 2 = 2 is the median and front() the best.
    std::sort (openTimes.begin(), openTimes.end());

    juce::AudioBuffer<float> block ((int) reader->numChannels, 65536);
    auto start = Clock::now();

    // The whole stream in 65536-sample blocks, timed as one figure.
    for (juce::int64 position = 0; position < reader->lengthInSamples; position += block.getNumSamples())
        reader->read (&block, 0, block.getNumSamples(), position, true, true);

    const auto fullRead = millisecondsSince (start);

    juce::Random random (2);
    constexpr int seeks = 200;
    start = Clock::now();

    // 200 reads of 1024 samples at positions from a Random seeded with 2, so one length gives the
    // same positions each run.
    for (int i = 0; i < seeks; ++i)
        reader->read (&block, 0, 1024, random.nextInt ((int) reader->lengthInSamples), true, true);

    const auto perSeek = millisecondsSince (start) / seeks;

    std::cout << label << " (" << mp3.getSize() / 1024 << " kB, " << reader->lengthInSamples << " samples)\n"
              << "  open:      median " << openTimes[openTimes.size() / 2] << " ms, best " << openTimes.front()
              << " ms\n"
              << "  full read: " << fullRead << " ms\n"
              << "  seek and read 1024 samples: " << perSeek << " ms\n";
}
} // namespace

int main()
{
    const auto lame = findLame();

    // A missing lame prints a note and returns 0 rather than counting as a failure.
    if (! lame.existsAsFile())
    {
        std::cout << "lame is not installed; nothing measured\n";
        return 0;
    }

    // getNonexistentChildFile picks a folder name not already in the temporary directory.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("kelpo-mp3-bench-", "");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("five-minutes.wav");

    if (! writeMusicLikeWav (wav))
    {
        std::cout << "could not write the source WAV\n";
        folder.deleteRecursively();
        return 1;
    }

    struct Encoding
    {
        const char* label;
        const char* options;
    };

    // Three encodings of the same WAV; the third adds -t, the option behind its label's missing
    // Info frame.
    for (const auto& encoding : { Encoding { "5 min stereo 44.1 kHz, CBR 128 kbit/s", "-b 128" },
                                  Encoding { "5 min stereo 44.1 kHz, VBR -V 2", "-V 2" },
                                  Encoding { "5 min stereo 44.1 kHz, VBR -V 2 without an Info frame", "-V 2 -t" } })
    {
        // Every encoding goes to the same file, which lame overwrites; each is measured before the
        // next is made.
        const auto mp3 = folder.getChildFile ("five-minutes.mp3");

        if (encode (lame, wav, mp3, encoding.options))
            measure (mp3, encoding.label);
        else
            std::cout << encoding.label << ": lame failed\n";
    }

    folder.deleteRecursively();
    return 0;
}
