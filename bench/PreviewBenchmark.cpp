// How soon a slot's Play is heard, and whether the audio callback keeps its time while the previews are made:
// (a) the time from the press to the first block with sound reaching a stand-in device that pulls 512 samples
// every 11.6 ms, for a 2 s WAV and a 10-minute MP3 (median and worst of ten presses); (b) eight slots playing
// that MP3 at once from a slow folder (every read of a file sleeps), counting the callbacks that ran longer than
// their block and the slots that said their preview couldn't keep up. Prints its figures; run under Xvfb:
// xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ./PreviewBenchmark [mp3 minutes] [slow read ms]

#include "bank/jobs/SlotLoad.h"
#include "editor/PreviewMixer.h"
#include "slot/SlotPreview.h"

#include "RunUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using Vesk::runUntil;
using Clock = std::chrono::steady_clock;

namespace
{
// The slow folder: every read of a regular file by this program sleeps this long first.
std::atomic<int> slowReadMilliseconds { 0 };
std::atomic<int> slowedReads { 0 };
} // namespace

extern "C" ssize_t read (int descriptor, void* buffer, size_t count)
{
    static const auto real = (ssize_t (*) (int, void*, size_t)) dlsym (RTLD_NEXT, "read");
    struct stat status;

    if (const auto delay = slowReadMilliseconds.load();
        delay > 0 && fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode))
    {
        ++slowedReads;
        usleep ((useconds_t) delay * 1000);
    }

    return real (descriptor, buffer, count);
}

namespace
{
constexpr int blockSize = 512;
constexpr double deviceRate = 44100.0;
const auto blockPeriod = std::chrono::duration<double> (blockSize / deviceRate);

juce::File writeTone (const juce::File& file, double seconds)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), deviceRate, 1, 16, {}, 0));
    juce::AudioBuffer<float> block (1, 65536);
    const auto total = (juce::int64) (seconds * deviceRate);

    for (juce::int64 done = 0; done < total; done += block.getNumSamples())
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, 0.5f * std::sin ((float) (done + i) * 0.05f));

        writer->writeFromAudioSampleBuffer (block, 0,
                                            (int) juce::jmin ((juce::int64) block.getNumSamples(), total - done));
    }

    return file;
}

/** Pulls the source like a sound card: a block every 11.6 ms, on time whatever the last one took. */
class StandInDevice
{
public:
    explicit StandInDevice (juce::AudioSource& sourceToPull)
        : source (sourceToPull)
    {
        source.prepareToPlay (blockSize, deviceRate);
        thread = std::thread ([this] { run(); });
    }

    ~StandInDevice()
    {
        finished = true;
        thread.join();
        source.releaseResources();
    }

    /** When the first block with sound arrived after this moment. */
    void listenFrom (Clock::time_point moment)
    {
        heardAt = Clock::time_point::min();
        pressedAt = moment;
    }

    Clock::time_point getHeardAt() const { return heardAt; }
    int getLateCallbacks() const noexcept { return late; }
    int getCallbacks() const noexcept { return callbacks; }
    double getLongestCallbackMs() const noexcept { return longestMs; }

    void resetCounts()
    {
        late = 0;
        callbacks = 0;
        longestMs = 0.0;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        auto deadline = Clock::now();

        while (! finished)
        {
            const auto start = Clock::now();
            buffer.clear();
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
            const auto end = Clock::now();

            const auto took = std::chrono::duration<double, std::milli> (end - start).count();
            longestMs = std::max (longestMs.load(), took);
            ++callbacks;

            if (end - start > blockPeriod)
                ++late;

            if (heardAt.load() == Clock::time_point::min() && start > pressedAt.load()
                && buffer.getMagnitude (0, 0, blockSize) > 0.0f)
                heardAt = end;

            deadline += std::chrono::duration_cast<Clock::duration> (blockPeriod);
            std::this_thread::sleep_until (deadline);
        }
    }

    juce::AudioSource& source;
    std::thread thread;
    std::atomic<bool> finished { false };
    std::atomic<Clock::time_point> pressedAt { Clock::time_point::max() }, heardAt { Clock::time_point::min() };
    std::atomic<int> late { 0 }, callbacks { 0 };
    std::atomic<double> longestMs { 0.0 };
};

Vesk::BankSlot loadSlot (const juce::File& file)
{
    const auto load = Vesk::SlotLoad::run (Vesk::SlotRequest (file));

    if (! load.succeeded())
    {
        std::fprintf (stderr, "%s can't be loaded\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }

    return load.slot;
}

/** Milliseconds from the press to the first sound the device played, for ten presses: median and worst. */
void timeFirstSound (const char* what, const juce::File& file)
{
    Vesk::BankDocument document;
    document.setSlot (0, loadSlot (file));
    Vesk::SlotPreview preview (document, 0);
    preview.setSample();
    StandInDevice device (preview);
    std::vector<double> delays;

    for (int press = 0; press < 10; ++press)
    {
        runUntil ([] { return false; }, 50.0);
        const auto pressed = Clock::now();
        device.listenFrom (pressed);

        if (preview.toggle() != Vesk::SlotPreview::Toggle::started
            || ! runUntil ([&device] { return device.getHeardAt() != Clock::time_point::min(); }, 10000.0))
        {
            std::fprintf (stderr, "%s: nothing was heard\n", what);
            std::exit (1);
        }

        delays.push_back (std::chrono::duration<double, std::milli> (device.getHeardAt() - pressed).count());
        preview.changeState (Vesk::stopped);
    }

    std::sort (delays.begin(), delays.end());
    std::printf ("%-26s first sound %6.1f ms median, %6.1f ms worst\n", what, delays[delays.size() / 2], delays.back());
}

/** Eight slots play the long file from the slow folder for this long. */
void playEightFromSlowFolder (const juce::File& file, int readMilliseconds, double seconds)
{
    Vesk::BankDocument document;
    const auto slot = loadSlot (file);
    std::vector<std::unique_ptr<Vesk::SlotPreview>> previews;
    std::vector<juce::AudioSource*> sources;
    std::atomic<int> fellBehind { 0 };

    for (int i = 0; i < Vesk::BankDocument::numSlots; ++i)
    {
        document.setSlot (i, slot);
        previews.push_back (std::make_unique<Vesk::SlotPreview> (document, i));
        previews.back()->setSample();
        previews.back()->onProblem = [&fellBehind] (const juce::String&) { ++fellBehind; };
        sources.push_back (previews.back().get());
    }

    Vesk::PreviewMixer mixer (sources);
    StandInDevice device (mixer);
    runUntil ([] { return false; }, 100.0);

    slowReadMilliseconds = readMilliseconds;
    device.resetCounts();

    for (auto& preview : previews)
        preview->toggle();

    runUntil ([] { return false; }, seconds * 1000.0);
    const auto playing = std::count_if (previews.begin(), previews.end(),
                                        [] (const auto& preview) { return preview->getPlayState() == Vesk::playing; });

    for (auto& preview : previews)
        preview->changeState (Vesk::stopped);

    slowReadMilliseconds = 0;
    std::printf ("eight slots, %d ms a read (%d reads): %d of %d callbacks late (longest %.2f ms), %d slots fell "
                 "behind, %d playing at the end\n",
                 readMilliseconds, slowedReads.load(), device.getLateCallbacks(), device.getCallbacks(),
                 device.getLongestCallbackMs(), fellBehind.load(), (int) playing);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto mp3Minutes = argc > 1 ? std::atof (argv[1]) : 10.0;
    const auto readMilliseconds = argc > 2 ? std::atoi (argv[2]) : 20;

    const juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    folder.createDirectory();

    const auto shortWav = writeTone (folder.getChildFile ("short.wav"), 2.0);
    const auto longWav = writeTone (folder.getChildFile ("long.wav"), mp3Minutes * 60.0);
    const auto mp3 = folder.getChildFile ("long.mp3");
    juce::ChildProcess lame;

    if (! lame.start (
            juce::StringArray { "lame", "--quiet", "-b", "128", longWav.getFullPathName(), mp3.getFullPathName() })
        || (lame.readAllProcessOutput(), lame.getExitCode() != 0))
    {
        std::fprintf (stderr, "lame couldn't make the MP3\n");
        return 1;
    }

    longWav.deleteFile();

    timeFirstSound ("2 s WAV", shortWav);
    timeFirstSound ((juce::String (mp3Minutes) + "-minute MP3").toRawUTF8(), mp3);
    playEightFromSlowFolder (mp3, readMilliseconds, 20.0);

    folder.deleteRecursively();
    return 0;
}
