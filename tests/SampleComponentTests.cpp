/*
 * Drives one bank slot's SampleComponent as the bank editor and an audio device would, and checks
 * what it shows and what its BankDocument holds. SlotRig gives each test a slot with its own
 * document and command manager. PlayRig adds a loaded file and stands in for the audio device: it
 * pulls the preview and delivers its posted messages by hand, so the play state moves only when a
 * test says. SlotLook snapshots the label, play button, document entry and painted image, so a
 * slot can be compared with itself before and after, or with one never loaded. Paint checks count
 * pixels of known colours in the waveform strip, the border and the play line.
 */
#include "UiTestFixtures.h"

#include "slot/SampleComponent.h"
#include "style/TransportLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;

namespace
{
// The colours paint checks look for. lineGrey is the border at rest and black the border while a
// file is dragged over. mutedGrey is a name taken from a file, accent the waveform and the empty
// slot's word, and red the play line.
const juce::Colour lineGrey { 0xffcfd7df };
const juce::Colour mutedGrey { 0xff656d76 };
const juce::Colour accent { 0xff00adef };
const juce::Colour red { 0xffff0000 };
const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };
// Where the waveform is drawn in a 254 × 154 slot: columns 7 to 248, rows 27 to 86.
const juce::Rectangle<int> waveStrip { 7, 27, 242, 60 };

/** A slot of its own bank, sized as the bank editor sizes it, with a command manager of its own whose
    commands go to the slot wherever the focus is. */
struct SlotRig
{
    // number is the slot's 1-based number, as in its default name "Chan 4"; index is the 0-based
    // one the document uses.
    explicit SlotRig (int number = 1)
        : index (number - 1)
    {
        slot.setSize (254, 154);
        // With the slot registered and made the first target, invokeDirectly reaches the slot's
        // commands wherever focus lies, which chooseFromMenu relies on.
        slot.setCommandManager (commands);
        commands.registerAllCommandsForTarget (&slot);
        commands.setFirstCommandTarget (&slot);
    }

    // Clears the manager's pointer before the members go, so the manager never points at a slot
    // already destroyed.
    ~SlotRig() { commands.setFirstCommandTarget (nullptr); }

    const Vesk::BankSlot& inDocument() const { return document.getSlot (index); }
    juce::Label& name() { return child<juce::Label> (slot, "name"); }
    juce::TextButton& play() { return child<juce::TextButton> (slot, "play"); }

    // index, commands and document are declared before slot, so they exist when slot is built from
    // document and index.
    const int index;
    juce::ApplicationCommandManager commands;
    Vesk::BankDocument document;
    Vesk::SampleComponent slot { document, index };
};

// A ±0.9 square wave with a period of 100 samples on every channel; a 4410-sample file holds about
// 44 periods.
float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

// One pixel wide and the strip's full 60 rows high, so a count of 60 means a full-height line in
// that column.
juce::Rectangle<int> column (int x)
{
    return { x, waveStrip.getY(), 1, waveStrip.getHeight() };
}

/** Waits for the thumbnail thread: it summarises from the start, so ink at the strip's right end means done. */
bool waitForWholeWaveform (Vesk::SampleComponent& slot)
{
    // Columns 236 to 243 lie at the strip's right end, which stops at 248.
    return runUntil ([&slot] { return countPixels (paintToImage (slot), { 236, 27, 8, 60 }, accent) > 0; });
}

void renameInEditor (juce::Label& label, const juce::String& name)
{
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    // The backspace is expected to remove the whole current name; the check on the label's text at
    // the end fails otherwise.
    label.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    typeKeys (*label.getCurrentTextEditor(), name);
    ASSERT_TRUE (commitEdit (label));
    ASSERT_EQ (label.getText(), name);
}
} // namespace

TEST (SampleSlot, TakesADragOfOneWavAifOrMp3FileOnly)
{
    SlotRig rig;
    auto& slot = rig.slot;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    // None of these paths exist, so acceptance is judged from the names alone. The extension's
    // case does not matter and only the part after the last dot counts. Aiff is taken, and two
    // files at once are refused.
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
        { "aiff", { path ("kick.aiff") }, true },
        { "an extension no format lists", { path ("kick.txt") }, false },
        { "no extension", { path ("kick") }, false },
        { "wav without a dot", { path ("kickwav") }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (slot.isInterestedInFileDrag (c.files), c.accepted) << c.name;

        // Entering shows the drop border only for a drag the slot takes; leaving always removes
        // it.
        slot.fileDragEnter (c.files, 10, 10);
        EXPECT_EQ (slot.showsDropTarget(), c.accepted) << c.name;

        slot.fileDragExit (c.files);
        EXPECT_FALSE (slot.showsDropTarget()) << c.name;
    }
}

TEST (SampleSlot, ADropLoadsTheFileAndClearsTheBorderEvenWhenUnreadable)
{
    TempFolder temp;

    // A 441-sample square wave that reads, and a .wav of junk that does not.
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
        // Slot 4, so a slot left unfilled keeps the default name "Chan 4".
        SlotRig rig (4);
        auto& slot = rig.slot;
        const juce::StringArray files { c.file.getFullPathName() };

        slot.fileDragEnter (files, 10, 10);
        ASSERT_TRUE (slot.showsDropTarget()) << c.name;
        slot.filesDropped (files, 10, 10);
        // The border goes at the drop itself, before the load, which runs on until isLoading turns
        // false, has ended.
        EXPECT_FALSE (slot.showsDropTarget()) << c.name;

        ASSERT_TRUE (runUntil ([&slot] { return ! slot.isLoading(); })) << c.name;
        EXPECT_EQ (rig.inDocument().isLoaded(), c.loads) << c.name;
        EXPECT_EQ (rig.inDocument().getFile(), c.loads ? c.file : juce::File()) << c.name;
        // A loaded file names the slot by its file name less the extension.
        EXPECT_EQ (rig.name().getText(), c.loads ? "snare" : "Chan 4") << c.name;
        EXPECT_EQ (rig.play().isEnabled(), c.loads) << c.name;
    }
}

namespace
{
enum class Event
{
    press,   // the play button's click handler
    deliver, // what Play asked for is made, and the play state follows what the audio thread did
    pull,    // the audio device pulls one block
    toEnd,   // the audio device pulls until the file has ended
    load     // another file is loaded
};

/** A loaded slot whose preview the test pulls in place of an audio device. */
struct PlayRig
{
    // Prepared before the load, as an audio device would, so presses can start play. The load's
    // result is kept in loaded for each test to assert.
    PlayRig()
    {
        slot.getPreview().prepareToPlay (blockSize, 44100.0);
        loaded = loadAndWait (slot, first);
    }

    ~PlayRig() { slot.getPreview().releaseResources(); }

    // One 512-sample block into a stereo buffer, as the device callback would.
    void pull()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        slot.getPreview().getNextAudioBlock ({ &buffer, 0, blockSize });
    }

    void run (Event event)
    {
        switch (event)
        {
            case Event::press:
            {
                auto& play = rig.play();
                ASSERT_TRUE (play.isEnabled());
                // Calls the button's click handler directly, with no mouse event.
                play.onClick();
                break;
            }

            case Event::deliver:
                // A starting preview must have its file ready before followAudioThread can move it
                // on, and waitUntilReady waits for that.
                if (slot.getPreview().getPlayState() == Vesk::starting)
                {
                    ASSERT_TRUE (waitUntilReady (slot.getPreview()));
                }

                // The play state catches up with what the audio thread did, then the messages it
                // posted are delivered, so the button follows too.
                slot.getPreview().followAudioThread();
                ASSERT_TRUE (deliverPostedMessages());
                break;

            case Event::pull: pull(); break;

            // The file is 4410 samples, about 8.6 blocks of 512, so 20 pulls run well past its
            // end.
            case Event::toEnd:
                // The file is nine blocks long.
                for (int i = 0; i < 20; ++i)
                    pull();

                break;

            // Loads the second, mono file over the first in whatever play state the events left.
            case Event::load: ASSERT_TRUE (loadAndWait (slot, second)); break;
        }
    }

    static constexpr int blockSize = 512;
    // temp comes first because first and second are written into it as they are built. rig comes
    // after them, and the constructor body runs once all exist.
    TempFolder temp;
    const juce::File first = writeWav (temp.getFile ("first.wav"), makeSignal (2, 4410, square));
    const juce::File second = writeWav (temp.getFile ("second.wav"), makeSignal (1, 4410, square));
    SlotRig rig;
    Vesk::SampleComponent& slot = rig.slot;
    bool loaded = false;
};
} // namespace

TEST (SampleSlot, PlayButtonAndTheAudioThreadMoveThePlayState)
{
    using E = Event;

    // After a press the preview is starting, already counts as playing, and sits at position 0. It
    // is playing, with its position past 0.01, only after a deliver, a pulled block and another
    // deliver; one 512-sample block at 44.1 kHz is about 0.0116 s of the file. A second press
    // before play is made asks for a stop that lands at the next deliver. Running past the end
    // still reads as playing until a deliver stops it. Loading another file stops it at once.
    const struct
    {
        const char* name;
        std::vector<Event> events;
        Vesk::PlayState state;
        bool playing;
        bool atStart;
    } cases[] = {
        { "press", { E::press }, Vesk::starting, true, true },
        { "press, made but not heard yet", { E::press, E::deliver }, Vesk::starting, true, true },
        { "press, heard", { E::press, E::deliver, E::pull, E::deliver }, Vesk::playing, true, false },
        { "press twice before it is made", { E::press, E::press }, Vesk::stopping, false, true },
        { "press twice, then the loop runs", { E::press, E::press, E::deliver }, Vesk::stopped, false, true },
        { "play, press again",
          { E::press, E::deliver, E::pull, E::deliver, E::press, E::pull, E::deliver },
          Vesk::stopped,
          false,
          true },
        { "play to the end", { E::press, E::deliver, E::pull, E::deliver, E::toEnd }, Vesk::playing, true, false },
        { "play to the end, then the loop runs",
          { E::press, E::deliver, E::pull, E::deliver, E::toEnd, E::deliver },
          Vesk::stopped,
          false,
          true },
        { "end, then play again",
          { E::press, E::deliver, E::toEnd, E::deliver, E::press, E::deliver, E::pull, E::deliver },
          Vesk::playing,
          true,
          false },
        { "load while starting", { E::press, E::load }, Vesk::stopped, false, true },
        { "load while starting, then the loop runs", { E::press, E::load, E::deliver }, Vesk::stopped, false, true },
        { "load while playing", { E::press, E::deliver, E::pull, E::deliver, E::load }, Vesk::stopped, false, true },
        { "load while playing, press",
          { E::press, E::deliver, E::pull, E::deliver, E::load, E::press, E::deliver, E::pull, E::deliver },
          Vesk::playing,
          true,
          false },
    };

    for (const auto& c : cases)
    {
        // A fresh slot, file and preview for each case, so no state carries over.
        PlayRig rig;
        ASSERT_TRUE (rig.loaded) << c.name;

        for (const auto event : c.events)
            rig.run (event);

        EXPECT_EQ (rig.slot.getPreview().getPlayState(), c.state) << c.name;
        EXPECT_EQ (rig.slot.getPreview().isPlaying(), c.playing) << c.name;

        // At rest the position must be exactly 0; once a block has been heard it must be past
        // 0.01.
        if (c.atStart)
            EXPECT_EQ (rig.slot.getPreview().getPosition(), 0.0) << c.name;
        else
            EXPECT_GT (rig.slot.getPreview().getPosition(), 0.01) << c.name;
    }
}

namespace
{
/** What a slot shows, and what its document holds for it. */
struct SlotLook
{
    juce::String name;
    juce::Colour nameColour;
    bool playEnabled;
    Vesk::BankSlot slot;
    juce::Image image;

    // Takes the snapshot once, at construction: the label's text and colour, whether Play is
    // enabled, a copy of the document's entry and a painted image.
    explicit SlotLook (SlotRig& rig)
        : name (rig.name().getText()),
          nameColour (rig.name().findColour (juce::Label::textColourId)),
          playEnabled (rig.play().isEnabled()),
          slot (rig.inDocument()),
          image (paintToImage (rig.slot))
    {
    }
};

// Compares every part of two snapshots. The document entry is checked field by field, with its
// source and metadata compared by ==.
void expectSame (const SlotLook& before, const SlotLook& after, const std::string& context)
{
    EXPECT_EQ (after.name, before.name) << context;
    EXPECT_EQ (after.nameColour, before.nameColour) << context;
    EXPECT_EQ (after.playEnabled, before.playEnabled) << context;
    EXPECT_EQ (after.slot.sampleName, before.slot.sampleName) << context;
    EXPECT_TRUE (after.slot.source == before.slot.source) << context;
    EXPECT_EQ (after.slot.measured.normalisingGain, before.slot.measured.normalisingGain) << context;
    EXPECT_EQ (after.slot.measured.sampleRate, before.slot.measured.sampleRate) << context;
    EXPECT_EQ (after.slot.measured.lengthInSamples, before.slot.measured.lengthInSamples) << context;
    EXPECT_TRUE (after.slot.measured.metadata == before.slot.measured.metadata) << context;
    EXPECT_TRUE (sameImages (after.image, before.image)) << context << ": the slot looks as it did";
}
} // namespace

TEST (SampleSlot, AnUnreadableFileLeavesTheSlotAsItWas)
{
    TempFolder temp;
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "snare top");
    // A one-second, stereo 48 kHz file carrying a broadcast-wave description, so metadata is among
    // what a failed load must leave alone.
    const auto good = writeWav (temp.getFile ("good.wav"), makeSignal (2, 48000, square), 48000.0, metadata);
    // A folder named like a wav file.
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

    // Each bad file is tried on an empty slot and on one with a loaded file, its whole waveform
    // drawn and a typed name.
    for (const bool loadedFirst : { false, true })
    {
        SlotRig rig (6);

        if (loadedFirst)
        {
            ASSERT_TRUE (loadAndWait (rig.slot, good));
            ASSERT_EQ (rig.inDocument().measured.metadata[juce::WavAudioFormat::bwavDescription], "snare top");
            // The snapshot must hold the whole waveform, or a later paint would differ from it for
            // that reason alone.
            ASSERT_TRUE (waitForWholeWaveform (rig.slot));
            renameInEditor (rig.name(), "mine");
            ASSERT_EQ (rig.inDocument().sampleName, "mine");
        }

        const SlotLook before (rig);

        for (const auto& bad : badFiles)
        {
            // loadAndWait succeeds once the load is over, even when the file was refused; the slot
            // is then held against its snapshot.
            ASSERT_TRUE (loadAndWait (rig.slot, bad.file));
            expectSame (before, SlotLook (rig),
                        std::string (bad.name) + (loadedFirst ? " into a loaded slot" : " into an empty slot"));
        }
    }
}

TEST (SampleSlot, LoadingAnotherFileReplacesTheTypedNameAndTheGain)
{
    TempFolder temp;
    // Mono with a single 0.5 peak, so the normalising gain is 0.67 / 0.5 = 1.34.
    const auto first = writeWav (temp.getFile ("first.wav"),
                                 makeSignal (1, 441, [] (int, int i) { return i == 7 ? 0.5f : 0.0f; }));
    // Its loudest sample is negative.
    const auto second = writeWav (temp.getFile ("second take.v2.wav"),
                                  makeSignal (2, 441,
                                              [] (int channel, int i)
                                              { return channel == 1 && i == 9 ? -0.25f : (i == 3 ? 0.1f : 0.0f); }));

    // second peaks at −0.25 on channel 1, and its expected gain is 0.67 / 0.25 = 2.68: the gain
    // follows the largest magnitude over both channels, sign aside.
    SlotRig rig (2);

    ASSERT_TRUE (loadAndWait (rig.slot, first));
    EXPECT_EQ (rig.name().getText(), "first");
    EXPECT_EQ (rig.inDocument().sampleName, "first");
    // A name taken from the file is drawn in muted grey.
    EXPECT_EQ (rig.name().findColour (juce::Label::textColourId), mutedGrey);
    EXPECT_NEAR (rig.inDocument().measured.normalisingGain, 1.34f, 1.0e-5f);
    EXPECT_TRUE (rig.play().isEnabled());

    renameInEditor (rig.name(), "mine");
    EXPECT_EQ (rig.inDocument().sampleName, "mine");

    ASSERT_TRUE (loadAndWait (rig.slot, second));
    // Of "second take.v2.wav" only the first eight characters, "second t", become the name, and
    // the typed "mine" is gone.
    EXPECT_EQ (rig.name().getText(), "second t");
    EXPECT_EQ (rig.inDocument().sampleName, "second t");
    EXPECT_EQ (rig.name().findColour (juce::Label::textColourId), mutedGrey);
    EXPECT_NEAR (rig.inDocument().measured.normalisingGain, 2.68f, 1.0e-5f);
    EXPECT_EQ (rig.inDocument().getFile(), second);
    EXPECT_EQ (rig.inDocument().measured.lengthInSamples, 441);
}

TEST (SampleSlot, TheWaveformRepaintsOnlyWhenWhatItDrawsHasChanged)
{
    TempFolder temp;
    // A mono 4410-sample square; the second file matches it in length and channels at a fifth of
    // the level.
    const auto first = writeWav (temp.getFile ("first.wav"), makeSignal (1, 4410, square));
    // As long as the first and as many channels: only its waveform differs.
    const auto second = writeWav (temp.getFile ("second.wav"),
                                  makeSignal (1, 4410, [] (int c, int i) { return square (c, i) * 0.2f; }));
    const juce::StringArray dragged { first.getFullPathName() };

    SlotRig rig;
    auto& slot = rig.slot;
    auto& waveform = waveformOf (slot);

    // The test ticks the waveform's timer itself.
    const auto tick = [&waveform]
    {
        // tick reports whether a repaint is still due after one timer tick.
        waveform.repaintIfChanged();
        return waveform.needsRepaint();
    };

    // A new waveform is due a paint; one tick takes it, after which an empty slot has nothing more
    // to paint.
    EXPECT_TRUE (waveform.needsRepaint()) << "never drawn";
    EXPECT_FALSE (tick()) << "an idle slot skips its repaint";

    slot.fileDragEnter (dragged, 5, 5);
    EXPECT_FALSE (waveform.needsRepaint()) << "the border is the slot's, which repaints it itself";
    slot.fileDragExit (dragged);

    // Starting a load marks the waveform at once, before the file is read.
    slot.loadFile (first);
    EXPECT_TRUE (waveform.needsRepaint()) << "a load started";
    ASSERT_TRUE (runUntil ([&slot] { return ! slot.isLoading(); }));
    ASSERT_TRUE (waitForWholeWaveform (slot));
    EXPECT_FALSE (tick()) << "a loaded slot at rest skips its repaint";

    // The document is told as the view takes the file: a repaint is due by then.
    struct SeesRepaint : Vesk::BankDocument::Listener
    {
        // Notes, at the moment the document reports the slot changed, whether the waveform already
        // wants a repaint.
        explicit SeesRepaint (Vesk::SlotWaveform& w)
            : waveform (w)
        {
        }
        void slotChanged (int) override { seen = waveform.needsRepaint(); }
        Vesk::SlotWaveform& waveform;
        bool seen = false;
    } whenTaken (waveform);

    rig.document.addListener (&whenTaken);
    slot.loadFile (second);
    ASSERT_TRUE (runUntil ([&slot] { return ! slot.isLoading(); }));
    rig.document.removeListener (&whenTaken);
    EXPECT_TRUE (whenTaken.seen) << "another file";
    ASSERT_TRUE (waitForWholeWaveform (slot));
    EXPECT_FALSE (tick());

    // A waveform the shared cache holds already, of the same length as the last, as an undo brings back between
    // two ticks: only the reader is new.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Gives the waveform a new reader of first.wav, keyed by that file's identity hash combined
    // with the left channel choice.
    waveform.setReader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (first)),
                        Vesk::FileIdentity::of (first).hash() ^ (juce::int64) Vesk::ChannelChoice::left);
    EXPECT_TRUE (waveform.needsRepaint()) << "another waveform of the same length";
    EXPECT_FALSE (tick());

    slot.getPreview().prepareToPlay (512, 44100.0);
    // Starting the preview and pulling a block stand in for a press and a device, so the play line
    // moves.
    slot.getPreview().changeState (Vesk::starting);
    ASSERT_TRUE (waitUntilReady (slot.getPreview()));
    juce::AudioBuffer<float> buffer (1, 512);
    slot.getPreview().getNextAudioBlock ({ &buffer, 0, 512 });
    EXPECT_TRUE (waveform.needsRepaint()) << "the play line moved";
    EXPECT_FALSE (tick());

    // Stopped and released so the preview is not left playing as the rig is destroyed.
    slot.getPreview().changeState (Vesk::stopped);
    slot.getPreview().releaseResources();
}

TEST (SampleSlotPaint, AnEmptySlotShowsEmptyCentredInItsStrip)
{
    SlotRig rig;
    const auto image = paintToImage (rig.slot);

    EXPECT_GT (countPixels (image, waveStrip, accent), 10) << "the word is drawn in the accent colour";
    EXPECT_EQ (countPixels (image, waveStrip, red), 0) << "no play line without a file";

    // The ink must sit within 1.5 px across and 2 px down of the strip's centre at (128, 57).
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

    SlotRig rig;
    auto& slot = rig.slot;

    // Points on the middle of the 2-pixel rounded border: left, top, right and bottom edges.
    const juce::Point<int> border[] = { { 2, 77 }, { 127, 2 }, { 251, 77 }, { 127, 151 } };

    // Paints the slot afresh and checks each border point against one colour.
    const auto expectBorder = [&] (juce::Colour colour, const char* when)
    {
        const auto image = paintToImage (slot);

        for (const auto point : border)
            EXPECT_EQ (image.getPixelAt (point.x, point.y), colour) << when << " at " << point.toString();
    };

    // lineGrey at rest, black only while dragged over, lineGrey again once the drag leaves.
    expectBorder (lineGrey, "at rest");
    slot.fileDragEnter (files, 5, 5);
    expectBorder (black, "while dragged over");
    slot.fileDragExit (files);
    expectBorder (lineGrey, "after the drag left");
}

TEST (SampleSlotPaint, ALoadedSlotShowsItsLeftChannelAndThePlayLine)
{
    TempFolder temp;
    // The left channel is the square and the right is silent, so a full strip shows the left
    // channel is the one drawn.
    const auto file = writeWav (
        temp.getFile ("loud.wav"),
        makeSignal (2, 44100, [] (int channel, int i) { return channel == 0 ? square (channel, i) : 0.0f; }));

    SlotRig rig;
    auto& slot = rig.slot;
    // Prepared with 441-sample blocks, so 50 blocks make 22050 samples, half the one-second file.
    slot.getPreview().prepareToPlay (441, 44100.0);
    ASSERT_TRUE (loadAndWait (slot, file));
    ASSERT_TRUE (waitForWholeWaveform (slot));

    auto image = paintToImage (slot);
    // At least 8000 of the strip's 242 × 60 = 14520 pixels.
    EXPECT_GT (countPixels (image, waveStrip, accent), 200 * 40) << "a ±0.9 square fills most of the strip";
    // At rest the line is two pixels wide, on columns 6 and 7; column 6 lies just left of the
    // strip.
    EXPECT_EQ (countPixels (image, column (6), red), 60) << "the play line stands at the start";
    EXPECT_EQ (countPixels (image, column (7), red), 60) << "the play line stands at the start";
    EXPECT_EQ (countPixels (image, column (9), red), 0);

    // Halfway through the file the line stands halfway across the strip.
    slot.getPreview().changeState (Vesk::starting);
    ASSERT_TRUE (waitUntilReady (slot.getPreview()));
    juce::AudioBuffer<float> buffer (2, 441);

    // Pulls 22050 of the 44100 samples, as a device would.
    for (int i = 0; i < 50; ++i)
        slot.getPreview().getNextAudioBlock ({ &buffer, 0, 441 });

    image = paintToImage (slot);
    EXPECT_EQ (countPixels (image, column (7), red), 0);
    EXPECT_GE (countPixels (image, { 125, 27, 6, 60 }, red), 60) << "x = 7 + 242 / 2";

    slot.getPreview().changeState (Vesk::stopped);
    slot.getPreview().releaseResources();
}

TEST (SampleSlotPaint, OnlyTheLeftChannelIsDrawn)
{
    TempFolder temp;
    // The left channel is silent but for its last tenth; the right one is loud throughout.
    const auto file = writeWav (temp.getFile ("right.wav"),
                                makeSignal (2, 44100,
                                            [] (int channel, int i)
                                            { return channel == 1 || i > 39690 ? square (channel, i) : 0.0f; }));

    SlotRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot, file));
    ASSERT_TRUE (waitForWholeWaveform (rig.slot));

    // Columns 10 to 209 cover samples up to about (209 − 7) / 242 × 44100 ≈ 36800. All of that is
    // before the left channel's sound at 39690, so these columns stay empty, while drawing the
    // right channel would fill them.
    EXPECT_EQ (countPixels (paintToImage (rig.slot), { 10, 27, 200, 60 }, accent), 0);
}

TEST (SampleSlotPaint, AFileWithoutSamplesShowsAnEmptyStripWithTheLineAtTheStart)
{
    TempFolder temp;
    // A stereo wav with no samples at all.
    const auto file = writeWav (temp.getFile ("nothing.wav"), juce::AudioBuffer<float> (2, 0));

    SlotRig rig;
    ASSERT_TRUE (loadAndWait (rig.slot, file));
    ASSERT_TRUE (rig.inDocument().isLoaded());
    EXPECT_EQ (rig.name().getText(), "nothing");

    const auto image = paintToImage (rig.slot);
    EXPECT_EQ (countPixels (image, waveStrip, accent), 0) << "no waveform and no \"Empty\"";
    // Column 6 lies outside the strip, so within it the whole line is column 7's 60 pixels.
    EXPECT_EQ (countPixels (image, column (7), red), 60);
    EXPECT_EQ (countPixels (image, waveStrip, red), 60) << "only the line at the start";
}

TEST (SampleSlot, TheWaveformsTimerRestsWhenIdleAndWakesForAnythingThatChangesIt)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("rest.wav"), makeSignal (1, 4410, square));
    const juce::StringArray dragged { file.getFullPathName() };

    SlotRig rig;
    auto& slot = rig.slot;
    auto& waveform = waveformOf (slot);

    // Ticks once more than idleTicksBeforeRest, enough for an idle waveform to stop watching.
    const auto tickUntilIdle = [&waveform]
    {
        for (int i = 0; i <= Vesk::SlotWaveform::idleTicksBeforeRest; ++i)
            waveform.repaintIfChanged();
    };

    struct Case
    {
        const char* event;
        std::function<void()> happen;
    };

    // The cases run in order on one slot: a drop, another load, its end, a play state that moves
    // and returns, then a clear. Each starts from where the last left it.
    const Case cases[] = {
        { "a file is dropped", [&] { slot.filesDropped (dragged, 5, 5); } },
        { "another file is loaded", [&] { slot.loadFile (file); } },
        { "the load finishes", [&] { ASSERT_TRUE (runUntil ([&] { return ! slot.isLoading(); })); } },
        // A play that starts holds the timer while it plays: it is stopped again within the same event.
        { "the play state moves, and returns to stopped",
          [&]
          {
              slot.getPreview().changeState (Vesk::starting);
              slot.getPreview().changeState (Vesk::stopped);
          } },
        { "the document clears the slot", [&] { rig.document.clearSlot (0); } },
    };

    // Prepared, as with a device: a stop then waits for the device instead of ending at once.
    slot.getPreview().prepareToPlay (512, 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.event);
        // The timer is put to rest first, so watching afterwards is the event's doing.
        tickUntilIdle();
        ASSERT_FALSE (waveform.isWatching());

        c.happen();
        EXPECT_TRUE (waveform.isWatching());
    }

    // A playing slot keeps its timer: the play line moves on every tick.
    ASSERT_TRUE (loadAndWait (slot, file));
    slot.getPreview().changeState (Vesk::starting);
    ASSERT_TRUE (waitUntilReady (slot.getPreview()));
    juce::AudioBuffer<float> buffer (1, 512);
    slot.getPreview().getNextAudioBlock ({ &buffer, 0, 512 });
    // Playing, the waveform keeps watching through as many ticks as would rest an idle one.
    tickUntilIdle();
    EXPECT_TRUE (waveform.isWatching());

    slot.getPreview().changeState (Vesk::stopped);
    slot.getPreview().releaseResources();
}

TEST (SampleSlot, WithoutAnAudioOutputPlayStaysStoppedAndSaysWhy)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("kick.wav"), makeSignal (1, 44100, square));

    // Never prepared: no audio device has called it, so none would ever start it.
    SlotRig rig;
    juce::StringArray said;
    // Collects each message; a note, unlike a failure, gets " (a note)" appended, so the expected
    // list shows which kind was said.
    rig.slot.onMessage = [&said] (const juce::String& text, bool isFailure)
    { said.add (text + (isFailure ? "" : " (a note)")); };
    ASSERT_TRUE (loadAndWait (rig.slot, file));
    auto& play = rig.play();

    // Pressed while unprepared, the preview stays stopped and the one message said is a failure.
    play.onClick();
    EXPECT_EQ (rig.slot.getPreview().getPlayState(), Vesk::stopped);
    EXPECT_FALSE (play.getToggleState()) << "no stop square";
    EXPECT_EQ (said, juce::StringArray ("No audio output: choose one with Audio output..."));

    // Nothing the press posted may start play once delivered.
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (rig.slot.getPreview().getPlayState(), Vesk::stopped);
    EXPECT_FALSE (rig.slot.getPreview().isPlaying());
    EXPECT_EQ (rig.slot.getPreview().getPosition(), 0.0);

    // Once a device runs the preview, the same press plays.
    rig.slot.getPreview().prepareToPlay (512, 44100.0);
    play.onClick();
    EXPECT_EQ (rig.slot.getPreview().getPlayState(), Vesk::starting);
    // The second press adds no message; the list still holds only the first.
    EXPECT_EQ (said.size(), 1);
    rig.slot.getPreview().releaseResources();
}

namespace
{
/** The slot's right-click menu in one line: "[key]" after an item that names its key, "(grey)" after a
    disabled item, "*" after a ticked one. */
juce::String describeMenu (Vesk::SampleComponent& slot)
{
    juce::StringArray items;
    // createMenu builds the menu without showing it, so its items can be read directly.
    const auto menu = slot.createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators are left out of the line.
        if (! item.isSeparator)
            items.add (item.text
                       + (item.shortcutKeyDescription.isEmpty() ? "" : " [" + item.shortcutKeyDescription + "]")
                       + (item.isTicked ? "*" : "") + (item.isEnabled ? "" : " (grey)"));
    }

    return items.joinIntoString (", ");
}

/** Chooses the menu's item as a click on it does: its command goes through the manager. */
void chooseFromMenu (SlotRig& rig, const juce::String& text)
{
    const auto menu = rig.slot.createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().isEnabled) << text;
            // The item's ID is used as the command ID through the manager; a false return fails
            // the test.
            ASSERT_TRUE (rig.commands.invokeDirectly (it.getItem().itemID, false)) << text;
            return;
        }
    }

    // Reached only when no item carries the text.
    FAIL() << "no menu item " << text;
}
} // namespace

TEST (SampleSlot, ClearingEmptiesTheSlotAsItWasAtStart)
{
    using E = Event;
    SlotRig untouched;
    // A slot never loaded, the picture every cleared slot must match.
    const SlotLook neverLoaded (untouched);

    const struct
    {
        const char* name;
        std::vector<Event> events;
        bool fromMenu;
    } cases[] = {
        { "loaded", {}, false },
        { "loaded, from the menu", {}, true },
        { "starting", { E::press }, false },
        { "playing", { E::press, E::deliver, E::pull, E::deliver }, false },
        { "playing, from the menu", { E::press, E::deliver, E::pull, E::deliver }, true },
    };

    for (const auto& c : cases)
    {
        PlayRig rig;
        ASSERT_TRUE (rig.loaded) << c.name;
        // A typed name, which clearing must also drop for the default "Chan 1".
        rig.rig.document.setSampleName (0, "typed");

        for (const auto event : c.events)
            rig.run (event);

        // The menu path goes through the command manager; the other calls clear() directly.
        if (c.fromMenu)
            chooseFromMenu (rig.rig, "Clear slot");
        else
            rig.slot.clear();

        EXPECT_EQ (rig.slot.getPreview().getPlayState(), Vesk::stopped) << c.name;
        EXPECT_FALSE (rig.slot.getPreview().isPlaying()) << c.name;
        EXPECT_FALSE (rig.rig.play().getToggleState()) << c.name;
        EXPECT_EQ (rig.rig.inDocument().sampleName, "Chan 1") << c.name;
        expectSame (neverLoaded, SlotLook (rig.rig), c.name);

        // What the transport still had to say, or the audio device still pulls, brings nothing back.
        rig.run (E::deliver);
        // The block is zeroed first, so any sound after the pull came from the preview.
        juce::AudioBuffer<float> block (2, PlayRig::blockSize);
        block.applyGain (0.0f);
        rig.slot.getPreview().getNextAudioBlock ({ &block, 0, PlayRig::blockSize });
        EXPECT_EQ (block.getMagnitude (0, PlayRig::blockSize), 0.0f) << c.name;
        EXPECT_EQ (rig.slot.getPreview().getPlayState(), Vesk::stopped) << c.name;
        expectSame (neverLoaded, SlotLook (rig.rig), c.name + std::string (", later"));
    }
}

TEST (SampleSlot, ALoadUnderWayWhenClearedDoesNotFillTheSlot)
{
    TempFolder temp;
    const auto first = writeWav (temp.getFile ("first.wav"), makeSignal (1, 4410, square));
    const auto second = writeWav (temp.getFile ("second.wav"), makeSignal (2, 4410, square));
    SlotRig untouched;
    const SlotLook neverLoaded (untouched);

    for (const auto loadedBefore : { false, true })
    {
        for (const auto fromMenu : { false, true })
        {
            const auto name = std::string (loadedBefore ? "over a loaded slot" : "into an empty slot")
                            + (fromMenu ? ", from the menu" : "");
            SlotRig rig;

            if (loadedBefore)
            {
                ASSERT_TRUE (loadAndWait (rig.slot, first)) << name;
            }

            // The load of second is started and is still under way when the clear comes.
            rig.slot.loadFile (second);
            ASSERT_TRUE (rig.slot.isLoading()) << name;

            if (fromMenu)
                chooseFromMenu (rig, "Clear slot");
            else
                rig.slot.clear();

            // The slot stops counting as loading at the clear, but the background job may still
            // run; waitForLoadJobs lets it end before the document is checked.
            EXPECT_FALSE (rig.slot.isLoading()) << name;
            ASSERT_TRUE (waitForLoadJobs()) << name;
            EXPECT_FALSE (rig.inDocument().isLoaded()) << name;
            expectSame (neverLoaded, SlotLook (rig), name);
        }
    }
}

TEST (SampleSlotPaint, ThePlayButtonShowsAStopSquareWhileTheSlotPlaysOrIsStarting)
{
    using E = Event;

    // The two icons as a lone button of the same look draws them.
    TransportLookAndFeel look;
    // A lone 35 × 35 button with the transport look: untoggled it draws the play icon, toggled the
    // stop square. The two must differ for the comparison to mean anything.
    juce::TextButton reference;
    reference.setLookAndFeel (&look);
    reference.setSize (35, 35);
    const auto playIcon = paintToImage (reference);
    reference.setToggleState (true, juce::dontSendNotification);
    const auto stopIcon = paintToImage (reference);
    reference.setLookAndFeel (nullptr);
    ASSERT_FALSE (sameImages (playIcon, stopIcon));

    // Stop shows while starting or playing. Once a stop is asked for, in stopping, the button
    // shows play again.
    const struct
    {
        const char* name;
        std::vector<Event> events;
        Vesk::PlayState state;
        bool showsStop;
    } cases[] = {
        { "loaded", {}, Vesk::stopped, false },
        { "starting", { E::press }, Vesk::starting, true },
        { "playing", { E::press, E::deliver, E::pull, E::deliver }, Vesk::playing, true },
        { "stopping", { E::press, E::deliver, E::pull, E::deliver, E::press }, Vesk::stopping, false },
        { "stopped",
          { E::press, E::deliver, E::pull, E::deliver, E::press, E::pull, E::deliver },
          Vesk::stopped,
          false },
        { "played to the end",
          { E::press, E::deliver, E::pull, E::deliver, E::toEnd, E::deliver },
          Vesk::stopped,
          false },
        { "another file loaded while playing",
          { E::press, E::deliver, E::pull, E::deliver, E::load },
          Vesk::stopped,
          false },
    };

    for (const auto& c : cases)
    {
        PlayRig rig;
        ASSERT_TRUE (rig.loaded) << c.name;

        for (const auto event : c.events)
            rig.run (event);

        auto& play = rig.rig.play();
        EXPECT_EQ (rig.slot.getPreview().getPlayState(), c.state) << c.name;
        EXPECT_EQ (play.getToggleState(), c.showsStop) << c.name;
        // The slot's button must paint pixel for pixel as the reference did in the same toggle
        // state.
        EXPECT_TRUE (sameImages (paintToImage (play), c.showsStop ? stopIcon : playIcon)) << c.name;
    }
}

TEST (SampleSlot, TheMenuOffersTheTrimsAndGainOfALoadedSlotAndTheChannelsOfAStereoSourceOnly)
{
    TempFolder temp;
    const auto mono = writeWav (temp.getFile ("mono.wav"), makeSignal (1, 4410, square));
    const auto stereo = writeWav (temp.getFile ("stereo.wav"), makeSignal (2, 4410, square));
    const auto grey = " (grey)";
    // Builds the three channel items, each followed by its marks.
    const auto choices = [] (const char* left, const char* right, const char* mix)
    { return juce::String ("Left channel") + left + ", Right channel" + right + ", Both channels mixed" + mix; };
    // The gain items of a loaded slot at 0 dB, where Reset gain stays grey.
    const juce::String gainItems = ", Louder [Shift+Up], Quieter [Shift+Down], Reset gain (grey)";

    SlotRig rig (3);
    // Slot 3, so Play's key is 3 and Play source's Shift+3. An empty slot greys everything but
    // Load file and Rename.
    EXPECT_EQ (
        describeMenu (rig.slot),
        "Load file..., Play [3] (grey), Play source [Shift+3] (grey), Rename [F2], Clear slot [Del] (grey), Swap with slot (grey), "
        "Trim silence (grey), Reset trim (grey), Zoom to kept part [Z] (grey), "
            + choices (grey, grey, grey)
            + ", Louder [Shift+Up] (grey), Quieter [Shift+Down] (grey), Reset gain (grey)");

    const juce::String loadedItems =
        "Load file..., Play [3], Play source [Shift+3], Rename [F2], Clear slot [Del], Swap with slot, Trim silence, ";
    ASSERT_TRUE (loadAndWait (rig.slot, mono));
    // A mono file ticks the left channel but greys all three, leaving nothing to choose. With
    // nothing trimmed, Reset trim and Zoom stay grey.
    EXPECT_EQ (describeMenu (rig.slot), loadedItems + "Reset trim (grey), Zoom to kept part [Z] (grey), "
                                            + choices ("* (grey)", grey, grey) + gainItems);

    ASSERT_TRUE (loadAndWait (rig.slot, stereo));
    // A stereo file enables the channel choice, with left ticked.
    EXPECT_EQ (describeMenu (rig.slot),
               loadedItems + "Reset trim (grey), Zoom to kept part [Z] (grey), " + choices ("*", "", "") + gainItems);

    // Choosing a channel reloads the slot, hence the wait.
    chooseFromMenu (rig, "Right channel");
    ASSERT_TRUE (runUntil ([&rig] { return ! rig.slot.isLoading(); }));
    EXPECT_EQ (rig.inDocument().channel, Vesk::ChannelChoice::right);
    EXPECT_EQ (describeMenu (rig.slot),
               loadedItems + "Reset trim (grey), Zoom to kept part [Z] (grey), " + choices ("", "*", "") + gainItems);

    // A trim can be put back.
    rig.document.setKeptRange (rig.index, { 100, 4000 });
    // With a kept range set, Reset trim and Zoom to kept part are enabled.
    EXPECT_EQ (describeMenu (rig.slot),
               loadedItems + "Reset trim, Zoom to kept part [Z], " + choices ("", "*", "") + gainItems);

    // Zoomed to the kept part, the same item shows the whole source again.
    chooseFromMenu (rig, "Zoom to kept part");
    // Zoom's item now reads "Show whole source" under the same key.
    EXPECT_EQ (describeMenu (rig.slot),
               loadedItems + "Reset trim, Show whole source [Z], " + choices ("", "*", "") + gainItems);
    chooseFromMenu (rig, "Show whole source");
    EXPECT_TRUE (describeMenu (rig.slot).contains (", Zoom to kept part [Z], "));
    // Reset trim takes the kept range off.
    chooseFromMenu (rig, "Reset trim");
    EXPECT_FALSE (rig.inDocument().isTrimmed());

    // The gain in steps, and back to none; the menu says what it is.
    chooseFromMenu (rig, "Quieter");
    chooseFromMenu (rig, "Quieter");
    // Two steps down make −1 dB, so each step is 0.5 dB.
    EXPECT_EQ (rig.inDocument().gainDecibels, -1.0f);
    // Reset gain's text carries the current gain; the expected text is built from UTF-8 bytes, and
    // the item is chosen by it.
    const auto minusOne = juce::String (juce::CharPointer_UTF8 ("Reset gain (\xe2\x88\x92"
                                                                "1 dB)"));
    EXPECT_TRUE (describeMenu (rig.slot).endsWith (", Quieter [Shift+Down], " + minusOne));
    chooseFromMenu (rig, minusOne);
    EXPECT_EQ (rig.inDocument().gainDecibels, 0.0f);

    // Starting alone turns Play into Stop.
    rig.slot.getPreview().changeState (Vesk::starting);
    EXPECT_TRUE (describeMenu (rig.slot).startsWith (
        "Load file..., Stop [3], Play source [Shift+3], Rename [F2], Clear slot [Del], "));
    rig.slot.getPreview().changeState (Vesk::stopping);
}

TEST (SampleSlotPaint, TheWaveformAndGainFollowTheChannelChoiceAndTheTypedNameStays)
{
    TempFolder temp;
    // The right channel is the left one upside down but for the last tenth, where both are the same:
    // their mix is silent up to there.
    const auto file = writeWav (temp.getFile ("cancel.wav"), makeSignal (2, 44100,
                                                                         [] (int channel, int i) {
                                                                             // Up to sample 39690, nine tenths of the second, the
                                                                             // right channel is the negated square.
                                                                             return channel == 1 && i <= 39690
                                                                                      ? -square (channel, i)
                                                                                      : square (channel, i);
                                                                         }));

    // Left and right each fill the strip with a ±0.9 square. The mix is silent over columns 10 to
    // 209, which end before sample 39690.
    const struct
    {
        Vesk::ChannelChoice choice;
        const char* name;
        bool fullStrip;
    } cases[] = {
        { Vesk::ChannelChoice::left, "left", true },
        { Vesk::ChannelChoice::right, "right", true },
        { Vesk::ChannelChoice::mix, "mix", false },
    };

    for (const auto& c : cases)
    {
        SlotRig rig;
        ASSERT_TRUE (loadAndWait (rig.slot, file)) << c.name;
        const auto leftGain = rig.inDocument().measured.normalisingGain;
        rig.document.setSampleName (0, "typed");

        // Changing the channel reloads the slot, so the test waits for the load and the whole
        // waveform.
        rig.slot.setChannelChoice (c.choice);
        ASSERT_TRUE (runUntil ([&rig] { return ! rig.slot.isLoading(); })) << c.name;
        ASSERT_TRUE (waitForWholeWaveform (rig.slot)) << c.name;

        EXPECT_EQ (rig.inDocument().channel, c.choice) << c.name;
        EXPECT_EQ (rig.inDocument().sampleName, "typed") << c.name;
        EXPECT_EQ (rig.name().getText(), "typed") << c.name;
        EXPECT_NEAR (rig.inDocument().measured.normalisingGain, leftGain, 1.0e-6f)
            << c.name << ": every signal peaks at 0.9";

        const auto ink = countPixels (paintToImage (rig.slot), { 10, 27, 200, 60 }, accent);

        if (c.fullStrip)
            EXPECT_GT (ink, 200 * 40) << c.name;
        else
            EXPECT_EQ (ink, 0) << c.name;
    }
}
