#include "UiTestFixtures.h"

#include "slot/SampleComponent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;

namespace
{
const juce::Colour lineGrey { 0xffcfd7df };
const juce::Colour mutedGrey { 0xff656d76 };
const juce::Colour accent { 0xff00adef };
const juce::Colour red { 0xffff0000 };
const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };
const juce::Rectangle<int> waveStrip { 7, 27, 242, 60 };

/** Sized and numbered as the bank editor does it. */
void setUpSlot (Vesk::SampleComponent& slot, int number = 1)
{
    slot.setSize (254, 154);
    slot.setSlotNumber (number);
}

float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

juce::Rectangle<int> column (int x)
{
    return { x, waveStrip.getY(), 1, waveStrip.getHeight() };
}

/** Waits for the thumbnail thread: it summarises from the start, so ink at the strip's right end means done. */
bool waitForWholeWaveform (Vesk::SampleComponent& slot)
{
    return runUntil ([&slot] { return countPixels (paintToImage (slot), { 240, 27, 8, 60 }, accent) > 0; });
}

void renameInEditor (juce::Label& label, const juce::String& name)
{
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    typeKeys (*label.getCurrentTextEditor(), name);
    ASSERT_TRUE (commitEdit (label));
    ASSERT_EQ (label.getText(), name);
}
} // namespace

TEST (SampleSlot, TakesADragOfOneWavAifOrMp3FileOnly)
{
    Vesk::SampleComponent slot;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    const struct
    {
        const char* name;
        juce::StringArray files;
        bool accepted;
    } cases[] = {
        { "upper-case WAV", { path ("kick.WAV") }, true },
        { "mixed-case Aif", { path ("kick.Aif") }, true },
        { "upper-case MP3", { path ("kick.MP3") }, true },
        { "wav among dots", { path ("kick.v2.wav") }, true },
        { "two files", { path ("a.wav"), path ("b.wav") }, false },
        { "aiff", { path ("kick.aiff") }, false },
        { "flac", { path ("kick.flac") }, false },
        { "ogg", { path ("kick.ogg") }, false },
        { "no extension", { path ("kick") }, false },
        { "wav without a dot", { path ("kickwav") }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (slot.isInterestedInFileDrag (c.files), c.accepted) << c.name;

        slot.fileDragEnter (c.files, 10, 10);
        EXPECT_EQ (slot.borderColour, c.accepted ? black : lineGrey) << c.name;

        slot.fileDragExit (c.files);
        EXPECT_EQ (slot.borderColour, lineGrey) << c.name;
    }
}

TEST (SampleSlot, ADropLoadsTheFileAndClearsTheBorderEvenWhenUnreadable)
{
    TempFolder temp;

    const struct
    {
        const char* name;
        juce::File file;
        bool loads;
    } cases[] = {
        { "readable", writeWav (temp.getFile ("snare.wav"), makeSignal (1, 441, square)), true },
        { "unreadable", writeJunk (temp.getFile ("noise.wav")), false },
    };

    for (const auto& c : cases)
    {
        Vesk::SampleComponent slot;
        setUpSlot (slot, 4);
        const juce::StringArray files { c.file.getFullPathName() };

        slot.fileDragEnter (files, 10, 10);
        ASSERT_EQ (slot.borderColour, black) << c.name;
        slot.filesDropped (files, 10, 10);

        EXPECT_EQ (slot.borderColour, lineGrey) << c.name;
        EXPECT_EQ (slot.readerSource != nullptr, c.loads) << c.name;
        EXPECT_EQ (slot.nameLabel.getText(), c.loads ? "snare" : "Chan 4") << c.name;
    }
}

namespace
{
enum class Event
{
    press,   // the play button's click handler
    deliver, // the message loop runs and delivers the transport's change messages
    pull,    // the audio device pulls one block
    toEnd,   // the audio device pulls until the file has ended
    load     // another file is loaded
};

/** A loaded slot whose transport the test pulls in place of an audio device. */
struct PlayRig
{
    PlayRig()
    {
        setUpSlot (slot);
        slot.transportSource.prepareToPlay (blockSize, 44100.0);
        slot.loadFile (first);
    }

    ~PlayRig()
    {
        slot.transportSource.releaseResources();
    }

    void pull()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        slot.transportSource.getNextAudioBlock ({ &buffer, 0, blockSize });
    }

    void run (Event event)
    {
        switch (event)
        {
            case Event::press:
                ASSERT_TRUE (slot.playButton.isEnabled());
                slot.playButton.onClick();
                break;

            case Event::deliver:
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                break;

            case Event::pull:
                pull();
                break;

            case Event::toEnd:
                for (int i = 0; i < 100 && slot.transportSource.isPlaying(); ++i)
                    pull();

                ASSERT_FALSE (slot.transportSource.isPlaying());
                break;

            case Event::load:
                slot.loadFile (second);
                break;
        }
    }

    static constexpr int blockSize = 512;
    TempFolder temp;
    const juce::File first = writeWav (temp.getFile ("first.wav"), makeSignal (2, 4410, square));
    const juce::File second = writeWav (temp.getFile ("second.wav"), makeSignal (1, 4410, square));
    Vesk::SampleComponent slot;
};
} // namespace

TEST (SampleSlot, PlayButtonAndTransportMoveThePlayState)
{
    using E = Event;

    const struct
    {
        const char* name;
        std::vector<Event> events;
        Vesk::PlayState state;
        bool transportPlaying;
        bool atStart;
    } cases[] = {
        { "press", { E::press }, Vesk::starting, true, true },
        { "press, message", { E::press, E::deliver }, Vesk::playing, true, true },
        { "press twice before the message", { E::press, E::press }, Vesk::stopping, false, true },
        { "press twice, message", { E::press, E::press, E::deliver }, Vesk::stopped, false, true },
        { "play, press again", { E::press, E::deliver, E::pull, E::pull, E::press, E::deliver }, Vesk::stopped, false, true },
        { "play to the end", { E::press, E::deliver, E::toEnd }, Vesk::playing, false, false },
        { "play to the end, message", { E::press, E::deliver, E::toEnd, E::deliver }, Vesk::stopped, false, true },
        { "end, then play again", { E::press, E::deliver, E::toEnd, E::deliver, E::press, E::deliver }, Vesk::playing, true, true },
        { "load while starting", { E::press, E::load }, Vesk::stopped, false, true },
        { "load while starting, message", { E::press, E::load, E::deliver }, Vesk::stopped, false, true },
        { "load while playing", { E::press, E::deliver, E::pull, E::load }, Vesk::stopped, false, true },
        { "load while playing, press", { E::press, E::deliver, E::pull, E::load, E::press, E::deliver }, Vesk::playing, true, true },
    };

    for (const auto& c : cases)
    {
        PlayRig rig;

        for (const auto event : c.events)
            rig.run (event);

        EXPECT_EQ (rig.slot.getPlayState(), c.state) << c.name;
        EXPECT_EQ (rig.slot.transportSource.isPlaying(), c.transportPlaying) << c.name;

        if (c.atStart)
            EXPECT_EQ (rig.slot.transportSource.getNextReadPosition(), 0) << c.name;
        else
            EXPECT_GT (rig.slot.transportSource.getCurrentPosition(), 0.09) << c.name;
    }
}

namespace
{
struct SlotLook
{
    juce::String name;
    juce::Colour nameColour;
    float gain;
    const juce::AudioFormatReaderSource* source;
    juce::StringPairArray metadata;
    bool playEnabled;
    juce::File file;
    double sampleRate;

    explicit SlotLook (const Vesk::SampleComponent& slot)
        : name (slot.nameLabel.getText()),
          nameColour (slot.nameLabel.findColour (juce::Label::textColourId)),
          gain (slot.transportSource.getGain()),
          source (slot.readerSource.get()),
          metadata (slot.fileMetadata),
          playEnabled (slot.playButton.isEnabled()),
          file (slot.getLoadedFile()),
          sampleRate (slot.fileSampleRate)
    {
    }
};

void expectSame (const SlotLook& before, const SlotLook& after, const std::string& context)
{
    EXPECT_EQ (after.name, before.name) << context;
    EXPECT_EQ (after.nameColour, before.nameColour) << context;
    EXPECT_EQ (after.gain, before.gain) << context;
    EXPECT_EQ (after.source, before.source) << context;
    EXPECT_TRUE (after.metadata == before.metadata) << context;
    EXPECT_EQ (after.playEnabled, before.playEnabled) << context;
    EXPECT_EQ (after.file, before.file) << context;
    EXPECT_EQ (after.sampleRate, before.sampleRate) << context;
}
} // namespace

TEST (SampleSlot, AnUnreadableFileLeavesTheSlotAsItWas)
{
    TempFolder temp;
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "snare top");
    const auto good = writeWav (temp.getFile ("good.wav"), makeSignal (2, 441, square), 48000.0, metadata);
    temp.getFile ("folder.wav").createDirectory();

    const struct
    {
        const char* name;
        juce::File file;
    } badFiles[] = {
        { "text named .wav", writeJunk (temp.getFile ("junk.wav")) },
        { "missing file", temp.getFile ("missing.wav") },
        { "folder", temp.getFile ("folder.wav") },
        { "cancelled chooser", juce::File() },
    };

    for (const bool loadedFirst : { false, true })
    {
        Vesk::SampleComponent slot;
        setUpSlot (slot, 6);

        if (loadedFirst)
        {
            slot.loadFile (good);
            ASSERT_NE (slot.readerSource, nullptr);
            ASSERT_EQ (slot.fileMetadata[juce::WavAudioFormat::bwavDescription], "snare top");
            renameInEditor (slot.nameLabel, "mine");
        }

        const SlotLook before (slot);

        for (const auto& bad : badFiles)
        {
            slot.loadFile (bad.file);
            expectSame (before, SlotLook (slot), std::string (bad.name) + (loadedFirst ? " into a loaded slot" : " into an empty slot"));
        }
    }
}

TEST (SampleSlot, LoadingAnotherFileReplacesTheTypedNameAndTheGain)
{
    TempFolder temp;
    const auto first = writeWav (temp.getFile ("first.wav"), makeSignal (1, 441, [] (int, int i) { return i == 7 ? 0.5f : 0.0f; }));
    // Its loudest sample is negative.
    const auto second = writeWav (temp.getFile ("second take.v2.wav"),
                                  makeSignal (2, 441, [] (int channel, int i) { return channel == 1 && i == 9 ? -0.25f : (i == 3 ? 0.1f : 0.0f); }));

    Vesk::SampleComponent slot;
    setUpSlot (slot, 2);

    slot.loadFile (first);
    EXPECT_EQ (slot.nameLabel.getText(), "first");
    EXPECT_EQ (slot.nameLabel.findColour (juce::Label::textColourId), mutedGrey);
    EXPECT_NEAR (slot.transportSource.getGain(), 1.34f, 1.0e-5f);
    EXPECT_TRUE (slot.playButton.isEnabled());

    renameInEditor (slot.nameLabel, "mine");

    slot.loadFile (second);
    EXPECT_EQ (slot.nameLabel.getText(), "second t");
    EXPECT_EQ (slot.nameLabel.findColour (juce::Label::textColourId), mutedGrey);
    EXPECT_NEAR (slot.transportSource.getGain(), 2.68f, 1.0e-5f);
    EXPECT_EQ (slot.getLoadedFile(), second);
    EXPECT_EQ (slot.readerSource->getTotalLength(), 441);
}

TEST (SampleSlot, TimerRepaintsOnlyWhenWhatTheSlotDrawsHasChanged)
{
    TempFolder temp;
    const auto first = writeWav (temp.getFile ("first.wav"), makeSignal (1, 4410, square));
    // As long as the first and as many channels: only its waveform differs.
    const auto second = writeWav (temp.getFile ("second.wav"), makeSignal (1, 4410, [] (int c, int i) { return square (c, i) * 0.2f; }));
    const juce::StringArray dragged { first.getFullPathName() };

    Vesk::SampleComponent slot;
    setUpSlot (slot);
    // The test ticks the timer itself.
    slot.stopTimer();

    const auto tick = [&slot]
    {
        slot.timerCallback();
        return slot.needsRepaint();
    };

    EXPECT_TRUE (slot.needsRepaint()) << "never drawn";
    EXPECT_FALSE (tick()) << "an idle slot skips its repaint";

    slot.fileDragEnter (dragged, 5, 5);
    EXPECT_TRUE (slot.needsRepaint()) << "the border changed";

    // A child's own repaint runs the slot's paint clipped to the child, which redraws no border.
    {
        juce::Image image (juce::Image::ARGB, 254, 154, true);
        juce::Graphics g (image);
        g.reduceClipRegion (slot.playButton.getBounds());
        slot.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (slot.needsRepaint()) << "a clipped paint leaves the border to the timer";
    EXPECT_FALSE (tick());

    slot.fileDragExit (dragged);
    EXPECT_TRUE (slot.needsRepaint()) << "the border changed back";
    EXPECT_FALSE (tick());

    slot.loadFile (first);
    EXPECT_TRUE (slot.needsRepaint()) << "a file arrived";
    ASSERT_TRUE (waitForWholeWaveform (slot));
    EXPECT_FALSE (tick()) << "a loaded slot at rest skips its repaint";

    slot.loadFile (second);
    ASSERT_TRUE (waitForWholeWaveform (slot));
    EXPECT_TRUE (slot.needsRepaint()) << "another waveform of the same length";
    EXPECT_FALSE (tick());

    slot.transportSource.prepareToPlay (512, 44100.0);
    slot.changeState (Vesk::starting);
    juce::AudioBuffer<float> buffer (1, 512);
    slot.transportSource.getNextAudioBlock ({ &buffer, 0, 512 });
    EXPECT_TRUE (slot.needsRepaint()) << "the play line moved";
    EXPECT_FALSE (tick());

    slot.changeState (Vesk::stopped);
    slot.transportSource.releaseResources();
}

TEST (SampleSlotPaint, AnEmptySlotShowsEmptyCentredInItsStrip)
{
    Vesk::SampleComponent slot;
    setUpSlot (slot);
    const auto image = paintToImage (slot);

    EXPECT_GT (countPixels (image, waveStrip, accent), 10) << "the word is drawn in the accent colour";
    EXPECT_EQ (countPixels (image, waveStrip, red), 0) << "no play line without a file";

    const auto ink = inkBounds (image, waveStrip, white).toFloat();
    EXPECT_NEAR (ink.getCentreX(), waveStrip.toFloat().getCentreX(), 1.5f) << ink.toString();
    EXPECT_NEAR (ink.getCentreY(), waveStrip.toFloat().getCentreY(), 2.0f) << ink.toString();
    EXPECT_LT (ink.getWidth(), 60.0f) << "one short word at 14 points: " << ink.toString();
    EXPECT_GT (ink.getHeight(), 8.0f) << ink.toString();
    EXPECT_LT (ink.getHeight(), 16.0f) << ink.toString();
}

TEST (SampleSlotPaint, BorderIsLightGreyAndBlackWhileAFileIsDraggedOver)
{
    TempFolder temp;
    const juce::StringArray files { temp.getFile ("kick.wav").getFullPathName() };

    Vesk::SampleComponent slot;
    setUpSlot (slot);

    // Points on the middle of the 2-pixel rounded border: left, top, right and bottom edges.
    const juce::Point<int> border[] = { { 2, 77 }, { 127, 2 }, { 251, 77 }, { 127, 151 } };

    const auto expectBorder = [&] (juce::Colour colour, const char* when)
    {
        const auto image = paintToImage (slot);

        for (const auto point : border)
            EXPECT_EQ (image.getPixelAt (point.x, point.y), colour) << when << " at " << point.toString();
    };

    expectBorder (lineGrey, "at rest");
    slot.fileDragEnter (files, 5, 5);
    expectBorder (black, "while dragged over");
    slot.fileDragExit (files);
    expectBorder (lineGrey, "after the drag left");
}

TEST (SampleSlotPaint, ALoadedSlotShowsItsLeftChannelAndThePlayLine)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("loud.wav"),
                                makeSignal (2, 44100, [] (int channel, int i) { return channel == 0 ? square (channel, i) : 0.0f; }));

    Vesk::SampleComponent slot;
    setUpSlot (slot);
    slot.transportSource.prepareToPlay (441, 44100.0);
    slot.loadFile (file);
    ASSERT_TRUE (waitForWholeWaveform (slot));

    auto image = paintToImage (slot);
    EXPECT_GT (countPixels (image, waveStrip, accent), 200 * 40) << "a ±0.9 square fills most of the strip";
    EXPECT_EQ (countPixels (image, column (6), red), 60) << "the play line stands at the start";
    EXPECT_EQ (countPixels (image, column (7), red), 60) << "the play line stands at the start";
    EXPECT_EQ (countPixels (image, column (9), red), 0);

    // Halfway through the file the line stands halfway across the strip.
    slot.changeState (Vesk::starting);
    juce::AudioBuffer<float> buffer (2, 441);

    for (int i = 0; i < 50; ++i)
        slot.transportSource.getNextAudioBlock ({ &buffer, 0, 441 });

    image = paintToImage (slot);
    EXPECT_EQ (countPixels (image, column (7), red), 0);
    EXPECT_GE (countPixels (image, { 125, 27, 6, 60 }, red), 60) << "x = 7 + 242 / 2";

    slot.changeState (Vesk::stopped);
    slot.transportSource.releaseResources();
}

TEST (SampleSlotPaint, OnlyTheLeftChannelIsDrawn)
{
    TempFolder temp;
    // The left channel is silent but for its last tenth; the right one is loud throughout.
    const auto file = writeWav (temp.getFile ("right.wav"),
                                makeSignal (2, 44100, [] (int channel, int i) { return channel == 1 || i > 39690 ? square (channel, i) : 0.0f; }));

    Vesk::SampleComponent slot;
    setUpSlot (slot);
    slot.loadFile (file);
    ASSERT_TRUE (waitForWholeWaveform (slot));

    EXPECT_EQ (countPixels (paintToImage (slot), { 10, 27, 200, 60 }, accent), 0);
}

TEST (SampleSlotPaint, AFileWithoutSamplesShowsAnEmptyStripWithTheLineAtTheStart)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("nothing.wav"), juce::AudioBuffer<float> (2, 0));

    Vesk::SampleComponent slot;
    setUpSlot (slot);
    slot.loadFile (file);
    ASSERT_NE (slot.readerSource, nullptr);
    EXPECT_EQ (slot.nameLabel.getText(), "nothing");

    const auto image = paintToImage (slot);
    EXPECT_EQ (countPixels (image, waveStrip, accent), 0) << "no waveform and no \"Empty\"";
    EXPECT_EQ (countPixels (image, column (7), red), 60);
    EXPECT_EQ (countPixels (image, waveStrip, red), 60) << "only the line at the start";
}

TEST (SampleSlot, IdleTimerRestsAndWakesForAnythingThatChangesTheSlot)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("rest.wav"), makeSignal (1, 4410, square));
    const juce::StringArray dragged { file.getFullPathName() };

    Vesk::SampleComponent slot;
    setUpSlot (slot);

    const auto tickUntilIdle = [&slot]
    {
        for (int i = 0; i <= Vesk::SampleComponent::idleTicksBeforeRest; ++i)
            slot.timerCallback();
    };

    struct Case
    {
        const char* event;
        std::function<void()> happen;
    };

    const Case cases[] = {
        { "a drag enters", [&] { slot.fileDragEnter (dragged, 5, 5); } },
        { "the drag leaves", [&] { slot.fileDragExit (dragged); } },
        { "a file is dropped", [&] { slot.filesDropped (dragged, 5, 5); } },
        { "the play state moves", [&] { slot.changeState (Vesk::stopping); } },
        { "it returns to stopped", [&] { slot.changeState (Vesk::stopped); } },
        { "another file is loaded", [&] { slot.loadFile (file); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.event);
        tickUntilIdle();
        ASSERT_FALSE (slot.isTimerRunning());

        c.happen();
        EXPECT_TRUE (slot.isTimerRunning());
    }

    // A playing slot keeps its timer: the play line moves on every tick.
    slot.transportSource.prepareToPlay (512, 44100.0);
    slot.changeState (Vesk::starting);
    juce::AudioBuffer<float> buffer (1, 512);
    slot.transportSource.getNextAudioBlock ({ &buffer, 0, 512 });
    tickUntilIdle();
    EXPECT_TRUE (slot.isTimerRunning());

    slot.changeState (Vesk::stopped);
    slot.transportSource.releaseResources();
}
