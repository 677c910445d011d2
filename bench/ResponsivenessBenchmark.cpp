// How long the message thread stays away from its event loop during long work: the longest gap between
// the callbacks of a 10 ms timer while (a) eight MP3s are dropped on the slots one after another, and
// (b) eight long WAVs are exported. Run under Xvfb:
// xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ./ResponsivenessBenchmark [mp3 minutes] [wav minutes]

#include "editor/KelpoAppWindow.h"

#include "GapProbe.h"
#include "RunUntil.h"
#include "WindowManagerAtoms.h"

using Vesk::GapProbe;
using Vesk::runUntil;

namespace
{
// Writes stereo 24-bit sine, the second channel at twice the first's frequency, in 65536-frame
// blocks with the last block cut to what remains: 5 minutes at 44100 Hz is 13,230,000 frames, so
// 201 full blocks and a last one of 57,264.
void writeWav (const juce::File& file, double minutes, double rate)
{
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    juce::AudioBuffer<float> block (2, 65536);
    const auto total = (juce::int64) (minutes * 60.0 * rate);

    for (juce::int64 done = 0; done < total; done += block.getNumSamples())
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, i, 0.5f * std::sin ((float) (done + i) * 0.01f * (float) (channel + 1)));

        writer->writeFromAudioSampleBuffer (block, 0,
                                            (int) juce::jmin ((juce::int64) block.getNumSamples(), total - done));
    }
}

juce::Component& slotOf (Vesk::KelpoAppWindow& editor, int index)
{
    // Slot i is taken to be the editor's child component i.
    return *editor.getChildComponent (index);
}

// Also builds against the program as it was before loads and exports left the message thread.
template <typename Slot>
bool isStillLoading (Slot& slot)
{
    if constexpr (requires { slot.isLoading(); })
        return slot.isLoading();
    else
        return false;
}

// Without isExporting this reports done at once, so the export gap then covers only the
// exportBankTo call itself.
template <typename Editor>
bool exportDone (Editor& editor)
{
    if constexpr (requires { editor.isExporting(); })
        return ! editor.isExporting();
    else
        return true;
}

bool allLoaded (Vesk::KelpoAppWindow& editor)
{
    // True only once no slot reports that it is still loading.
    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        if (isStillLoading (dynamic_cast<Vesk::SampleComponent&> (slotOf (editor, i))))
            return false;

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    // Command-line minutes; atof gives 0 for text it can't parse.
    const auto mp3Minutes = argc > 1 ? std::atof (argv[1]) : 5.0;
    const auto wavMinutes = argc > 2 ? std::atof (argv[2]) : 10.0;

    // Done before the initialiser opens the framework's own display connection, which looks these
    // atoms up.
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::createTempFile ("kelpo-responsive");
    folder.createDirectory();

    // One source of each kind, linked eight times: each slot reads a file of its own name.
    const auto mp3Source = folder.getChildFile ("source.wav");
    writeWav (mp3Source, mp3Minutes, 44100.0);
    const auto mp3 = folder.getChildFile ("song.mp3");
    juce::ChildProcess lame;

    // Needs lame on the path; it gets up to ten minutes, and a missing output also counts as
    // failure.
    if (! lame.start (
            juce::StringArray { "lame", "--quiet", "-b", "192", mp3Source.getFullPathName(), mp3.getFullPathName() })
        || ! lame.waitForProcessToFinish (600000) || ! mp3.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the MP3\n");
        return 1;
    }

    const auto wav = folder.getChildFile ("long.wav");
    writeWav (wav, wavMinutes, 48000.0);

    juce::DocumentWindow window ("Vesk Kelpo Bank Maker", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* editor = new Vesk::KelpoAppWindow();
    editor->openAudioOutput();
    window.setContentOwned (editor, true);
    window.setVisible (true);
    // The condition never holds, so this just runs the message loop for 500 ms, letting the window
    // appear and settle before anything is timed.
    runUntil ([] { return false; }, 500);

    GapProbe probe;

    // Each slot gets its own symbolic link to the one source, so every slot reads a file of its
    // own name.
    const auto dropAll = [&] (const juce::File& source, const juce::String& extension)
    {
        for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        {
            const auto link = folder.getChildFile ("slot" + juce::String (i + 1) + extension);
            link.deleteFile();
            source.createSymbolicLink (link, true);

            auto& target = dynamic_cast<juce::FileDragAndDropTarget&> (slotOf (*editor, i));
            target.filesDropped ({ link.getFullPathName() }, 10, 10);
            // A 100 ms pause between drops keeps them one after another rather than all at once.
            runUntil ([] { return false; }, 100);
        }

        // True if every slot finished loading within ten minutes.
        return runUntil ([&] { return allLoaded (*editor); }, 600000);
    };

    probe.begin();
    const auto dropped = dropAll (mp3, ".mp3");
    // The MP3 gap spans the eight drops and the wait for their loads.
    const auto dropGap = probe.end();

    // The WAVs are loaded without measuring, so the export that follows has long files in every
    // slot.
    dropAll (wav, ".wav");
    // Two seconds of idle loop so that leftover work from the loads doesn't land in the export's
    // gap.
    runUntil ([] { return false; }, 2000);

    const auto out = folder.getChildFile ("out");
    out.createDirectory();
    const auto exportStart = juce::Time::getMillisecondCounterHiRes();
    probe.begin();
    editor->exportBankTo (out);
    const auto exported = runUntil ([&] { return exportDone (*editor); }, 600000);
    const auto exportGap = probe.end();
    // Export time includes the wait for it to finish, in steps of at most 5 ms of message loop.
    const auto exportSeconds = (juce::Time::getMillisecondCounterHiRes() - exportStart) / 1000.0;

    std::printf ("longest message-thread gap while eight %.1f-minute MP3s are dropped: %.0f ms%s\n", mp3Minutes,
                 dropGap, dropped ? "" : " (loads did not finish)");
    std::printf ("longest message-thread gap while eight %.1f-minute 48 kHz stereo 24-bit WAVs export: %.0f ms "
                 "(export took %.2f s)%s\n",
                 wavMinutes, exportGap, exportSeconds, exported ? "" : " (export did not finish)");

    // Deletes the owned editor while the framework is still initialised, before the window and
    // initialiser go out of scope.
    window.clearContentComponent();
    folder.deleteRecursively();
    return 0;
}
