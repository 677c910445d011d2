#include "UiTestFixtures.h"

#include "slot/WaveformZoom.h"
#include "style/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace UiTestFixtures;
using Vesk::WaveformZoom;

namespace
{
using SampleRange = juce::Range<juce::int64>;

const auto strip = Vesk::SampleComponent::thumbnailArea;
const auto middle = (float) strip.getCentreY();

float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

// Pixels of the column that are the waveform's own colour, below the handles' tabs.
int accentIn (const juce::Image& image, int x)
{
    return countPixels (image, { x, strip.getY() + 8, 1, strip.getHeight() - 8 }, accentColour);
}

// The first column of the strip from x on with the waveform drawn in it; -1 for none.
int firstInkedColumn (const juce::Image& image, int from)
{
    for (int x = from; x < strip.getRight(); ++x)
        if (accentIn (image, x) > 4)
            return x;

    return -1;
}

// The first column of the strip from x on with anything drawn away from its middle, where silence is drawn, even
// shaded; -1 for none.
int firstLoudColumn (const juce::Image& image, int from)
{
    for (int x = from; x < strip.getRight(); ++x)
    {
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (std::abs (y - strip.getCentreY()) > 8 && juce::jmin (pixel.getRed(), pixel.getGreen()) < 224)
                return x;
        }
    }

    return -1;
}

// The source sample at x in the slot, by the strip's visible range.
double sampleUnder (const Vesk::SlotWaveform& waveform, float x)
{
    const auto visible = waveform.getVisibleRange();
    return visible.getStart() + ((double) x - strip.getX()) / strip.getWidth() * visible.getLength();
}

// A mouse wheel's notch (as the window system on Linux reports one) over the slot's waveform at x.
void wheel (Vesk::SampleComponent& slot, float x, juce::ModifierKeys mods, float deltaY = 50.0f / 256.0f,
            bool reversed = false)
{
    auto& waveform = waveformOf (slot);
    const auto at = waveform.getLocalPoint (&slot, juce::Point<float> (x, middle));
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &waveform, &waveform, now, at, now, 0, false);
    waveform.mouseWheelMove (event, { 0.0f, deltaY, reversed, false, false });
}

const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

/** An editor whose slot 1 holds a second of a square wave (or the given samples), trimmed as asked. */
struct ZoomRig
{
    explicit ZoomRig (SampleRange kept, const juce::AudioBuffer<float>& samples = makeSignal (1, 44100, square))
    {
        loaded = loadAndWait (slot, writeWav (temp.getFile ("loop.wav"), samples));
        editor.getDocument().setKeptRange (0, kept);
    }

    SampleRange kept() { return editor.getDocument().getSlot (0).keptRange(); }

    TempFolder temp;
    Vesk::KelpoAppWindow editor { temp.getFile ("settings") };
    Vesk::SampleComponent& slot { slotOf (editor, 0) };
    Vesk::SlotWaveform& waveform { waveformOf (slot) };
    bool loaded = false;
};
} // namespace

TEST (WaveformZoom, TheKeptPartFillsTheWidthAndAShortOneHasRoomAroundIt)
{
    const struct
    {
        const char* what;
        juce::int64 length;
        SampleRange kept;
        juce::Range<double> shown;
    } cases[] = {
        { "a kept part", 44100, { 20000, 30000 }, { 20000.0, 30000.0 } },
        { "ten samples: 64 around them", 44100, { 100, 110 }, { 73.0, 137.0 } },
        { "ten at the start: 64 from the start", 44100, { 0, 10 }, { 0.0, 64.0 } },
        { "five at the end: 64 to the end", 44100, { 44095, 44100 }, { 44036.0, 44100.0 } },
        { "the whole source", 44100, { 0, 44100 }, { 0.0, 44100.0 } },
        { "a source shorter than 64 samples shows whole", 40, { 10, 20 }, { 0.0, 40.0 } },
    };

    for (const auto& c : cases)
    {
        const auto zoom = WaveformZoom::ofKeptPart (c.length, c.kept);
        EXPECT_EQ (zoom.getVisibleRange(), c.shown) << c.what;
        EXPECT_EQ (zoom.isZoomed(), c.shown.getLength() < (double) c.length) << c.what;
    }
}

TEST (WaveformZoom, ZoomingInAroundAPointKeepsItsSampleThereDownToTheSmallestPartAndOutAgainToTheWhole)
{
    for (const auto fraction : { 0.0, 0.1, 0.5, 0.73, 1.0 })
    {
        auto zoom = WaveformZoom (88200);
        const auto pointed = zoom.sampleAt (fraction);

        for (int step = 0; step < 40; ++step)
        {
            zoom = zoom.zoomedAround (fraction, 0.7);
            EXPECT_NEAR (zoom.sampleAt (fraction), pointed, 1e-6) << fraction << " at step " << step;
            EXPECT_GE (zoom.getVisibleRange().getStart(), 0.0) << fraction;
            EXPECT_LE (zoom.getVisibleRange().getEnd(), 88200.0) << fraction;
        }

        EXPECT_NEAR (zoom.getVisibleRange().getLength(), WaveformZoom::minimumVisibleSamples, 1e-6) << fraction;

        // Out again: near an edge the part is held within the source, and it ends whole.
        for (int step = 0; step < 40; ++step)
            zoom = zoom.zoomedAround (fraction, 1.0 / 0.7);

        EXPECT_FALSE (zoom.isZoomed()) << fraction;
        EXPECT_EQ (zoom.getVisibleRange(), (juce::Range<double> (0.0, 88200.0))) << fraction;
    }
}

TEST (ZoomedWaveform, ZoomedToTheKeptPartTheStripDrawsItAcrossItsWholeWidth)
{
    // Sound in the second half of the kept part only: 0.05 s from the middle of a second.
    const auto burst = makeSignal (1, 44100,
                                   [] (int, int i) { return i >= 22050 && i < 24255 ? square (0, i) : 0.0f; });
    ZoomRig rig ({ 19845, 24255 }, burst);
    ASSERT_TRUE (rig.loaded);
    const auto perSample = (double) strip.getWidth() / 4410.0;

    const auto whole = paintToImage (rig.slot);
    EXPECT_NEAR (firstInkedColumn (whole, (int) rig.waveform.getHandlePositions().first + 3),
                 strip.getX() + 22050.0 * strip.getWidth() / 44100.0, 2.0)
        << "unzoomed, the burst is a few pixels in the middle";
    EXPECT_EQ (accentIn (whole, strip.getX() + 200), 0);

    rig.waveform.zoomToKeptPart();
    EXPECT_EQ (rig.waveform.getVisibleRange(), (juce::Range<double> (19845.0, 24255.0)));
    const auto zoomed = paintToImage (rig.slot);
    EXPECT_NEAR (firstInkedColumn (zoomed, strip.getX() + 4), strip.getX() + 2205.0 * perSample, 2.0)
        << "the burst starts in the middle of the strip";
    EXPECT_GT (accentIn (zoomed, strip.getX() + 200), 10) << "and goes on to its right end";
    EXPECT_GT (countPixels (zoomed, { strip.getX() + 1, strip.getY(), 2, 6 }, accentColour), 0)
        << "the start's handle at the left edge, by its tab";
    EXPECT_GT (accentIn (zoomed, strip.getRight()), strip.getHeight() - 16) << "the end's at the right";
    EXPECT_GE (countPixels (zoomed, { strip.getX() - 1, strip.getY(), 3, strip.getHeight() }, juce::Colours::red),
               strip.getHeight())
        << "the play line stands at the kept part's start";

    // Zoomed out around the middle, the cut parts show shaded at both sides, the handles where the trim is.
    rig.waveform.showWholeSource();
    rig.editor.getDocument().setKeptRange (0, { 21000, 23100 });
    rig.waveform.zoomToKeptPart();
    wheel (rig.slot, (float) strip.getCentreX(), ctrl, -50.0f / 256.0f);
    const auto visible = rig.waveform.getVisibleRange();
    ASSERT_LT (visible.getStart(), 21000.0);
    ASSERT_GT (visible.getEnd(), 23100.0);
    const auto xOf = [&visible] (double sample)
    { return strip.getX() + (sample - visible.getStart()) / visible.getLength() * strip.getWidth(); };

    const auto out = paintToImage (rig.slot);
    const auto [startX, endX] = rig.waveform.getHandlePositions();
    EXPECT_NEAR (startX, xOf (21000.0), 0.01);
    EXPECT_NEAR (endX, xOf (23100.0), 0.01);
    EXPECT_EQ (accentIn (out, (int) xOf (23500.0)), 0) << "the burst, cut after the end's handle, is shaded";
    EXPECT_GT (accentIn (out, (int) xOf (22500.0)), 10) << "and drawn before it";
    EXPECT_GT (accentIn (out, (int) endX), strip.getHeight() - 16) << "the end's handle";
    EXPECT_GE (countPixels (out, { (int) startX - 1, strip.getY(), 3, strip.getHeight() }, juce::Colours::red),
               strip.getHeight())
        << "the play line over the start's handle";

    // Zoomed into the part cut after the end, all of it is shaded, and neither a handle nor the play line is
    // pinned to an edge.
    wheel (rig.slot, (float) strip.getRight(), ctrl, 4.0f);
    ASSERT_GT (rig.waveform.getVisibleRange().getStart(), 23100.0);
    const auto past = paintToImage (rig.slot);
    const auto aroundStrip = strip.expanded (4, 0);
    EXPECT_EQ (countPixels (past, aroundStrip, juce::Colours::red), 0);
    EXPECT_EQ (countPixels (past, aroundStrip, accentColour), 0);

    // At the closest zoom a sample spans a few pixels, and is drawn where it lies, as the handles are: the burst
    // begins where its first sample's pixels do, a little after the end's handle.
    rig.waveform.showWholeSource();
    rig.editor.getDocument().setKeptRange (0, { 22040, 22045 });
    rig.waveform.zoomToKeptPart();
    const auto closest = rig.waveform.getVisibleRange();
    ASSERT_EQ (closest, (juce::Range<double> (22010.5, 22074.5)));
    const auto closestX = [&closest] (double sample)
    { return strip.getX() + (sample - closest.getStart()) / closest.getLength() * strip.getWidth(); };

    const auto samples = paintToImage (rig.slot);
    EXPECT_EQ (firstLoudColumn (samples, (int) closestX (22045.0) + 3), (int) closestX (22050.0));
}

TEST (ZoomedWaveform, CtrlAndTheWheelZoomAroundThePointerAndTheWheelAloneDoesNot)
{
    ZoomRig rig ({ 0, 44100 });
    ASSERT_TRUE (rig.loaded);

    for (const auto x : { (float) strip.getX(), 60.0f, (float) strip.getCentreX(), 231.5f, (float) strip.getRight() })
    {
        rig.waveform.showWholeSource();
        const auto pointed = sampleUnder (rig.waveform, x);

        wheel (rig.slot, x, {});
        EXPECT_FALSE (rig.waveform.isZoomed()) << "without Ctrl, at " << x;

        for (int notch = 0; notch < 20; ++notch)
        {
            const auto before = rig.waveform.getVisibleRange().getLength();
            wheel (rig.slot, x, ctrl);
            EXPECT_NEAR (sampleUnder (rig.waveform, x), pointed, 1e-6) << x << ", notch " << notch;
            EXPECT_TRUE (rig.waveform.getVisibleRange().getLength() < before
                         || before < WaveformZoom::minimumVisibleSamples + 1e-6)
                << x << ", notch " << notch;
        }

        EXPECT_NEAR (rig.waveform.getVisibleRange().getLength(), WaveformZoom::minimumVisibleSamples, 1e-6) << x;
    }

    // Pulled towards the user it zooms out, whichever way the system turns the wheel's numbers.
    rig.waveform.showWholeSource();
    wheel (rig.slot, 100.0f, ctrl, 50.0f / 256.0f, true);
    EXPECT_FALSE (rig.waveform.isZoomed());
    wheel (rig.slot, 100.0f, ctrl, -50.0f / 256.0f, true);
    EXPECT_TRUE (rig.waveform.isZoomed());
    wheel (rig.slot, 100.0f, ctrl, 50.0f / 256.0f, true);
    EXPECT_FALSE (rig.waveform.isZoomed());
}

TEST (ZoomedWaveform, AHandleDraggedWhileZoomedKeepsTheExactSampleItWasMovedTo)
{
    // 121 samples across 242 pixels: two pixels a sample.
    ZoomRig rig ({ 20000, 20121 });
    ASSERT_TRUE (rig.loaded);
    rig.waveform.zoomToKeptPart();
    ASSERT_EQ (rig.waveform.getVisibleRange(), (juce::Range<double> (20000.0, 20121.0)));
    const auto left = (float) strip.getX();
    const auto right = (float) strip.getRight();

    const struct
    {
        const char* what;
        float from, to;
        SampleRange kept;
    } drags[] = {
        { "the start, 30 pixels right", left, left + 30.0f, { 20015, 20121 } },
        { "the end, 42 pixels left", right, right - 42.0f, { 20015, 20100 } },
        { "the start, grabbed 5 pixels beside it, let go where it was", left + 35.0f, left + 35.0f, { 20015, 20100 } },
        { "the start, grabbed 5 pixels beside it, 10 pixels right", left + 35.0f, left + 45.0f, { 20020, 20100 } },
        { "the end, grabbed 6 pixels beside it, 1 pixel left", right - 36.0f, right - 37.0f, { 20020, 20100 } },
        { "the end, grabbed 6 pixels beside it, 2 pixels left", right - 36.0f, right - 38.0f, { 20020, 20099 } },
        { "the start, past the left edge: stops at the part shown", left + 40.0f, -100.0f, { 20000, 20099 } },
    };

    for (const auto& d : drags)
    {
        drag (rig.slot, { d.from, middle }, { d.to, middle });
        EXPECT_EQ (rig.kept(), d.kept) << d.what;
    }

    // From the whole source to the closest zoom around the start's handle: it stays under the pointer, and a sample
    // is a few pixels.
    rig.waveform.showWholeSource();
    const auto startX = rig.waveform.getHandlePositions().first;

    for (int notch = 0; notch < 20; ++notch)
        wheel (rig.slot, startX, ctrl);

    ASSERT_NEAR (rig.waveform.getVisibleRange().getLength(), WaveformZoom::minimumVisibleSamples, 1e-6);
    EXPECT_NEAR (rig.waveform.getHandlePositions().first, startX, 0.01);

    // 121 pixels of 242 are half of the 64 samples shown.
    drag (rig.slot, { startX, middle }, { startX + 121.0f, middle });
    EXPECT_EQ (rig.kept(), (SampleRange (20032, 20099)));

    // Undo takes the drag back whole, and the view stays.
    rig.editor.undo();
    EXPECT_EQ (rig.kept(), (SampleRange (20000, 20099)));
    EXPECT_NEAR (rig.waveform.getVisibleRange().getLength(), WaveformZoom::minimumVisibleSamples, 1e-6);
}

TEST (ZoomedWaveform, HandlesAreGrabbedSixPixelsEitherSideWhereTheCursorSaysSo)
{
    ZoomRig rig ({ 11025, 33075 });
    ASSERT_TRUE (rig.loaded);
    const auto [startX, endX] = rig.waveform.getHandlePositions();

    for (const auto handleX : { startX, endX })
    {
        for (const auto& [offset, grabs] :
             { std::pair { 0.0f, true }, std::pair { -6.0f, true }, std::pair { 6.0f, true },
               std::pair { -8.0f, false }, std::pair { 8.0f, false } })
        {
            const auto at = juce::Point<float> (handleX + offset, middle);
            rig.waveform.mouseMove (mouseAt (rig.waveform, at, at));
            const auto expected = grabs ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor;
            EXPECT_TRUE (rig.waveform.getMouseCursor() == juce::MouseCursor (expected)) << handleX << " " << offset;
        }
    }

    // Zoomed inside the kept part, its handles are out of sight: nothing is grabbed at the edges.
    wheel (rig.slot, (float) strip.getCentreX(), ctrl, 1.0f);
    ASSERT_GT (rig.waveform.getVisibleRange().getStart(), 11025.0);
    drag (rig.slot, { (float) strip.getX(), middle }, { (float) strip.getCentreX(), middle });
    drag (rig.slot, { (float) strip.getRight(), middle }, { (float) strip.getCentreX(), middle });
    EXPECT_EQ (rig.kept(), (SampleRange (11025, 33075)));
}

TEST (ZoomedWaveform, ADoubleClickBesideTheHandlesOrAnotherFileShowsTheWholeSourceAgain)
{
    ZoomRig rig ({ 11025, 33075 });
    ASSERT_TRUE (rig.loaded);
    const auto inMiddle = juce::Point<float> ((float) strip.getCentreX(), middle);

    rig.waveform.zoomToKeptPart();
    ASSERT_TRUE (rig.waveform.isZoomed());
    doubleClick (rig.slot, inMiddle);
    EXPECT_FALSE (rig.waveform.isZoomed());
    EXPECT_EQ (rig.kept(), (SampleRange (11025, 33075))) << "the trim stays";

    // On a handle, a double click still puts that end back, and the view stays.
    rig.waveform.zoomToKeptPart();
    doubleClick (rig.slot, { (float) strip.getRight(), middle });
    EXPECT_EQ (rig.kept(), (SampleRange (11025, 44100)));
    EXPECT_EQ (rig.waveform.getVisibleRange(), (juce::Range<double> (11025.0, 33075.0)));

    // The same file's other channel keeps the zoom; another file, or one undone back, shows whole.
    const auto stereo = writeWav (rig.temp.getFile ("stereo.wav"), makeSignal (2, 44100, square));
    ASSERT_TRUE (loadAndWait (rig.slot, stereo));
    EXPECT_FALSE (rig.waveform.isZoomed());
    rig.editor.getDocument().setKeptRange (0, { 1000, 2000 });
    rig.waveform.zoomToKeptPart();
    rig.slot.setChannelChoice (Vesk::ChannelChoice::right);
    ASSERT_TRUE (runUntil ([&rig] { return ! rig.slot.isLoading(); }));
    ASSERT_EQ (rig.editor.getDocument().getSlot (0).channel, Vesk::ChannelChoice::right);
    EXPECT_EQ (rig.waveform.getVisibleRange(), (juce::Range<double> (1000.0, 2000.0)));

    rig.editor.undo(); // the channel
    rig.editor.undo(); // the trim
    rig.editor.undo(); // the load of the stereo file
    ASSERT_TRUE (waitForSlots (rig.editor));
    ASSERT_EQ (rig.editor.getDocument().getSlot (0).getFile().getFileName(), "loop.wav");
    EXPECT_FALSE (rig.waveform.isZoomed());
}

TEST (ZoomedWaveformOnScreen, ZOnTheFocusedSlotZoomsToItsKeptPartAndBackToTheWholeSource)
{
    ZoomRig rig ({ 11025, 22050 });
    ASSERT_TRUE (rig.loaded);
    const ShownOnDesktop shown (rig.editor);
    rig.slot.grabKeyboardFocus();
    ASSERT_TRUE (runUntil ([&rig] { return rig.slot.hasKeyboardFocus (false); }, 2000));
    const auto pressZ = [&rig] { rig.editor.getPeer()->handleKeyPress (juce::KeyPress ('z')); };

    pressZ();
    EXPECT_EQ (rig.waveform.getVisibleRange(), (juce::Range<double> (11025.0, 22050.0)));
    pressZ();
    EXPECT_FALSE (rig.waveform.isZoomed());

    // Untrimmed, there is no part to zoom to.
    rig.editor.getDocument().setKeptRange (0, { 0, 44100 });
    pressZ();
    EXPECT_FALSE (rig.waveform.isZoomed());
}
