// Loads and exports that run off the message thread. These suites also run under ThreadSanitizer.

#include "TestAudioFiles.h"
#include "UiTestFixtures.h"

#include "bank/document/FileIdentity.h"
#include "bank/jobs/BackgroundExport.h"
#include "bank/reading/SampleLoader.h"
#include "editor/KelpoAppWindow.h"
#include "slot/WaveformCache.h"
#include "style/EmbeddedFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace UiTestFixtures;

namespace
{
// The colour of waveforms and of the loading word.
const juce::Colour accent { 0xff00adef };
// The status line's text colour while an export runs.
const juce::Colour mutedGrey { 0xff656d76 };
// The waveform strip in slot coordinates: x from 7 to 248, y from 27 to 86.
const juce::Rectangle<int> waveStrip { 7, 27, 242, 60 };

// A square wave that ignores the channel: 50 samples at 0.9, then 50 at -0.9; sample 120 gives
// (120 / 50) % 2 = 0, so 0.9.
float square (int, int i)
{
    return (i / 50) % 2 == 0 ? 0.9f : -0.9f;
}

/** Hears which file each change of the document left in its slot. */
struct FilesTaken : Vesk::BankDocument::Listener
{
    // Listens from construction until destruction, so it must be destroyed before the document it
    // holds.
    explicit FilesTaken (Vesk::BankDocument& d)
        : document (d)
    {
        document.addListener (this);
    }
    ~FilesTaken() override { document.removeListener (this); }

    // Records, in order, the file name the slot holds after each change.
    void slotChanged (int index) override { files.add (document.getSlot (index).getFile().getFileName()); }

    Vesk::BankDocument& document;
    juce::StringArray files;
};

/** A slot of its own bank, sized as the bank editor sizes it. */
struct SlotRig
{
    // The size the editor gives a slot, so pixel positions in these tests match the real layout.
    SlotRig() { slot.setSize (254, 154); }

    Vesk::BankDocument document;
    // Declared after the document, so the slot is built after it and destroyed before it.
    Vesk::SampleComponent slot { document, 0 };
};

// The waveform reaches its last columns (short of the end's trim handle).
bool hasWholeWaveform (Vesk::SampleComponent& slot)
{
    // Columns 236 to 243 of the strip: accent pixels there mean the drawing has reached the end of
    // the file.
    return countPixels (paintToImage (slot), { 236, 27, 8, 60 }, accent) > 0;
}

// The slots' shared cache holds the waveform of the file as it is now, which the slots key by the file's
// identity and the channel drawn.
bool waveformIsCached (const juce::File& file, Vesk::ChannelChoice channel = Vesk::ChannelChoice::left)
{
    // Gives the same cache instance the slots use for as long as any holder of it exists.
    const juce::SharedResourcePointer<Vesk::WaveformCache> cache;
    juce::AudioFormatManager formats;
    // A probe thumbnail with 512 source samples per point; loadThumb fills it and returns true
    // only when the cache holds that key.
    juce::AudioThumbnail probe (512, formats, *cache);
    // The identity's hash XORed with the channel, so a file whose identity changes on disk no
    // longer matches its old entry.
    return cache->loadThumb (probe, Vesk::FileIdentity::of (file).hash() ^ (juce::int64) channel);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

Vesk::BankSlot loadSlot (const juce::File& file)
{
    juce::AudioFormatManager formats;
    Vesk::SampleLoader::registerFormats (formats);
    // value() throws bad_optional_access when the load fails, so this helper is only for readable
    // files.
    return Vesk::BankSlot::fromLoad (Vesk::FileIdentity::of (file), Vesk::SampleLoader::load (file, formats).value());
}
} // namespace

TEST (BackgroundLoad, TheLastLoadAskedForWinsAndNoOtherIsShown)
{
    TempFolder temp;
    // Long enough that its load finishes well after the short file's.
    const auto slow = writeLongWav (temp.getFile ("slow.wav"), 60.0, 48000.0);
    const auto quick = writeWav (temp.getFile ("quick.wav"), makeSignal (1, 441, square));
    const auto junk = writeJunk (temp.getFile ("junk.wav"));

    const struct
    {
        const char* what;
        juce::File first, second;
        const char* taken; // the files the document was given, in order
        const char* name;
    } cases[] = {
        { "slow, then quick", slow, quick, "quick.wav", "quick" },
        { "quick, then slow", quick, slow, "slow.wav", "slow" },
        { "slow, then unreadable", slow, junk, "", "Chan 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig;
        FilesTaken taken (rig.document);

        // The second load is asked for before the first can finish; only the second may reach the
        // document.
        rig.slot.loadFile (c.first);
        rig.slot.loadFile (c.second);
        // Results arrive only through the message loop, so the slot is still loading right after
        // the calls.
        EXPECT_TRUE (rig.slot.isLoading());
        ASSERT_TRUE (waitForLoadJobs());

        EXPECT_FALSE (rig.slot.isLoading());
        // For the unreadable case nothing is taken and the slot keeps "Chan 1": the slow first
        // load must not land either.
        EXPECT_EQ (taken.files.joinIntoString (", "), c.taken);
        EXPECT_EQ (rig.document.getSlot (0).sampleName, c.name);
        EXPECT_EQ (child<juce::Label> (rig.slot, "name").getText(), c.name);
    }
}

TEST (BackgroundLoad, ASlotShowsLoadingInItsStripUntilTheFileArrives)
{
    TempFolder temp;
    const auto file = writeWav (temp.getFile ("loud.wav"), makeSignal (1, 44100, square));

    // The word as the slot draws it, alone on white.
    juce::Image word (juce::Image::ARGB, 254, 154, true);
    {
        juce::Graphics g (word);
        g.fillAll (juce::Colours::white);
        g.setColour (accent);
        g.setFont (getEmbeddedFont().withPointHeight (14.0f));
        g.drawFittedText ("Loading...", waveStrip, juce::Justification::centred, 1, 0.0f);
    }
    // The count of the word's own accent pixels, the measure for what the slot should show while
    // loading.
    const auto wordPixels = countPixels (word, waveStrip, accent);
    ASSERT_GT (wordPixels, 50);

    SlotRig rig;

    // The result of a load can only arrive through the message loop: until it runs, the load is pending.
    rig.slot.loadFile (file);
    ASSERT_TRUE (rig.slot.isLoading());
    auto image = paintToImage (rig.slot);

    // Pixel for pixel over the strip: a slot with nothing loaded draws only the word while it
    // loads.
    for (int y = waveStrip.getY(); y < waveStrip.getBottom(); ++y)
        for (int x = waveStrip.getX(); x < waveStrip.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), word.getPixelAt (x, y))
                << "an empty slot shows the word alone, at " << x << ", " << y;

    // Loading ends before the waveform is fully drawn, so both waits are needed.
    ASSERT_TRUE (runUntil ([&rig] { return ! rig.slot.isLoading(); }));
    ASSERT_TRUE (runUntil ([&rig] { return hasWholeWaveform (rig.slot); }));
    const auto waveformPixels = countPixels (paintToImage (rig.slot), waveStrip, accent);
    // At least 200 by 40 of the 242 by 60 strip, since the square wave is loud throughout.
    EXPECT_GT (waveformPixels, 200 * 40);

    // Over a loaded slot the waveform fades behind the word.
    rig.slot.loadFile (file);
    image = paintToImage (rig.slot);
    // Within a tenth of the word's own count, so the faded waveform no longer counts as accent.
    EXPECT_NEAR (countPixels (image, waveStrip, accent), wordPixels, wordPixels / 10);

    for (int y = waveStrip.getY(); y < waveStrip.getBottom(); ++y)
        for (int x = waveStrip.getX(); x < waveStrip.getRight(); ++x)
        {
            if (word.getPixelAt (x, y) == accent)
            {
                ASSERT_EQ (image.getPixelAt (x, y), accent) << "the word stands whole, at " << x << ", " << y;
            }
        }

    // Anything not white in the strip's leftmost 40 columns, which the word does not cover here,
    // is the faded waveform.
    EXPECT_GT (inkBounds (image, { 7, 27, 40, 60 }, juce::Colours::white).getHeight(), 40)
        << "the faded waveform is still there";

    ASSERT_TRUE (runUntil ([&rig] { return ! rig.slot.isLoading(); }));
    // Once the reload ends, the count is exactly that of the first full waveform.
    EXPECT_EQ (countPixels (paintToImage (rig.slot), waveStrip, accent), waveformPixels) << "the word is gone";
}

TEST (BackgroundLoad, AFileDroppedAgainIsDrawnFromTheCacheOnlyWhileItIsUnchanged)
{
    TempFolder temp;
    // Long enough that summarising it takes far longer than handing it to the document.
    const auto file = writeWav (temp.getFile ("take.wav"), makeSignal (1, 60 * 44100, square));
    const auto other = writeWav (temp.getFile ("other.wav"), makeSignal (1, 4410, square));

    SlotRig rig;

    /** Whether the whole waveform was there at the moment the slot handed the file to the document. */
    struct WholeWhenTaken : Vesk::BankDocument::Listener
    {
        explicit WholeWhenTaken (Vesk::SampleComponent& s)
            : slot (s)
        {
        }
        // Samples whether the whole waveform is already drawn at the moment the document changes.
        void slotChanged (int) override { whole = hasWholeWaveform (slot); }
        Vesk::SampleComponent& slot;
        bool whole = false;
    } taken (rig.slot);

    rig.document.addListener (&taken);
    // Each drop waits for loading to end, the whole waveform and its cache entry, so the next drop
    // starts from a settled state.
    const auto drop = [&rig] (const juce::File& f)
    {
        rig.slot.filesDropped ({ f.getFullPathName() }, 10, 10);

        // The cache takes a summary just after its last block is drawn.
        return runUntil ([&rig] { return ! rig.slot.isLoading(); })
            && runUntil ([&rig] { return hasWholeWaveform (rig.slot); })
            && runUntil ([f] { return waveformIsCached (f); });
    };

    ASSERT_TRUE (drop (file));
    EXPECT_FALSE (taken.whole) << "a new file is summarised in the background";
    // Another file in between, so the next drop of take.wav replaces a different waveform.
    ASSERT_TRUE (drop (other));

    ASSERT_TRUE (drop (file));
    EXPECT_TRUE (taken.whole) << "an unchanged file comes from the cache";

    ASSERT_TRUE (drop (other));

    // Silent for its first half now, and longer.
    writeWav (file, makeSignal (1, 62 * 44100, [] (int c, int i) { return i < 31 * 44100 ? 0.0f : square (c, i); }));
    ASSERT_TRUE (drop (file));
    rig.document.removeListener (&taken);

    EXPECT_FALSE (taken.whole) << "a changed file is summarised afresh";
    const auto image = paintToImage (rig.slot);
    // The silence fills about the first 31 / 62 of the 242 columns, up to near column 128, so
    // columns 10 to 109 are silent and 140 to 239 loud.
    EXPECT_EQ (countPixels (image, { 10, 27, 100, 60 }, accent), 0) << "the new waveform: silent on the left";
    EXPECT_GT (countPixels (image, { 140, 27, 100, 60 }, accent), 80 * 40) << "and loud on the right";
    // 62 * 44100 = 2734200 samples, the new length rather than the cached one.
    EXPECT_EQ (rig.document.getSlot (0).measured.lengthInSamples, 62 * 44100);
}

TEST (BackgroundExport, ReportsProgressUpToTheWholeAndItsResultOnTheMessageThread)
{
    TempFolder temp;
    const auto source = writeLongWav (temp.getFile ("long.wav"), 20.0, 48000.0);
    Vesk::BankContents bank;
    // Indices 0 and 5 hold the same long file; the other slots stay empty.
    bank.slots[0] = loadSlot (source);
    bank.slots[5] = loadSlot (source);

    std::optional<Vesk::BankExporter::Result> result;
    auto onMessageThread = false;
    std::vector<double> seen;

    Vesk::BackgroundExport job (temp.getFile ("export"), bank, Vesk::Resampler::lagrange, false,
                                [&] (const Vesk::BankExporter::Result& r)
                                {
                                    // Records whether the result callback ran on the message
                                    // thread.
                                    onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                                    result = r;
                                });

    ASSERT_TRUE (runUntil (
        [&]
        {
            // Progress is sampled on each check of the loop, so the order check below covers every
            // value seen.
            seen.push_back (job.getProgress());
            return result.has_value();
        },
        120000));

    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (result->status, "");
    EXPECT_FALSE (result->cancelled);
    // Exactly 1.0 once the result is in.
    EXPECT_EQ (job.getProgress(), 1.0);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    // Index 5 is written under folder "6": slot folders are numbered from 1.
    EXPECT_TRUE (temp.getFile ("export/Bank 1/6/long.wav").existsAsFile());
}

TEST (BackgroundExport, TheEditorExportsInTheBackgroundAndShowsHowFarItIs)
{
    TempFolder temp;
    const auto source = writeLongWav (temp.getFile ("long.wav"), 60.0, 48000.0);

    Vesk::KelpoAppWindow editor;
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), source));
    auto& status = child<juce::Label> (editor, "status");
    auto& exportButton = child<juce::TextButton> (editor, "export");

    editor.exportBankTo (temp.getFile ("export"));

    EXPECT_TRUE (editor.isExporting()) << "the call returns while the export runs";
    // Right after the call the line already shows 0%, in the muted colour.
    EXPECT_EQ (status.getText(), "Exporting... 0%");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), mutedGrey);
    // Export stays disabled while one runs.
    EXPECT_FALSE (exportButton.isEnabled());

    juce::StringArray shown;

    ASSERT_TRUE (runUntil (
        [&]
        {
            // Each distinct text is kept once, in the order it was first seen.
            shown.addIfNotAlreadyThere (status.getText());
            return ! editor.isExporting();
        },
        120000));

    EXPECT_EQ (status.getText(), "Bank 1 written: 1 sample");
    EXPECT_TRUE (exportButton.isEnabled());
    EXPECT_TRUE (temp.getFile ("export/Bank 1/1/long.wav").existsAsFile());

    // What it showed meanwhile only ever grew.
    shown.removeString ("");
    shown.removeString ("Bank 1 written: 1 sample");
    auto last = -1;

    for (const auto& text : shown)
    {
        ASSERT_TRUE (text.startsWith ("Exporting... ") && text.endsWith ("%")) << text;
        const auto percent = text.fromFirstOccurrenceOf ("... ", false, false).getIntValue();
        // Strictly rising, as each distinct text is kept only once and the percentage must never
        // go back.
        EXPECT_GT (percent, last) << text;
        EXPECT_LE (percent, 100) << text;
        last = percent;
    }
}

TEST (BackgroundExport, EditsMadeWhileItRunsAreNotInTheExport)
{
    TempFolder temp;
    // 300 s of sound, so the edits below land well before the export ends.
    const auto longSource = writeLongWav (temp.getFile ("long.wav"), 300.0, 48000.0);
    const auto shortSource = writeWav (temp.getFile ("short.wav"), makeSignal (1, 441, square));
    const auto exportFolder = temp.getFile ("export");

    Vesk::KelpoAppWindow editor;
    auto& document = editor.getDocument();
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), longSource));
    document.setBankName ("Before");
    // The contents at the moment the export starts, from which the reference is exported.
    const auto asStarted = document.getContents();

    editor.exportBankTo (exportFolder);
    ASSERT_TRUE (loadAndWait (slotOf (editor, 0), shortSource));
    ASSERT_TRUE (loadAndWait (slotOf (editor, 1), shortSource));
    document.setBankName ("After");
    ASSERT_TRUE (editor.isExporting()) << "the edits must land while the export runs";
    ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }, 120000));
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "Bank 1 written: 1 sample");

    // The bank as it stood when the export started, exported in one go.
    const auto reference = temp.getFile ("reference");
    // A direct export of that snapshot gives the files the background export should have written.
    ASSERT_EQ (Vesk::BankExporter().exportBank (reference, asStarted).status, "");

    const auto written = filesBelow (exportFolder);
    EXPECT_EQ (written.count ("Bank 1/1/long.wav"), 1u);
    EXPECT_TRUE (written == filesBelow (reference));
    EXPECT_EQ (document.getSlot (0).getFile(), shortSource) << "the slot keeps what was loaded meanwhile";
}

TEST (BackgroundExport, StoppingItMidwayLeavesTheBankFolderAsItWas)
{
    TempFolder temp;
    const auto oldSource = writeWav (temp.getFile ("old.wav"), makeSignal (1, 4410, square));
    // Minutes of sound in every slot: far from done when it is stopped.
    const auto longSource = writeLongWav (temp.getFile ("long.wav"), 180.0, 48000.0);
    const auto exportFolder = temp.getFile ("export");
    const auto bank = exportFolder.getChildFile ("Bank 1");

    Vesk::BankContents earlier, later;

    // Every slot of the earlier bank holds the short file, every slot of the later one the long
    // file.
    for (size_t i = 0; i < earlier.slots.size(); ++i)
    {
        earlier.slots[i] = loadSlot (oldSource);
        later.slots[i] = loadSlot (longSource);
    }

    earlier.bankName = "Earlier";
    later.bankName = "Later";

    const struct
    {
        const char* what;
        std::function<void (const std::function<bool()>& whileWriting)> exportAndStop;
    } cases[] = {
        { "the export is destroyed",
          [&] (const std::function<bool()>& whileWriting)
          {
              auto finished = false;
              auto job = std::make_unique<Vesk::BackgroundExport> (exportFolder, later, Vesk::Resampler::lagrange,
                                                                   false,
                                                                   [&finished] (const auto&) { finished = true; });
              // Waits until the job has started writing, then destroys it in mid-export.
              ASSERT_TRUE (runUntil (whileWriting, 60000));
              job.reset();
              // Runs the message loop for 100 ms, so a result already posted would have arrived.
              runUntil ([] { return false; }, 100);
              EXPECT_FALSE (finished) << "a destroyed export reports nothing";
          } },
        { "the editor closes",
          [&] (const std::function<bool()>& whileWriting)
          {
              auto editor = std::make_unique<Vesk::KelpoAppWindow>();

              // Every slot gets the long file, so the editor's export is still running when it is
              // destroyed.
              for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
                  ASSERT_TRUE (loadAndWait (slotOf (*editor, i), longSource));

              editor->getDocument().setBankName ("Later");
              editor->exportBankTo (exportFolder);
              ASSERT_TRUE (runUntil (whileWriting, 60000));
              ASSERT_TRUE (editor->isExporting());
              editor.reset();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh folder holding the earlier bank written in full.
        exportFolder.deleteRecursively();
        ASSERT_EQ (Vesk::BankExporter().exportBank (exportFolder, earlier).status, "");
        const auto before = filesBelow (bank);
        ASSERT_EQ (before.size(), 17u) << "8 slot folders, 8 samples and info.txt";

        // Something is being written once the bank folder holds anything new.
        c.exportAndStop (
            [&]
            {
                // A path counts as known when before lists it bare or with a trailing slash.
                for (const auto& entry : bank.findChildFiles (juce::File::findFilesAndDirectories, true))
                    if (before.count (entry.getRelativePathFrom (bank)) == 0
                        && before.count (entry.getRelativePathFrom (bank) + "/") == 0)
                        return true;

                return false;
            });

        EXPECT_TRUE (filesBelow (bank) == before)
            << "no partial or temporary file, and the earlier slots byte for byte";
    }
}

TEST (BackgroundExport, AFileChangedOnDiskIsExportedAsItIsNowAndTheSlotTakesIt)
{
    TempFolder temp;
    // A mono square wave at a quarter of its level, 4410 frames at the default rate.
    const auto take = writeWav (temp.getFile ("take.wav"),
                                makeSignal (1, 4410, [] (int c, int i) { return 0.25f * square (c, i); }));
    const auto exportFolder = temp.getFile ("export");

    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 0);
    ASSERT_TRUE (loadAndWait (slot, take));
    // sendNotification makes the rename reach the document as a user edit would.
    child<juce::Label> (slot, "name").setText ("mine", juce::sendNotification);
    ASSERT_EQ (editor.getDocument().getSlot (0).sampleName, "mine");

    // Another rate, length and level, written over the loaded file.
    writeWav (take, makeSignal (2, 9600, square), 48000.0);
    // The changed file loaded afresh under the name "mine": what the export should match.
    auto fresh = loadSlot (take);
    fresh.sampleName = "mine";

    // Renamed again while the export runs: the export keeps the name it started with, the slot the new one.
    editor.exportBankTo (exportFolder);
    // Renamed right after the export starts.
    child<juce::Label> (slot, "name").setText ("later", juce::sendNotification);
    ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }));
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "Bank 1 written: 1 sample");

    // As an export of the new file loaded afresh.
    Vesk::BankContents reference;
    reference.slots[0] = fresh;
    ASSERT_EQ (Vesk::BankExporter().exportBank (temp.getFile ("reference"), reference).status, "");
    // Byte for byte the same as a direct export of the fresh load.
    EXPECT_TRUE (bytesOf (exportFolder.getChildFile ("Bank 1/1/mine.wav"))
                 == bytesOf (temp.getFile ("reference/Bank 1/1/mine.wav")));

    // The slot takes the file as it is now, under the name it has; its view follows.
    ASSERT_TRUE (waitForLoadJobs());
    const auto& inDocument = editor.getDocument().getSlot (0);
    // Source, rate, length and gain all come from the file as it is now.
    EXPECT_TRUE (inDocument.source == fresh.source);
    EXPECT_EQ (inDocument.measured.sampleRate, 48000.0);
    EXPECT_EQ (inDocument.measured.lengthInSamples, 9600);
    EXPECT_EQ (inDocument.measured.normalisingGain, fresh.measured.normalisingGain);
    EXPECT_EQ (inDocument.sampleName, "later");
    EXPECT_EQ (child<juce::Label> (slot, "name").getText(), "later");
    EXPECT_FALSE (slot.isLoading());
    EXPECT_EQ (child<juce::Label> (editor, "status").getText(), "Bank 1 written: 1 sample")
        << "the slot's reload leaves the line";
}

TEST (BackgroundExport, ASlotThatTheExportRefreshesKeepsItsChannelChoice)
{
    TempFolder temp;
    const auto take = writeWav (temp.getFile ("take.wav"),
                                makeSignal (2, 4410, [] (int c, int i) { return 0.25f * square (c, i); }));

    Vesk::KelpoAppWindow editor;
    auto& slot = slotOf (editor, 0);
    ASSERT_TRUE (loadAndWait (slot, take));
    slot.setChannelChoice (Vesk::ChannelChoice::right);
    // Lets any load work started by the channel choice finish before the choice is checked.
    ASSERT_TRUE (waitForLoadJobs());
    ASSERT_EQ (editor.getDocument().getSlot (0).channel, Vesk::ChannelChoice::right);

    // Rewritten as stereo at 48 kHz, so the export finds the file changed and the slot reloads it.
    writeWav (take, makeSignal (2, 9600, square), 48000.0);
    editor.exportBankTo (temp.getFile ("export"));
    ASSERT_TRUE (runUntil ([&editor] { return ! editor.isExporting(); }));
    ASSERT_TRUE (waitForLoadJobs());

    EXPECT_EQ (editor.getDocument().getSlot (0).measured.sampleRate, 48000.0);
    // The reload keeps the right channel rather than going back to the default.
    EXPECT_EQ (editor.getDocument().getSlot (0).channel, Vesk::ChannelChoice::right);
}
