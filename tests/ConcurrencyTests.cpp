/*
 * Tests that the editor stays sound while its mix is pulled on another thread during slot loads,
 * an export and the editor's destruction. AudioThreadStandIn pulls the editor directly as an
 * AudioSource. StandInDeviceType hands the device manager a StandInDevice, whose thread calls the
 * manager back and writes into a DeviceLog shared with the test, so the log can still be read
 * after the device is deleted. Each test gets two ten-second files in a fresh temp folder, removed
 * in TearDown. The tests load and start slots first, and only then start pulling.
 */
#include "AudioFileBytes.h"
#include "UiTestFixtures.h"

#include "editor/KelpoAppWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

namespace
{
/** Pulls the editor's mix on a thread of its own, as the sound card's callback would. */
class AudioThreadStandIn
{
public:
    explicit AudioThreadStandIn (juce::AudioSource& sourceToPull)
        : source (sourceToPull)
    {
        // Prepared before the thread exists, so the first getNextAudioBlock finds a prepared
        // source.
        source.prepareToPlay (blockSize, 44100.0);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThreadStandIn()
    {
        // Resources are released only after the join, so no block can still be in progress inside
        // the source when they go.
        finished = true;
        thread.join();
        source.releaseResources();
    }

    // Both readers are called from the test thread while run writes the atomics on its own thread.
    int blocksPulled() const noexcept { return blocks; }
    bool producedOnlyFiniteSamples() const noexcept { return allFinite; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (! finished)
        {
            // The same 2-channel, 512-sample buffer is reused for every block.
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));

            // allFinite only ever goes from true to false, so a single non-finite sample in any
            // block stays recorded.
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

/** What a stand-in device did, kept beyond the device's life: the blocks it asked for, and whether its
    thread still calls back. */
struct DeviceLog
{
    std::atomic<int> blocks { 0 };
    std::atomic<bool> callingBack { false };
};

/** A sound card for a machine without one: a thread calls the device manager back, as a card's driver does,
    and counts the blocks it asked for. */
class StandInDevice : public juce::AudioIODevice
{
public:
    // The log is shared so the test can still read it after the device manager has deleted the
    // device.
    explicit StandInDevice (std::shared_ptr<DeviceLog> deviceLog)
        : juce::AudioIODevice (deviceName, deviceName),
          log (std::move (deviceLog))
    {
    }

    // Stopping here joins the thread, so it can't call back into a device that is being destroyed.
    ~StandInDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    // Only the output mask is kept; the requested rate and buffer size are ignored, and the fixed
    // 44100 Hz and 512 are reported instead.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // A null callback, or a start while the thread runs, is ignored, and the first callback
        // stays in place.
        if (newCallback == nullptr || thread.joinable())
            return;

        callback = newCallback;
        // The callback is prepared before the thread makes its first IO call.
        callback->audioDeviceAboutToStart (this);
        running = true;
        log->callingBack = true;
        thread = std::thread ([this] { run(); });
    }

    void stop() override
    {
        // Does nothing when no thread runs, so the close in the destructor after an earlier stop
        // is harmless.
        if (! thread.joinable())
            return;

        running = false;
        thread.join();
        // Cleared only after the join: once the test reads false, the last callback has returned.
        log->callingBack = false;
        callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return thread.joinable(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 16; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static inline const juce::String deviceName { "Stand-in" };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (running)
        {
            // No input channels are given; two output channels of blockSize samples are written.
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, blockSize, {});
            ++log->blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    static constexpr int blockSize = 512;
    static constexpr double rate = 44100.0;
    std::shared_ptr<DeviceLog> log;
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::thread thread;
};

class StandInDeviceType : public juce::AudioIODeviceType
{
public:
    explicit StandInDeviceType (std::shared_ptr<DeviceLog> deviceLog)
        : juce::AudioIODeviceType (StandInDevice::deviceName),
          log (std::move (deviceLog))
    {
    }

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        // The device has outputs only, so the input list is empty.
        return wantInputNames ? juce::StringArray() : juce::StringArray (StandInDevice::deviceName);
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // Any non-null output device maps to index 0, the only one.
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    // Any other name yields null.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // The device manager takes ownership.
        return outputName == StandInDevice::deviceName ? std::make_unique<StandInDevice> (log).release() : nullptr;
    }

private:
    std::shared_ptr<DeviceLog> log;
};

class Concurrency : public testing::Test
{
protected:
    void SetUp() override
    {
        // The temp file's unique path is made a directory here.
        folder.createDirectory();
        // Long enough to keep playing through the test: ten seconds of stereo.
        first = AudioFileBytes::wav (2, 16, 441000).saveAs (folder, "first.wav");
        // The second file is also ten seconds long: 220500 mono frames at 22050 Hz.
        second = AudioFileBytes::aiff (1, 24, 220500, 22050.0).saveAs (folder, "second.aif");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Sends stopped, then starting, so a start is asked for whether or not the slot was already
    // playing.
    static void play (Vesk::SampleComponent& slot)
    {
        slot.getPreview().changeState (Vesk::stopped);
        slot.getPreview().changeState (Vesk::starting);
    }

    // Counts from the blocks pulled at the call. With 10 already pulled and a count of 4, it waits
    // for 14. It returns false if waitUntil gives up.
    static bool waitForBlocks (const AudioThreadStandIn& audio, int count)
    {
        const auto start = audio.blocksPulled();
        return UiTestFixtures::waitUntil ([&audio, until = start + count] { return audio.blocksPulled() >= until; });
    }

    // A random name: test processes that run side by side must not share, and delete, one folder.
    const juce::File folder = juce::File::createTempFile ("kelpo-concurrency");
    juce::File first, second;
};
} // namespace

TEST_F (Concurrency, LoadingIntoAPlayingSlotSwapsItsSourceSafely)
{
    Vesk::KelpoAppWindow editor;
    auto& slot = UiTestFixtures::slotOf (editor, 0);
    const auto& inDocument = editor.getDocument().getSlot (0);
    ASSERT_TRUE (UiTestFixtures::loadAndWait (slot, first));
    ASSERT_TRUE (UiTestFixtures::loadAndWait (UiTestFixtures::slotOf (editor, 1), second));
    // Slot 1 keeps playing throughout, so the mix always holds a second source beside the slot
    // being swapped.
    play (UiTestFixtures::slotOf (editor, 1));

    AudioThreadStandIn audio (editor);

    for (int round = 0; round < 10; ++round)
    {
        play (slot);
        // Four fresh blocks make sure the audio thread is reading the slot when the next load
        // swaps its source.
        ASSERT_TRUE (waitForBlocks (audio, 4));
        ASSERT_TRUE (slot.getPreview().isPlaying());

        // Slot 0 begins with first, so round 0 loads second, round 1 first, and every round
        // changes the file.
        const auto& next = round % 2 == 0 ? second : first;
        ASSERT_TRUE (UiTestFixtures::loadAndWait (slot, next));

        ASSERT_TRUE (inDocument.isLoaded());
        EXPECT_EQ (inDocument.getFile(), next);
        // Each file's own rate: 44100 Hz for first, 22050 Hz for second.
        EXPECT_EQ (inDocument.measured.sampleRate, next == first ? 44100.0 : 22050.0);
    }

    // A few blocks after the last swap, so bad output from it would be seen.
    ASSERT_TRUE (waitForBlocks (audio, 4));
    EXPECT_TRUE (audio.producedOnlyFiniteSamples());
}

TEST_F (Concurrency, ExportingWhileEverySlotPlaysWritesEverySample)
{
    Vesk::KelpoAppWindow editor;

    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
    {
        auto& slot = UiTestFixtures::slotOf (editor, i);
        // Even indices get first and odd ones second; the export numbers slots from 1, so odd n is
        // first below.
        ASSERT_TRUE (UiTestFixtures::loadAndWait (slot, i % 2 == 0 ? first : second));
        play (slot);
    }

    AudioThreadStandIn audio (editor);
    ASSERT_TRUE (waitForBlocks (audio, 4));

    const auto exportFolder = folder.getChildFile ("export");
    const auto blocksBefore = audio.blocksPulled();
    ASSERT_TRUE (UiTestFixtures::exportAndWait (editor, exportFolder));
    // How many blocks the audio thread pulled while the export ran.
    const auto blocksDuringExport = audio.blocksPulled() - blocksBefore;
    EXPECT_EQ (UiTestFixtures::child<juce::Label> (editor, "status").getText(), "Bank 1 written: 8 samples");

    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    for (int n = 1; n <= Vesk::KelpoAppWindow::numSlots; ++n)
    {
        const auto name = n % 2 == 1 ? "first" : "second";
        std::unique_ptr<juce::AudioFormatReader> written (
            manager.createReaderFor (exportFolder.getChildFile ("Bank 1")
                                         .getChildFile (juce::String (n))
                                         .getChildFile (juce::String (name) + ".wav")));
        ASSERT_NE (written, nullptr) << "slot " << n;
        // The test expects 441000 samples for both files, twice the frames of second.
        EXPECT_EQ (written->lengthInSamples, 441000) << "slot " << n;
    }

    // Playback went on while the export read the same files.
    EXPECT_GT (blocksDuringExport, 0);
    EXPECT_TRUE (audio.producedOnlyFiniteSamples());
}

TEST_F (Concurrency, ClosingTheEditorWhileASlotPlaysStopsTheDeviceFirst)
{
    // Three rounds, each with a fresh editor, device and log.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        // Held by the test as well as the device, so it outlives the editor's reset.
        const auto log = std::make_shared<DeviceLog>();
        auto editor = std::make_unique<Vesk::KelpoAppWindow>();

        // The only type the device manager knows: the editor never reaches the machine's own devices.
        editor->deviceManager.addAudioDeviceType (std::make_unique<StandInDeviceType> (log));
        editor->openAudioOutput();
        ASSERT_EQ (editor->deviceManager.getAvailableDeviceTypes().size(), 1);
        ASSERT_NE (dynamic_cast<StandInDevice*> (editor->deviceManager.getCurrentAudioDevice()), nullptr);

        for (int i = 0; i < 2; ++i)
        {
            auto& slot = UiTestFixtures::slotOf (*editor, i);
            ASSERT_TRUE (UiTestFixtures::loadAndWait (slot, i == 0 ? first : second));
            play (slot);
        }

        // The device is pulling the previews; let the transports' messages arrive as well.
        auto& preview = UiTestFixtures::slotOf (*editor, 0).getPreview();
        ASSERT_TRUE (UiTestFixtures::runUntil (
            [&preview] { return preview.getPlayState() == Vesk::playing && preview.getPosition() > 0.0; }));

        // After this returns, callingBack must already be false: the device's thread was joined
        // while the editor was destroyed.
        editor.reset();

        EXPECT_FALSE (log->callingBack) << "the device stopped with the editor";
        // Shows the device really called back before it was stopped.
        EXPECT_GT (log->blocks.load(), 0);
    }
}
