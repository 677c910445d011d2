#include "UiTestFixtures.h"

#include "editor/UserSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace UiTestFixtures;

namespace
{
/** For the scope, ALSA's default device is its file plugin over the null device: no sound card is opened,
    and what the program plays lands in a WAV file. The null device has no clock, so the audio thread runs
    as fast as it can. */
class FileAsSoundCard
{
public:
    explicit FileAsSoundCard (const TempFolder& temp)
        : config (temp.getFile ("asound.conf")),
          output (temp.getFile ("played.wav")),
          previous (std::getenv ("ALSA_CONFIG_PATH") != nullptr ? std::getenv ("ALSA_CONFIG_PATH") : "")
    {
        // The file plugin writes what reaches it, and its header can't tell floats from integers: a plug in
        // front hands it 16-bit integers, whatever the program asks for.
        config.replaceWithText ("pcm.!default {\n"
                                "    type plug\n"
                                "    slave { pcm \"toFile\" format S16_LE }\n"
                                "}\n"
                                "pcm.toFile {\n"
                                "    type file\n"
                                "    slave.pcm { type null }\n"
                                "    file \""
                                + output.getFullPathName()
                                + "\"\n"
                                  "    format \"wav\"\n"
                                  "}\n");
        setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    }

    ~FileAsSoundCard()
    {
        if (previous.isEmpty())
            unsetenv ("ALSA_CONFIG_PATH");
        else
            setenv ("ALSA_CONFIG_PATH", previous.toRawUTF8(), 1);
    }

    const juce::File config, output;

private:
    const juce::String previous;
};

/** The frames of a 16-bit WAV as floats, with its rate; the header's sizes are not trusted (a device closed in
    a hurry may leave them unset). */
struct Played
{
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples; // interleaved
};

Played readPlayed (const juce::File& file)
{
    juce::MemoryBlock bytes;
    Played played;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 44)
        return played;

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    for (size_t at = 12; at + 8 <= size;)
    {
        const auto id = juce::String (reinterpret_cast<const char*> (data + at), 4);
        const auto length = juce::ByteOrder::littleEndianInt (data + at + 4);

        if (id == "fmt ")
        {
            played.channels = juce::ByteOrder::littleEndianShort (data + at + 10);
            played.sampleRate = juce::ByteOrder::littleEndianInt (data + at + 12);
            played.bits = juce::ByteOrder::littleEndianShort (data + at + 22);
        }
        else if (id == "data")
        {
            for (auto p = at + 8; played.bits == 16 && p + 2 <= size; p += 2)
                played.samples.push_back ((float) (juce::int16) juce::ByteOrder::littleEndianShort (data + p)
                                          / 32768.0f);

            break;
        }

        at += 8 + length + (length & 1);
    }

    return played;
}
} // namespace

TEST (PreviewOutputOnScreen, PlaysTheSlotIntoTheChosenDeviceAtHalfItsLevelAndAtTheDevicesRate)
{
    TempFolder temp;
    const FileAsSoundCard card (temp);
    const auto settingsFolder = temp.getFile ("settings");

    // 441 Hz at half scale for two seconds: the slot's gain takes its peak to 0.67.
    const auto tone = writeWav (
        temp.getFile ("tone.wav"),
        makeSignal (1, 88200,
                    [] (int, int i)
                    { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * 441.0f * (float) i / 44100.0f); }));

    // Chosen once, in the dialog, at 48000 Hz ...
    {
        Vesk::KelpoAppWindow editor (settingsFolder);
        editor.openAudioOutput();
        ASSERT_NE (editor.deviceManager.getCurrentAudioDevice(), nullptr) << "the file stands in for a sound card";

        editor.showAudioOutputDialog();
        auto setup = editor.deviceManager.getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        ASSERT_EQ (editor.deviceManager.setAudioDeviceSetup (setup, true), "");

        ASSERT_TRUE (runUntil (
            [&settingsFolder]
            {
                const auto stored = Vesk::UserSettings (settingsFolder).getAudioOutput();
                return stored != nullptr && stored->getDoubleAttribute ("audioDeviceRate") == 48000.0;
            }));
    }

    ASSERT_TRUE (card.output.deleteFile());

    // ... and found again by the next start.
    Vesk::KelpoAppWindow editor (settingsFolder);
    auto& slot = slotOf (editor, 0);
    ASSERT_TRUE (loadAndWait (slot, tone));

    editor.openAudioOutput();
    auto* device = editor.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);

    child<juce::TextButton> (slot, "play").onClick();
    ASSERT_EQ (slot.getPreview().getPlayState(), Vesk::starting);

    // Without a clock the tone is through in moments; the file grows as long as the device runs.
    ASSERT_TRUE (runUntil ([&slot] { return slot.getPreview().getPlayState() == Vesk::stopped; }, 10000));
    editor.shutdownAudio();

    const auto played = readPlayed (card.output);
    ASSERT_EQ (played.sampleRate, 48000.0);
    ASSERT_EQ (played.channels, 2);
    ASSERT_EQ (played.bits, 16);

    // The first second of sound: the device played silence until Play was pressed.
    const auto frames = played.samples.size() / 2;
    size_t first = 0;

    while (first < frames && std::abs (played.samples[2 * first]) < 0.01f)
        ++first;

    ASSERT_GE (frames - first, (size_t) 48000) << "a second of sound after the first";

    int crossings = 0;
    float peak = 0.0f;
    double squares = 0.0;

    for (size_t i = first; i < first + 48000; ++i)
    {
        const auto left = played.samples[2 * i], right = played.samples[2 * i + 1];
        EXPECT_EQ (left, right) << "the same on both channels, at frame " << i;

        if (i > first && (played.samples[2 * (i - 1)] < 0.0f) != (left < 0.0f))
            ++crossings;

        peak = std::max (peak, std::abs (left));
        squares += (double) left * left;

        if (HasFailure())
            break;
    }

    // 441 periods, two crossings each; the mix plays each slot at half its level.
    EXPECT_NEAR (crossings, 882, 2);
    EXPECT_NEAR (peak, 0.5f * 0.67f, 0.01f);
    EXPECT_NEAR (std::sqrt (squares / 48000.0), 0.5 * 0.67 / std::sqrt (2.0), 0.005);
}

TEST (PreviewOutputOnScreen, ARememberedOutputThatIsGoneGivesWayToTheDefault)
{
    TempFolder temp;
    const FileAsSoundCard card (temp);

    for (const auto* remembered : { "unplugged", "" })
    {
        SCOPED_TRACE (remembered);
        const auto settingsFolder = temp.getFile ("settings").getChildFile (remembered[0] == 0 ? "none" : remembered);
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "ALSA");
        state.setAttribute ("audioOutputDeviceName", remembered);
        Vesk::UserSettings (settingsFolder).setAudioOutput (state);

        Vesk::KelpoAppWindow editor (settingsFolder);
        editor.openAudioOutput();
        ASSERT_NE (editor.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (editor.deviceManager.getCurrentAudioDevice()->getName(), "Default ALSA Output");
        EXPECT_EQ (child<Vesk::StatusLine> (editor, "status").getText(),
                   remembered[0] == 0 ? "" : "unplugged isn't connected: using ALSA default");
        editor.shutdownAudio();
    }
}
