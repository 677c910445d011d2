#include "UiTestFixtures.h"

#include "slot/CommandIDs.h"
#include "slot/PreparedSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace UiTestFixtures;

// How the audio thread is shown to allocate nothing: every operator new of the test program passes through here,
// and counts when the thread it runs on has asked to be counted. Only the stand-in device's thread asks, and
// only while it is inside the editor's audio callback.
// Under a sanitizer, whose own operator new the libraries it wraps use, the count is left to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KELPO_SANITIZED_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KELPO_SANITIZED_BUILD 1
 #endif
#endif

namespace
{
thread_local bool countsAllocations = false;
std::atomic<int> allocationsCounted { 0 };

#ifdef KELPO_SANITIZED_BUILD
constexpr bool allocationsAreCounted = false;
#else
constexpr bool allocationsAreCounted = true;
#endif
} // namespace

#ifndef KELPO_SANITIZED_BUILD

[[gnu::noinline]] void* operator new (std::size_t size)
{
    if (countsAllocations)
        ++allocationsCounted;

    if (auto* memory = std::malloc (size > 0 ? size : 1))
        return memory;

    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete (void* memory) noexcept
{
    std::free (memory);
}

// <new> declares the sized form only where sized deallocation is on, which clang 14 leaves off by default.
 #ifndef __cpp_sized_deallocation
void operator delete (void* memory, std::size_t) noexcept;
 #endif

[[gnu::noinline]] void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
#endif

namespace
{
constexpr int blockSize = 512;
using Kind = Vesk::SlotPreview::Kind;

/** A tone with a partial at 40 % of the rate, which the two resamplers treat differently; the right channel
    is a quieter, other tone. */
juce::AudioBuffer<float> makeTestTone (int channels, double rate, double seconds)
{
    return makeSignal (channels, (int) (rate * seconds),
                       [rate] (int channel, int i)
                       {
                           const auto t = (double) i / rate;
                           const auto twoPi = juce::MathConstants<double>::twoPi;
                           const auto low = std::sin (twoPi * (channel == 0 ? 1000.0 : 700.0) * t);
                           const auto high = std::sin (twoPi * 0.4 * rate * t);
                           return (float) ((channel == 0 ? 0.5 : 0.25) * (0.8 * low + 0.2 * high));
                       });
}

/** A bank editor of its own settings, which the test pulls in place of an audio device at 44100 Hz. */
struct PreviewRig
{
    explicit PreviewRig (const juce::File& settingsFolder)
        : editor (settingsFolder)
    {
        editor.shutdownAudio();
        editor.prepareToPlay (blockSize, 44100.0);
        // The commands reach the editor as from a key with no slot focused.
        editor.getCommandManager().setFirstCommandTarget (&editor);
    }

    ~PreviewRig()
    {
        editor.getCommandManager().setFirstCommandTarget (nullptr);
        editor.releaseResources();
    }

    juce::AudioBuffer<float> pull()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        editor.getNextAudioBlock ({ &block, 0, blockSize });
        return block;
    }

    /** What the device hears of the slot from the press for this many samples, the mix's half level undone. */
    std::vector<float> play (int index, Kind kind, int length)
    {
        auto& preview = slotOf (editor, index).getPreview();
        std::vector<float> heard;

        if (preview.toggle (kind) != Vesk::SlotPreview::Toggle::started || ! waitUntilReady (preview))
            return heard;

        while ((int) heard.size() < length)
        {
            const auto block = pull();

            for (int i = 0; i < blockSize; ++i)
                heard.push_back (2.0f * block.getSample (0, i));
        }

        heard.resize ((size_t) length);
        return heard;
    }

    Vesk::KelpoAppWindow editor;
};

/** The samples of the one file the export wrote in the slot's folder, as the file's reader gives them. */
std::vector<float> exportedSamples (const juce::File& exportFolder, int slotNumber)
{
    const auto files = exportFolder.findChildFiles (juce::File::findFiles, true, "*.wav");
    std::vector<float> samples;

    for (const auto& file : files)
    {
        if (file.getParentDirectory().getFileName() != juce::String (slotNumber))
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    }

    return samples;
}

double rmsDecibels (const std::vector<float>& samples, size_t from, size_t to)
{
    double squares = 0.0;

    for (auto i = from; i < to; ++i)
        squares += (double) samples[i] * samples[i];

    return juce::Decibels::gainToDecibels (std::sqrt (squares / (double) (to - from)));
}
} // namespace

TEST (WrittenPreview, PlaysExactlyTheSamplesTheExportWrites)
{
    TempFolder temp;

    const struct
    {
        const char* name;
        double rate;
        bool highQuality = false;
        juce::Range<double> kept { 0.0, 1.0 }; // as fractions of the source
        Vesk::ChannelChoice channel = Vesk::ChannelChoice::left;
        float gainDecibels = 0.0f;
        Vesk::Levels levels = Vesk::Levels::eachSample;
        bool dither = false;
    } cases[] = {
        { "22.05 kHz", 22050.0 },
        { "44.1 kHz", 44100.0 },
        { "48 kHz", 48000.0 },
        { "96 kHz", 96000.0 },
        { "48 kHz, band-limited", 48000.0, true },
        { "96 kHz, band-limited", 96000.0, true },
        { "trimmed, its moved end faded", 48000.0, false, { 0.2, 0.7 } },
        { "trimmed, band-limited", 96000.0, true, { 0.1, 0.6 } },
        { "the right channel", 48000.0, false, { 0.0, 1.0 }, Vesk::ChannelChoice::right },
        { "both channels mixed, band-limited", 22050.0, true, { 0.0, 1.0 }, Vesk::ChannelChoice::mix },
        { "6 dB quieter", 44100.0, false, { 0.0, 1.0 }, Vesk::ChannelChoice::left, -6.0f },
        { "6 dB louder, scaled back from full scale", 48000.0, false, { 0.0, 1.0 }, Vesk::ChannelChoice::left, 6.0f },
        { "the bank levelled as one, trimmed",
          48000.0,
          false,
          { 0.3, 0.8 },
          Vesk::ChannelChoice::left,
          -2.0f,
          Vesk::Levels::bankAsOne },
        { "dithered", 96000.0, false, { 0.0, 1.0 }, Vesk::ChannelChoice::left, 0.0f, Vesk::Levels::eachSample, true },
    };

    auto row = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = temp.getFile ("case" + juce::String (++row));
        ASSERT_TRUE (folder.createDirectory());
        const auto source = writeWav (folder.getChildFile ("tone.wav"), makeTestTone (2, c.rate, 0.4), c.rate);
        const auto louder = writeWav (folder.getChildFile ("louder.wav"),
                                      makeSignal (1, 4410, [] (int, int i) { return i % 2 == 0 ? 0.9f : -0.9f; }));

        PreviewRig rig (folder.getChildFile ("settings"));
        auto& document = rig.editor.getDocument();
        auto& commands = rig.editor.getCommandManager();

        if (c.highQuality)
        {
            ASSERT_TRUE (commands.invokeDirectly (Vesk::CommandIDs::highQualityResampling, false));
        }

        if (c.dither)
        {
            ASSERT_TRUE (commands.invokeDirectly (Vesk::CommandIDs::ditherTo16Bits, false));
        }

        ASSERT_TRUE (loadAndWait (slotOf (rig.editor, 0), louder));
        ASSERT_TRUE (loadAndWait (slotOf (rig.editor, 2), source));

        if (c.channel != Vesk::ChannelChoice::left)
        {
            slotOf (rig.editor, 2).setChannelChoice (c.channel);
            ASSERT_TRUE (waitForSlots (rig.editor));
            ASSERT_EQ (document.getSlot (2).channel, c.channel);
        }

        const auto length = (double) document.getSlot (2).measured.lengthInSamples;
        document.setKeptRange (
            2, { juce::roundToInt (c.kept.getStart() * length), juce::roundToInt (c.kept.getEnd() * length) });
        document.setGain (2, c.gainDecibels);
        document.setLevels (c.levels);

        const auto heard = rig.play (2, Kind::written, (int) (0.5 * 44100.0));
        ASSERT_TRUE (exportAndWait (rig.editor, folder.getChildFile ("card")));
        const auto exported = exportedSamples (folder.getChildFile ("card"), 3);

        ASSERT_GT (exported.size(), (size_t) 1000);
        ASSERT_GT (heard.size(), exported.size());

        for (size_t i = 0; i < exported.size(); ++i)
            ASSERT_EQ (heard[i], exported[i]) << "sample " << i << " of " << exported.size();

        for (auto i = exported.size(); i < heard.size(); ++i)
            ASSERT_EQ (heard[i], 0.0f) << "after the end, sample " << i;
    }
}

TEST (WrittenPreview, TheSourcePlaysAtTheWrittenLevelAndTheSlotShowsWhichOnePlays)
{
    TempFolder temp;
    const auto source = writeWav (temp.getFile ("tone.wav"), makeTestTone (1, 96000.0, 1.0), 96000.0);
    PreviewRig rig (temp.getFile ("settings"));
    auto& slot = slotOf (rig.editor, 1);
    ASSERT_TRUE (loadAndWait (slot, source));
    rig.editor.getDocument().setGain (1, -4.0f);

    auto& commands = rig.editor.getCommandManager();
    const auto& sourceLabel = child<juce::Label> (slot, "source");
    const auto playSource = Vesk::CommandIDs::playSourceSlot (1);
    EXPECT_TRUE (commands.getKeyMappings()
                     ->getKeyPressesAssignedToCommand (playSource)
                     .contains (juce::KeyPress ('2', juce::ModifierKeys::shiftModifier, 0)))
        << "Shift and the slot's number";

    constexpr int length = 30000;
    const auto written = rig.play (1, Kind::written, length);
    ASSERT_EQ (written.size(), (size_t) length);
    EXPECT_FALSE (sourceLabel.isVisible()) << "the written sample plays";

    // The source by its command while the written sample plays: it takes over at once.
    ASSERT_TRUE (commands.invokeDirectly (playSource, false));
    auto& preview = slot.getPreview();
    EXPECT_EQ (preview.getKind(), Kind::source);
    EXPECT_TRUE (sourceLabel.isVisible()) << "the slot says that the source plays";
    ASSERT_TRUE (waitUntilReady (preview));

    std::vector<float> fromSource;

    while (fromSource.size() < (size_t) length)
    {
        const auto block = rig.pull();

        for (int i = 0; i < blockSize; ++i)
            fromSource.push_back (2.0f * block.getSample (0, i));
    }

    // The same loudness, over whole periods of the tone away from the ends.
    const auto writtenLevel = rmsDecibels (written, 4410, 26460);
    EXPECT_NEAR (rmsDecibels (fromSource, 4410, 26460), writtenLevel, 0.05);
    EXPECT_LT (writtenLevel, -10.0) << "the user's gain is heard in both";

    // Play goes back to the written sample, and the label goes.
    ASSERT_TRUE (commands.invokeDirectly (Vesk::CommandIDs::playSlot (1), false));
    EXPECT_EQ (preview.getKind(), Kind::written);
    EXPECT_FALSE (sourceLabel.isVisible());
    preview.changeState (Vesk::stopped);
}

TEST (WrittenPreview, AShortSoundIsHeardWholeAndALongOneKeepsItsTimeWhereItsMakerFellBehind)
{
    constexpr double rate = 1000.0;
    std::vector<float> ramp (3000);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) (i + 1);

    // Held whole: nothing may start before all is made.
    Vesk::PreparedSound whole (3000, rate, 0);
    ASSERT_TRUE (whole.write (ramp.data(), 2999));
    EXPECT_FALSE (whole.isReady());
    whole.finish();
    EXPECT_TRUE (whole.isReady());

    // Through a ring of 500: ready a fifth of a second ahead, its samples in order across the ring's end.
    Vesk::PreparedSound ring (3000, rate, 500);
    ASSERT_TRUE (ring.write (ramp.data(), 199));
    EXPECT_FALSE (ring.isReady());
    ASSERT_TRUE (ring.write (ramp.data() + 199, 301));
    EXPECT_TRUE (ring.isReady());

    std::vector<float> heard (400);
    ring.read (heard.data(), 400);
    EXPECT_EQ (heard.front(), 1.0f);
    EXPECT_EQ (heard.back(), 400.0f);

    ASSERT_TRUE (ring.write (ramp.data() + 500, 300)) << "there is room for what was read";
    ring.read (heard.data(), 400);
    EXPECT_EQ (heard.front(), 401.0f);
    EXPECT_EQ (heard.back(), 800.0f);
    EXPECT_EQ (ring.getMissedSamples(), 0);

    // The maker is 100 samples behind: they play as silence, counted, and the sound keeps its time.
    ring.read (heard.data(), 100);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (heard.data(), 100), 0.0f);
    EXPECT_EQ (ring.getMissedSamples(), 100);
    ASSERT_TRUE (ring.write (ramp.data() + 800, 400));
    ring.read (heard.data(), 100);
    EXPECT_EQ (heard.front(), 901.0f) << "what fell behind is skipped";

    // A full ring holds its maker back until the audio thread reads on.
    std::atomic<bool> written { false };
    std::thread maker (
        [&]
        {
            written = ring.write (ramp.data() + 1200, 1000);
            ring.finish();
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (written.load()) << "500 samples of room for 1000";

    for (int i = 0; i < 100 && ! written; ++i)
    {
        ring.read (heard.data(), 100);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    maker.join();
    EXPECT_TRUE (written.load());

    // A stopped sound lets a waiting maker go.
    Vesk::PreparedSound stopped (3000, rate, 100);
    ASSERT_TRUE (stopped.write (ramp.data(), 100));
    std::thread waiting ([&] { written = stopped.write (ramp.data(), 100); });
    stopped.stop();
    waiting.join();
    EXPECT_FALSE (written.load());
}

TEST (WrittenPreview, APreviewThatCantKeepUpPlaysSilenceAndTheStatusLineSaysSo)
{
    TempFolder temp;
    // Half a minute: played as it is made, a few seconds ahead.
    const auto file = writeWav (temp.getFile ("long.wav"), makeTestTone (1, 48000.0, 30.0), 48000.0);
    PreviewRig rig (temp.getFile ("settings"));
    auto& slot = slotOf (rig.editor, 0);
    ASSERT_TRUE (loadAndWait (slot, file));
    auto& preview = slot.getPreview();
    ASSERT_EQ (preview.toggle(), Vesk::SlotPreview::Toggle::started);
    ASSERT_TRUE (waitUntilReady (preview));

    // A device that pulls as fast as it can, far faster than the sample is converted: it never waits for it.
    auto silentBlocks = 0;

    for (int i = 0; i < 3000; ++i)
        silentBlocks += rig.pull().getMagnitude (0, 0, blockSize) == 0.0f;

    EXPECT_GT (silentBlocks, 100);

    const auto& status = child<juce::Label> (rig.editor, "status");
    const juce::String expected ("Slot 1: the preview couldn't keep up; parts were silent");
    EXPECT_TRUE (runUntil ([&status, &expected] { return status.getText() == expected; })) << status.getText();
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_TRUE (runUntil ([&preview] { return preview.getPlayState() == Vesk::stopped; }))
        << "played to its end, in silence where it fell behind";
}

namespace
{
/** A 40-second MP3 made with lame; an empty File without it. */
juce::File encodeLongMp3 (const TempFolder& temp)
{
    const auto lame = juce::File ("/usr/bin/lame");

    if (! lame.existsAsFile())
        return {};

    const auto wav = writeWav (temp.getFile ("long.wav"), makeTestTone (2, 44100.0, 40.0), 44100.0);
    const auto mp3 = temp.getFile ("long.mp3");
    juce::ChildProcess lameRun;

    if (! lameRun.start (juce::StringArray { lame.getFullPathName(), "--quiet", "-b", "128", wav.getFullPathName(),
                                             mp3.getFullPathName() }))
        return {};

    lameRun.readAllProcessOutput();
    return lameRun.getExitCode() == 0 ? mp3 : juce::File();
}

/** The read and write system calls a thread of this process has made so far (Linux's per-thread I/O count). */
juce::int64 systemCallsOfThread (pid_t thread)
{
    const auto io = juce::File ("/proc/self/task/" + juce::String (thread) + "/io").loadFileAsString();
    juce::int64 calls = 0;

    for (const auto& line : juce::StringArray::fromLines (io))
        if (line.startsWith ("syscr:") || line.startsWith ("syscw:"))
            calls += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return calls;
}

/** Pulls the editor like an audio device, about four times faster than real time, counting what its
    callbacks allocate. */
class CountingDevice
{
public:
    explicit CountingDevice (juce::AudioSource& sourceToPull)
        : source (sourceToPull)
    {
        thread = std::thread ([this] { run(); });

        while (threadId == 0)
            std::this_thread::yield();
    }

    ~CountingDevice()
    {
        finished = true;
        thread.join();
    }

    /** Allocates once on the device's thread, inside a counted callback, and reads a file there. */
    void misbehaveOnce() { misbehave = true; }

    pid_t getThreadId() const noexcept { return threadId; }
    int blocksPulled() const noexcept { return blocks; }

private:
    void run()
    {
        threadId = (pid_t)::syscall (SYS_gettid);
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (! finished)
        {
            countsAllocations = true;
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));

            if (misbehave.exchange (false))
            {
                auto allocated = std::make_unique<int> (1);
                juce::ignoreUnused (juce::File ("/proc/self/stat").loadFileAsString(), allocated);
            }

            countsAllocations = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    }

    juce::AudioSource& source;
    std::thread thread;
    std::atomic<pid_t> threadId { 0 };
    std::atomic<bool> finished { false }, misbehave { false };
    std::atomic<int> blocks { 0 };
};
} // namespace

TEST (WrittenPreview, TheAudioThreadNeitherAllocatesNorReadsAFileWhileALongMp3Plays)
{
    TempFolder temp;
    const auto mp3 = encodeLongMp3 (temp);

    if (mp3 == juce::File())
        GTEST_SKIP() << "lame is not installed";

    Vesk::KelpoAppWindow editor (temp.getFile ("settings"));
    editor.shutdownAudio();
    auto& slot = slotOf (editor, 0);
    ASSERT_TRUE (loadAndWait (slot, mp3));
    auto& preview = slot.getPreview();

    editor.prepareToPlay (blockSize, 44100.0);
    CountingDevice device (editor);
    const auto waitForBlocks = [&device] (int count)
    {
        const auto until = device.blocksPulled() + count;
        return runUntil ([&device, until] { return device.blocksPulled() >= until; }, 20000);
    };

    // The counts see what the device's thread does.
    ASSERT_TRUE (waitForBlocks (2));
    allocationsCounted = 0;
    auto systemCalls = systemCallsOfThread (device.getThreadId());
    device.misbehaveOnce();
    ASSERT_TRUE (waitForBlocks (2));
    if constexpr (allocationsAreCounted)
    {
        ASSERT_GE (allocationsCounted.load(), 1) << "an allocation on the device's thread is counted";
    }

    ASSERT_GT (systemCallsOfThread (device.getThreadId()), systemCalls) << "a file read there is counted";

    allocationsCounted = 0;
    systemCalls = systemCallsOfThread (device.getThreadId());

    // The written sample, converted ahead as it plays; a stop that fades it out; then the source.
    ASSERT_EQ (preview.toggle (Kind::written), Vesk::SlotPreview::Toggle::started);
    ASSERT_TRUE (runUntil ([&preview] { return preview.getPlayState() == Vesk::playing; }, 20000));
    ASSERT_TRUE (waitForBlocks (200));
    preview.stop();
    ASSERT_TRUE (runUntil ([&preview] { return preview.getPlayState() == Vesk::stopped; }, 20000));
    ASSERT_EQ (preview.toggle (Kind::source), Vesk::SlotPreview::Toggle::started);
    ASSERT_TRUE (runUntil ([&preview] { return preview.getPlayState() == Vesk::playing; }, 20000));
    ASSERT_TRUE (waitForBlocks (200));
    EXPECT_GT (preview.getPosition(), 1.0);

    EXPECT_EQ (allocationsCounted.load(), 0);
    EXPECT_EQ (systemCallsOfThread (device.getThreadId()), systemCalls);
    preview.changeState (Vesk::stopped);
}
