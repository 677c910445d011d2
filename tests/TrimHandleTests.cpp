/*
 * GUI tests of a sample slot's trim handles: dragging and double-clicking them, the shading and
 * play line they cause, what the preview then plays, how they stop where they meet, and trimming
 * silence by the file's content. Each test writes WAV files into a TempFolder and builds a
 * KelpoAppWindow. It then loads a file into one slot and drives synthetic mouse events through the
 * UiTestFixtures helpers. Results are read from the document's slot (keptRange, isTrimmed), from
 * the waveform's own reports and from the colours of painted pixels.
 */
#include "UiTestFixtures.h"

#include "bank/reading/SampleLoader.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
float square (int, int i)
{
    // A square wave that flips every 50 samples between +0.9 and −0.9 whatever the channel: i = 49
    // gives 0.9 and i = 50 gives −0.9. It never holds a zero, which playedSamples relies on when
    // it counts sounding samples.
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

// Pixels of the column that are the waveform's own colour.
int accentIn (const juce::Image& image, int x)
{
    const auto area = Vesk::SampleComponent::thumbnailArea;
    // The column is counted from 8 rows below the area's top, away from the rows where the start
    // handle's tab is looked for.
    return countPixels (image, { x, area.getY() + 8, 1, area.getHeight() - 8 }, accentColour);
}

// Renders the preview until it stops by itself; how many samples of sound it gave.
int playedSamples (Vesk::SampleComponent& slot)
{
    slot.getPreview().prepareToPlay (512, 44100.0);
    slot.getPreview().changeState (Vesk::starting);

    // −1 stands for a preview that never became ready, and it fails any comparison with a kept
    // length.
    if (! waitUntilReady (slot.getPreview()))
        return -1;

    juce::AudioBuffer<float> buffer (2, 512);
    auto sounding = 0;

    // At most 1000 blocks of 512 samples (512000 samples) are rendered, so a preview that never
    // stops still ends the loop.
    for (int block = 0; block < 1000 && slot.getPreview().isPlaying(); ++block)
    {
        buffer.clear();
        slot.getPreview().getNextAudioBlock ({ &buffer, 0, 512 });
        slot.getPreview().followAudioThread();

        // Only channel 0 is counted. Because the square wave never holds a zero, each non-zero
        // sample is one sample the preview played.
        for (int i = 0; i < 512; ++i)
            sounding += buffer.getSample (0, i) != 0.0f;
    }

    slot.getPreview().changeState (Vesk::stopped);
    slot.getPreview().releaseResources();
    return sounding;
}
} // namespace

// The source is 44100 stereo samples, which the waveform describes as 1.00 s.
TEST (TrimHandles, DraggedTheyMoveTheKeptPartWhichIsShadedPlayedAndKeptThroughAChannelChoice)
{
    TempFolder temp;
    const auto source = writeWav (temp.getFile ("loop.wav"), makeSignal (2, 44100, square));

    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 0);
    auto& waveform = waveformOf (slot);
    ASSERT_TRUE (loadAndWait (slot, source));
    // The slot is looked up again in the document on every call rather than held once.
    const auto& inDocument = [&editor]() -> const Vesk::BankSlot& { return editor.getDocument().getSlot (0); };
    const auto area = Vesk::SampleComponent::thumbnailArea;
    const auto middle = (float) area.getCentreY();
    const auto [startX, endX] = waveform.getHandlePositions();
    EXPECT_FALSE (inDocument().isTrimmed());

    const auto whole = paintToImage (slot);
    // Before any trim, the column 30 pixels in from the left shows the waveform's colour.
    ASSERT_GT (accentIn (whole, area.getX() + 30), 10) << "the waveform is drawn at the left";

    // A quarter of the width in from the left, and half of it in from the right.
    drag (slot, { startX, middle }, { startX + (float) area.getWidth() / 4.0f, middle });
    // The start moves a quarter of the width in and the end moves half the width in from the
    // right. That keeps samples 11025 to 22050, which is 0.25 s of 1.00 s.
    drag (slot, { endX, middle }, { endX - (float) area.getWidth() / 2.0f, middle });

    // The tolerance is one pixel's worth of samples (44100 / width), since a drag can only place a
    // handle to the pixel.
    const auto pixel = 44100.0 / area.getWidth();
    EXPECT_NEAR ((double) inDocument().keptRange().getStart(), 44100.0 / 4.0, pixel);
    EXPECT_NEAR ((double) inDocument().keptRange().getEnd(), 44100.0 / 2.0, pixel);
    EXPECT_EQ (waveform.describeKeptLength(), "0.25 s of 1.00 s");

    const auto trimmed = paintToImage (slot);
    EXPECT_EQ (accentIn (trimmed, area.getX() + 30), 0) << "the part cut at the start is shaded";
    EXPECT_EQ (accentIn (trimmed, area.getRight() - 30), 0) << "and so is the part cut at the end";
    const auto [trimmedStartX, trimmedEndX] = waveform.getHandlePositions();
    // The end handle fills nearly the whole counted column: the column is 8 rows shorter than the
    // area, and the test allows 8 more rows of slack.
    EXPECT_GT (accentIn (trimmed, (int) trimmedEndX), area.getHeight() - 16) << "the end's handle";
    EXPECT_GT (countPixels (trimmed, { (int) trimmedStartX + 1, area.getY(), 2, 6 }, accentColour), 0)
        << "the start's handle, by its tab";

    // The play line stands over the start's handle: playing starts there.
    EXPECT_EQ (countPixels (trimmed, { area.getX(), area.getY(), 4, area.getHeight() }, juce::Colours::red), 0);
    // The red play line lies within a pixel of the start handle and covers at least the area's
    // full height.
    EXPECT_GE (countPixels (trimmed, { (int) trimmedStartX - 1, area.getY(), 3, area.getHeight() }, juce::Colours::red),
               area.getHeight());

    // The preview plays the kept part only.
    EXPECT_NEAR (playedSamples (slot), (double) inDocument().keptRange().getLength(), 512.0);

    // Another channel is the same file measured afresh: the trim stays.
    const auto kept = inDocument().keptRange();
    // Choosing another channel reloads the file. The wait ends only once loading is over and the
    // document records the new channel.
    slot.setChannelChoice (Vesk::ChannelChoice::mix);
    ASSERT_TRUE (runUntil ([&] { return ! slot.isLoading() && inDocument().channel == Vesk::ChannelChoice::mix; }));
    EXPECT_EQ (inDocument().keptRange(), kept);

    // A double click on a handle puts it back.
    doubleClick (slot, { waveform.getHandlePositions().first, middle });
    // A double click on the start handle returns the start to sample 0 and leaves the end as it
    // was.
    EXPECT_EQ (inDocument().keptRange(), (juce::Range<juce::int64> (0, kept.getEnd())));
    doubleClick (slot, { waveform.getHandlePositions().second, middle });
    // Resetting the end as well leaves nothing trimmed.
    EXPECT_FALSE (inDocument().isTrimmed());

    // A new file starts whole.
    drag (slot, { waveform.getHandlePositions().first, middle }, { (float) area.getCentreX(), middle });
    ASSERT_TRUE (inDocument().isTrimmed());
    // The new file is mono with 22050 samples, and loading it clears the trim made just before.
    ASSERT_TRUE (loadAndWait (slot, writeWav (temp.getFile ("other.wav"), makeSignal (1, 22050, square))));
    EXPECT_FALSE (inDocument().isTrimmed());
}

TEST (TrimHandles, AHandleCanNotCrossTheOtherAndAClickBesideThemMovesNothing)
{
    TempFolder temp;
    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 3);
    auto& waveform = waveformOf (slot);
    // This slot holds 4410 mono samples.
    ASSERT_TRUE (loadAndWait (slot, writeWav (temp.getFile ("kick.wav"), makeSignal (1, 4410, square))));
    const auto middle = (float) Vesk::SampleComponent::thumbnailArea.getCentreY();
    const auto& inDocument = editor.getDocument().getSlot (3);

    // A drag that starts at x = 128 grabs neither handle, so the kept range stays whole.
    drag (slot, { 128.0f, middle }, { 20.0f, middle });
    EXPECT_FALSE (inDocument.isTrimmed()) << "nothing to grab in the middle";

    drag (slot, { waveform.getHandlePositions().first, middle }, { 400.0f, middle });
    // The start is dragged past the end and stops at end − 1 = 4409, which keeps a single sample.
    EXPECT_EQ (inDocument.keptRange(), (juce::Range<juce::int64> (4409, 4410)))
        << "the start stops a sample before the end";

    // Where the handles meet, the one on the pointer's side is taken.
    drag (slot, { waveform.getHandlePositions().second + 1.0f, middle }, { -50.0f, middle });
    // Pressing one pixel right of where the handles meet takes the end handle. Dragging it far
    // left stops it at start + 1 = 4410, so the range does not change.
    EXPECT_EQ (inDocument.keptRange(), (juce::Range<juce::int64> (4409, 4410)))
        << "the end stops a sample after the start";

    // Pressing one pixel left of the meeting point takes the start handle, which stops at sample
    // 0.
    drag (slot, { waveform.getHandlePositions().first - 1.0f, middle }, { -50.0f, middle });
    EXPECT_EQ (inDocument.keptRange(), (juce::Range<juce::int64> (0, 4410)));
}

// The click file has sound only in samples 20000 to 24409 (4410 samples, 0.1 s) of 44100. The
// nothing file is 4410 zeros.
TEST (TrimHandles, TrimSilenceKeepsTheSoundAndSaysWhenThereIsNone)
{
    TempFolder temp;

    // Silence, a tenth of a second of sound, silence.
    const auto click = writeWav (
        temp.getFile ("click.wav"),
        makeSignal (1, 44100, [] (int, int i) { return i >= 20000 && i < 24410 ? square (0, i) : 0.0f; }));
    const auto nothing = writeWav (temp.getFile ("nothing.wav"), makeSignal (1, 4410, [] (int, int) { return 0.0f; }));

    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 1);
    auto& waveform = waveformOf (slot);
    ASSERT_TRUE (loadAndWait (slot, click));

    slot.trimSilence();
    // Trimming silence finishes later, so the test waits until the document reports a trim.
    ASSERT_TRUE (runUntil ([&editor] { return editor.getDocument().getSlot (1).isTrimmed(); }));

    // What the engine finds in the file, read as the export reads it.
    juce::AudioFormatManager formats;
    Vesk::SampleLoader::registerFormats (formats);
    // The expected range comes from the loader's own search on the left channel, so the test
    // checks that the slot agrees with it.
    const auto reader = Vesk::SampleLoader::createWindowedReader (click, formats);
    const auto sound = Vesk::SampleLoader::findSound (*reader, Vesk::ChannelChoice::left);
    ASSERT_TRUE (sound.has_value());
    EXPECT_EQ (editor.getDocument().getSlot (1).keptRange(), *sound);
    // The kept part starts one margin of silenceMarginSeconds before sample 20000. That margin
    // makes the description 0.11 s rather than 0.10 s.
    EXPECT_NEAR ((double) sound->getStart(), 20000.0 - 44100.0 * Vesk::SampleLoader::silenceMarginSeconds, 1.0);
    EXPECT_EQ (waveform.describeKeptLength(), "0.11 s of 1.00 s");

    // A file of pure silence leaves the slot untrimmed and puts an explanation in the status label
    // instead.
    ASSERT_TRUE (loadAndWait (slot, nothing));
    slot.trimSilence();
    auto& status = child<juce::Label> (editor, "status");
    ASSERT_TRUE (runUntil ([&status] { return status.getText().isNotEmpty(); }));
    EXPECT_EQ (status.getText(), juce::CharPointer_UTF8 ("Slot 2: nothing above \xe2\x88\x92"
                                                         "60 dBFS to keep"));
    EXPECT_FALSE (editor.getDocument().getSlot (1).isTrimmed());

    // A file that is gone is not called silent.
    ASSERT_TRUE (nothing.deleteFile());
    // Once the file is deleted, the status names it as gone, in red, instead of reporting silence.
    slot.trimSilence();
    ASSERT_TRUE (runUntil ([&status] { return status.getText().endsWith ("is gone"); }));
    EXPECT_EQ (status.getText(), "Slot 2: nothing.wav is gone");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::red);
}
