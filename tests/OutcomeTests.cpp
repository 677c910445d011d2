/*
 * Checks that every outcome of loading, dropping, exporting and playing is reported in the
 * window's status label with the expected text, tooltip and colour, and that per-slot states such
 * as a missing file or a silent-channel warning come and go with the right changes. Small helpers
 * build a square-wave signal, read the status label, count pixels close to a colour and find a
 * slot's centre. The table-driven test gives each case a fresh window, runs its action, waits for
 * the slots to settle and then compares what the label says.
 */
#include "UiTestFixtures.h"

#include "style/Palette.h"

#include <gtest/gtest.h>

using namespace UiTestFixtures;

namespace
{
// Ignores the channel and flips between +0.9 and -0.9 every 50 samples: i = 0..49 gives 0.9, i =
// 50..99 gives -0.9, so one period is 100 samples.
float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

// What the user sees of an outcome: the line, the whole of it on hover, and whether it is red.
struct Said
{
    juce::String text;
    juce::String tooltip;
    bool red = false;
};

// Counts as red only when the label's text colour is exactly juce::Colours::red, so a nearby shade
// would read as not red.
Said statusOf (Vesk::KelpoAppWindow& editor)
{
    auto& status = child<juce::Label> (editor, "status");
    return { status.getText(), status.getTooltip(),
             status.findColour (juce::Label::textColourId) == juce::Colours::red };
}

// Pixels within a step or two of the colour on every channel, as blending rounds them.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Each comparison yields a bool that adds 0 or 1, and alpha is ignored. A pixel at 253
            // against 255 on one channel still counts, but one at 252 does not.
            count += std::abs (p.getRed() - colour.getRed()) <= 2 && std::abs (p.getGreen() - colour.getGreen()) <= 2
                  && std::abs (p.getBlue() - colour.getBlue()) <= 2;
        }
    }

    return count;
}

// getBounds is relative to the slot's parent, so this point is in the parent's coordinates.
juce::Point<int> centreOfSlot (Vesk::KelpoAppWindow& editor, int index)
{
    return slotOf (editor, index).getBounds().getCentre();
}
} // namespace

TEST (Outcomes, EachIsSaidInTheStatusLineInItsColour)
{
    TempFolder temp;
    const auto good = writeWav (temp.getFile ("good.wav"), makeSignal (1, 4410, square));
    const auto other = writeWav (temp.getFile ("other.wav"), makeSignal (1, 4410, square));
    const auto notes = temp.getFile ("notes.txt");
    notes.replaceWithText ("a shopping list");
    // A WAV cut off inside its header, and text under an audio file's name.
    const auto bogus = temp.getFile ("bogus.wav");
    {
        juce::MemoryBlock header;
        good.loadFileAsData (header);
        // Copies the good file's bytes and writes back only the first 30, so the reader meets a
        // header that ends early.
        bogus.replaceWithData (header.getData(), 30);
    }
    const auto renamedText = writeJunk (temp.getFile ("letter.wav"));
    const auto empty = temp.getFile ("empty.wav");
    // create() leaves a zero-length file, which is expected to be reported as empty rather than as
    // not audio.
    empty.create();
    const auto plainFolder = temp.getFile ("plain");
    plainFolder.createDirectory();

    // Left at -84 dBFS, right loud: the left channel, chosen by default, is noise raised to full level.
    const auto quietLeft = writeWav (
        temp.getFile ("quiet.wav"),
        makeSignal (2, 4410, [] (int channel, int i) { return (channel == 0 ? 0.00007f : 0.5f) * square (0, i); }));
    // The expected text uses U+2212 rather than an ASCII hyphen. The left level is 0.00007 × 0.9 =
    // 6.3e-5, and 20·log10(6.3e-5) ≈ −84.0 dBFS.
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    using Editor = Vesk::KelpoAppWindow;
    // what labels each case in SCOPED_TRACE, act drives the window, and said is the expected text,
    // tooltip and redness.
    const struct
    {
        const char* what;
        std::function<void (Editor&)> act;
        Said said;
    } cases[] = {
        { "a text file dropped on a slot",
          [&] (Editor& e)
          {
              // Drops at the centre of the third slot (index 2), so the path under test is the
              // drop itself, not loadFilesFrom.
              const auto at = centreOfSlot (e, 2);
              e.filesDropped ({ notes.getFullPathName() }, at.x, at.y);
          },
          { "notes.txt: not a WAV, AIF or MP3 file", "notes.txt: not a WAV, AIF or MP3 file", true } },
        { "a damaged file dropped on a slot",
          [&] (Editor& e) { e.loadFilesFrom (1, { bogus.getFullPathName() }); },
          { "bogus.wav: can't be read (damaged header)", "bogus.wav: can't be read (damaged header)", true } },
        { "a text file named as a WAV file",
          [&] (Editor& e) { e.loadFilesFrom (1, { renamedText.getFullPathName() }); },
          { "letter.wav: not a WAV, AIF or MP3 file", "letter.wav: not a WAV, AIF or MP3 file", true } },
        { "an empty file",
          [&] (Editor& e) { e.loadFilesFrom (0, { empty.getFullPathName() }); },
          { "empty.wav: can't be read (empty file)", "empty.wav: can't be read (empty file)", true } },
        { "two bad files among good ones: the first, and how many more",
          [&] (Editor& e) {
              // Although bogus.wav is listed first, the expected line names notes.txt with "and 1
              // more", and the tooltip lists notes.txt before bogus.wav. The good file adds
              // nothing to the message.
              e.loadFilesFrom (0, { bogus.getFullPathName(), notes.getFullPathName(), good.getFullPathName() });
          },
          { "notes.txt: not a WAV, AIF or MP3 file and 1 more",
            "notes.txt: not a WAV, AIF or MP3 file\nbogus.wav: can't be read (damaged header)", true } },
        { "four files dropped on slot 7",
          [&] (Editor& e)
          {
              // Starting at index 6 of 8 slots leaves room for two files, so two of the four are
              // expected to be left out.
              e.loadFilesFrom (6, { good.getFullPathName(), other.getFullPathName(), good.getFullPathName(),
                                    other.getFullPathName() });
          },
          { "2 files left out: the bank has 8 slots", "2 files left out: the bank has 8 slots", true } },
        { "audio files dropped on the background",
          [&] (Editor& e) { e.filesDropped ({ good.getFullPathName() }, 300, e.getHeight() - 70); },
          { Vesk::BankOpener::misplacedDropText, Vesk::BankOpener::misplacedDropText, true } },
        { "a folder that isn't a bank",
          [&] (Editor& e) { e.filesDropped ({ plainFolder.getFullPathName() }, 10, 10); },
          { "Not a bank folder: " + plainFolder.getFullPathName(),
            "Not a bank folder: " + plainFolder.getFullPathName(), true } },
        { "a nearly silent channel, as soon as it is loaded",
          [&] (Editor& e) { e.loadFilesFrom (3, { quietLeft.getFullPathName() }); },
          { "Slot 4: its left channel is nearly silent (" + minus + "84 dBFS)",
            "Slot 4: its left channel is nearly silent (" + minus + "84 dBFS)", false } },
        { "a good file after a failure: the line is cleared",
          [&] (Editor& e)
          {
              e.loadFilesFrom (0, { bogus.getFullPathName() });
              waitForSlots (e);
              e.loadFilesFrom (0, { good.getFullPathName() });
          },
          { "", "", false } },
        { "an export",
          [&] (Editor& e)
          {
              e.loadFilesFrom (0, { good.getFullPathName() });
              waitForSlots (e);
              exportAndWait (e, temp.getFile ("out"));
          },
          { "Bank 1 written: 1 sample", temp.getFile ("out/Bank 1").getFullPathName() + "\nBank 1 written: 1 sample",
            false } },
        { "an export whose source is gone",
          [&] (Editor& e)
          {
              const auto doomed = writeWav (temp.getFile ("kick.wav"), makeSignal (1, 4410, square));
              e.loadFilesFrom (1, { doomed.getFullPathName() });
              waitForSlots (e);
              doomed.deleteFile();
              exportAndWait (e, temp.getFile ("out-gone"));
          },
          { "Export fail. Slot 2: kick.wav is gone", "Export fail. Slot 2: kick.wav is gone", true } },
        { "play without an audio output",
          [&] (Editor& e)
          {
              loadAndWait (slotOf (e, 0), good);
              child<juce::TextButton> (slotOf (e, 0), "play").onClick();
          },
          { Vesk::SampleComponent::noOutputText, Vesk::SampleComponent::noOutputText, true } },
    };

    // A new window for each case keeps one case's status from carrying into the next. ASSERT stops
    // the loop if the slots never settle.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Editor editor;
        c.act (editor);
        ASSERT_TRUE (waitForSlots (editor));

        const auto said = statusOf (editor);
        EXPECT_EQ (said.text, c.said.text);
        EXPECT_EQ (said.tooltip, c.said.tooltip);
        EXPECT_EQ (said.red, c.said.red);
    }
}

TEST (Outcomes, WithoutAnAudioOutputASlotStaysStopped)
{
    TempFolder temp;
    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 4);
    // 13230 mono samples. The loop stops here if the load does not finish.
    ASSERT_TRUE (loadAndWait (slot, writeWav (temp.getFile ("kick.wav"), makeSignal (1, 13230, square))));

    child<juce::TextButton> (slot, "play").onClick();
    // The play result is posted rather than applied at once, so pending messages must be delivered
    // before the state is read.
    ASSERT_TRUE (deliverPostedMessages());

    // With no audio output, the slot is expected to stay stopped, with its toggle off and its
    // position at zero.
    EXPECT_EQ (slot.getPreview().getPlayState(), Vesk::stopped);
    EXPECT_FALSE (child<juce::TextButton> (slot, "play").getToggleState());
    EXPECT_EQ (slot.getPreview().getPosition(), 0.0);
}

TEST (Outcomes, ASlotWhoseFileIsGoneShowsItUntilTheFileIsBack)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("kick.wav"), makeSignal (1, 44100, square));
    juce::MemoryBlock bytes;
    // Keeps the file's bytes so the same file can be written back after it is deleted.
    ASSERT_TRUE (file.loadFileAsData (bytes));

    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 1);
    ASSERT_TRUE (loadAndWait (slot, file));
    // Waits until the waveform has nothing left to redraw, so the painted image shows the finished
    // waveform.
    ASSERT_TRUE (runUntil ([&slot] { return ! waveformOf (slot).needsRepaint(); }));

    const auto area = Vesk::SampleComponent::thumbnailArea;
    // The expected faded look is the accent colour at 25% alpha over white.
    const auto faded = juce::Colours::white.overlaidWith (accentColour.withAlpha (0.25f));
    const auto present = paintToImage (slot);
    // Requires on average more than 10 accent pixels per column of the thumbnail area.
    ASSERT_GT (countPixels (present, area, accentColour), area.getWidth() * 10) << "the waveform, in full colour";

    ASSERT_TRUE (file.deleteFile());
    // The missing state is expected only after checkFilesOnDisk runs; deleting the file alone is
    // not enough.
    editor.checkFilesOnDisk();
    EXPECT_TRUE (waveformOf (slot).showsFileMissing());

    const auto missing = paintToImage (slot);
    EXPECT_GT (countNear (missing, area, faded), area.getWidth() * 10) << "the waveform, faded";
    // Fewer than a quarter of the earlier accent pixels may remain.
    EXPECT_LT (countPixels (missing, area, accentColour), countPixels (present, area, accentColour) / 4)
        << "only the words are in full colour";
    EXPECT_GT (countPixels (missing, area, failureColour), 20) << "\"File missing\", in red";

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    editor.checkFilesOnDisk();
    EXPECT_FALSE (waveformOf (slot).showsFileMissing());

    const auto back = paintToImage (slot);
    // Once the file is back, the accent pixel count must match the first painting exactly.
    EXPECT_EQ (countPixels (back, area, accentColour), countPixels (present, area, accentColour)) << "drawn as before";
}

TEST (Outcomes, ASlotsWarningGoesWithTheChangeThatEndsItAndTheOtherOutcomesStay)
{
    TempFolder temp;
    // The left channel silent, the right one loud.
    const auto silentLeft = writeWav (
        temp.getFile ("right.wav"),
        makeSignal (2, 4410, [] (int channel, int i) { return (float) channel * square (0, i); }));
    const auto notes = temp.getFile ("notes.txt");
    notes.replaceWithText ("a shopping list");

    const struct
    {
        const char* change;
        std::function<void (Vesk::KelpoAppWindow&)> make;
    } changes[] = {
        { "the right channel chosen",
          [] (Vesk::KelpoAppWindow& e) { slotOf (e, 4).setChannelChoice (Vesk::ChannelChoice::right); } },
        { "the slot cleared", [] (Vesk::KelpoAppWindow& e) { slotOf (e, 4).clear(); } },
        { "the sample swapped into another slot", [] (Vesk::KelpoAppWindow& e) { e.getDocument().swapSlots (4, 0); } },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.change);
        Vesk::KelpoAppWindow editor;

        // Two rounds: the silent file alone, then with notes.txt, so a second, unrelated failure
        // is present and must outlast the change.
        for (const auto& dropped : { juce::StringArray { silentLeft.getFullPathName() },
                                     juce::StringArray { silentLeft.getFullPathName(), notes.getFullPathName() } })
        {
            editor.loadFilesFrom (4, dropped);
            ASSERT_TRUE (waitForSlots (editor));
            const auto before = statusOf (editor);
            // The warning is only in the tooltip, so the check uses contains rather than equality.
            ASSERT_TRUE (before.tooltip.contains ("Slot 5: its left channel is silent")) << before.tooltip;

            c.make (editor);
            ASSERT_TRUE (waitForSlots (editor));
            const auto after = statusOf (editor);
            EXPECT_FALSE (after.tooltip.contains ("silent")) << after.tooltip;
            // With one file the line must clear. With two, only the notes.txt failure remains and
            // stays red.
            EXPECT_EQ (after.text, dropped.size() == 1 ? "" : "notes.txt: not a WAV, AIF or MP3 file");
            EXPECT_EQ (after.red, dropped.size() > 1);
            // Both slots are cleared because the swap case moves the sample into slot 0, and the
            // next round must start empty.
            editor.getDocument().clearSlot (4);
            editor.getDocument().clearSlot (0);
        }
    }
}
