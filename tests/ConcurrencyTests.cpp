#include "AudioFileBytes.h"

#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Pulls the editor's mix on a thread of its own, as the sound card's callback would. */
class AudioThreadStandIn
{
public:
    explicit AudioThreadStandIn (juce::AudioSource& sourceToPull) : source (sourceToPull)
    {
        source.prepareToPlay (blockSize, 44100.0);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThreadStandIn()
    {
        finished = true;
        thread.join();
        source.releaseResources();
    }

    int blocksPulled() const noexcept { return blocks; }
    bool producedOnlyFiniteSamples() const noexcept { return allFinite; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (! finished)
        {
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        allFinite = false;

            ++blocks;

            // Faster than a sound card, but slow enough that the files keep playing through a test.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    static constexpr int blockSize = 512;
    juce::AudioSource& source;
    std::atomic<bool> finished { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    std::thread thread;
};

class Concurrency : public testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        // Long enough to keep playing through the test: ten seconds of stereo.
        first = AudioFileBytes::wav (2, 16, 441000).saveAs (folder, "first.wav");
        second = AudioFileBytes::aiff (1, 24, 220500, 22050.0).saveAs (folder, "second.aif");
    }

    void TearDown() override { folder.deleteRecursively(); }

    static void play (Vesk::SampleComponent& slot)
    {
        slot.changeState (Vesk::stopped);
        slot.changeState (Vesk::starting);
    }

    static void waitForBlocks (const AudioThreadStandIn& audio, int count)
    {
        for (const auto start = audio.blocksPulled(); audio.blocksPulled() < start + count;)
            std::this_thread::yield();
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kelpo-concurrency", "");
    juce::File first, second;
};
} // namespace

TEST_F (Concurrency, LoadingIntoAPlayingSlotSwapsItsSourceSafely)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = editor.slots[0];
    slot.loadFile (first);
    editor.slots[1].loadFile (second);
    play (editor.slots[1]);

    AudioThreadStandIn audio (editor);

    for (int round = 0; round < 10; ++round)
    {
        play (slot);
        waitForBlocks (audio, 4);
        ASSERT_TRUE (slot.transportSource.isPlaying());

        const auto& next = round % 2 == 0 ? second : first;
        slot.loadFile (next);

        ASSERT_NE (slot.readerSource, nullptr);
        EXPECT_EQ (slot.getLoadedFile(), next);
        EXPECT_EQ (slot.fileSampleRate, next == first ? 44100.0 : 22050.0);
    }

    waitForBlocks (audio, 4);
    EXPECT_TRUE (audio.producedOnlyFiniteSamples());
}

TEST_F (Concurrency, ExportingWhileEverySlotPlaysWritesEverySample)
{
    Vesk::KelpoAppWindow editor;

    for (size_t i = 0; i < editor.slots.size(); ++i)
    {
        editor.slots[i].loadFile (i % 2 == 0 ? first : second);
        play (editor.slots[i]);
    }

    AudioThreadStandIn audio (editor);
    waitForBlocks (audio, 4);

    const auto exportFolder = folder.getChildFile ("export");
    const auto blocksBefore = audio.blocksPulled();
    editor.exportBankTo (exportFolder);
    const auto blocksDuringExport = audio.blocksPulled() - blocksBefore;
    EXPECT_EQ (editor.statusLabel.getText(), juce::String());

    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    for (int n = 1; n <= Vesk::KelpoAppWindow::numSlots; ++n)
    {
        const auto name = n % 2 == 1 ? "first" : "second";
        std::unique_ptr<juce::AudioFormatReader> written (manager.createReaderFor (
            exportFolder.getChildFile ("Bank 1").getChildFile (juce::String (n)).getChildFile (juce::String (name) + ".wav")));
        ASSERT_NE (written, nullptr) << "slot " << n;
        EXPECT_EQ (written->lengthInSamples, 441000) << "slot " << n;
    }

    // Playback went on while the export read the same files.
    EXPECT_GT (blocksDuringExport, 0);
    EXPECT_TRUE (audio.producedOnlyFiniteSamples());
}
