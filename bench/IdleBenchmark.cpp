// Idle cost of the window: eight loaded slots, nothing playing, the message loop running for 10 s.
// Prints the CPU time used as a percentage of one core. Run under Xvfb: xvfb-run -a ./IdleBenchmark

#include "editor/KelpoAppWindow.h"

#include "WindowManagerAtoms.h"

#include <sys/resource.h>

namespace
{
// Sums user and system CPU time, in seconds, for the whole process across all its threads.
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec
         + (double) usage.ru_stime.tv_usec / 1e6;
}

// Writes a 20 s stereo 24-bit sine at 48000 Hz, which is 960,000 frames. The pitch grows with
// index, so every slot gets different audio.
juce::File writeSource (const juce::File& folder, int index)
{
    const auto file = folder.getChildFile ("idle" + juce::String (index) + ".wav");
    const auto rate = 48000.0;
    juce::AudioBuffer<float> buffer (2, (int) rate * 20);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, i, 0.5f * std::sin ((float) i * 0.01f * (float) (index + 1)));

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}
} // namespace

int main()
{
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    // createTempFile supplies a unique name, which is then made into a folder.
    const auto folder = juce::File::createTempFile ("kelpo-idle");
    folder.createDirectory();

    juce::DocumentWindow window ("Vesk Kelpo Bank Maker", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* editor = new Vesk::KelpoAppWindow();
    editor->openAudioOutput();
    // The window takes ownership of the editor here.
    window.setContentOwned (editor, true);
    window.setVisible (true);

    // Drops one file on each of the first numSlots child components at (10, 10), as if dragged
    // there. This relies on each of them being a FileDragAndDropTarget.
    for (int i = 0; i < Vesk::KelpoAppWindow::numSlots; ++i)
        dynamic_cast<juce::FileDragAndDropTarget*> (editor->getChildComponent (i))
            ->filesDropped ({ writeSource (folder, i).getFullPathName() }, 10, 10);

    // The program's own blocking loop (runDispatchLoopUntil would poll every millisecond). The first
    // 6 s let the thumbnails finish; the next 10 s are measured.
    double cpuBefore = 0.0, wallBefore = 0.0, cpu = 0.0, wall = 0.0;
    // Both callbacks run on the message thread. Measuring from 6 s to 16 s gives a wall time near
    // 10 s, so 0.15 s of CPU prints as 1.5 %.
    juce::Timer::callAfterDelay (6000,
                                 [&]
                                 {
                                     cpuBefore = cpuSeconds();
                                     wallBefore = juce::Time::getMillisecondCounterHiRes();
                                 });
    juce::Timer::callAfterDelay (16000,
                                 [&]
                                 {
                                     cpu = cpuSeconds() - cpuBefore;
                                     wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
                                     juce::MessageManager::getInstance()->stopDispatchLoop();
                                 });
    // Blocks until the 16 s callback calls stopDispatchLoop.
    juce::MessageManager::getInstance()->runDispatchLoop();

    std::printf ("idle with 8 loaded slots: %.2f s CPU over %.2f s = %.2f %% of one core\n", cpu, wall,
                 100.0 * cpu / wall);

    // Deletes the owned editor while the framework initialiser is still alive.
    window.clearContentComponent();
    folder.deleteRecursively();
    return 0;
}
