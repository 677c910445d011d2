// How quickly the card window shows a full card, and how long its message thread stays away from its event
// loop while it checks that card whole and while it makes banks from folders. Run under Xvfb:
// xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ./CardWindowBenchmark [runs]   (default 3)
//
// A card of 99 full banks (eight 1-second 44.1 kHz 16-bit mono samples each, 70 MB) is made once in a temporary
// folder, and a source of 50 folders of eight 1-second 48 kHz 24-bit stereo WAVs (one file, hard-linked).
// - Open: from constructing the card window (then shown) until the first paint that drew the rows after the
//   card's first read, and until the message that painted them had returned (the frame handed to the X
//   server); the median of 5 opens, the files in the page cache.
// - Check: the longest gap between the callbacks of a 10 ms timer from "Check card" until the check is over.
// - Build: the same from "Make banks from folders" on the source until its question is asked (the plan, read
//   off the message thread), and from the answer "Make the banks" until the card is read again, into an
//   empty card each run.

#include "GapProbe.h"
#include "RunUntil.h"
#include "TimedCardWindow.h"
#include "WindowManagerAtoms.h"
#include "style/KelpoLookAndFeel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace Vesk;

namespace
{
constexpr int cardBanks = 99, sourceFolders = 50, slotsPerBank = 8, opens = 5;
constexpr double openTargetSeconds = 0.5, gapTargetMs = 50.0, timeoutMs = 600000.0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool writeWav (const juce::File& file, double rate, int channels, int bits, int seed)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (channels, (int) rate);
    juce::Random random (seed);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// As the sampler takes it: "Bank 7/info.txt" holds the name, "Bank 7/3/s3.wav" the third slot's sample.
bool makeCard (const juce::File& card)
{
    for (int bank = 1; bank <= cardBanks; ++bank)
    {
        const auto folder = card.getChildFile ("Bank " + juce::String (bank));
        folder.createDirectory();

        if (! folder.getChildFile ("info.txt").replaceWithText ("Bank" + juce::String (bank)))
            return false;

        for (int slot = 1; slot <= slotsPerBank; ++slot)
            if (! writeWav (folder.getChildFile (juce::String (slot) + "/s" + juce::String (slot) + ".wav"), 44100.0, 1,
                            16, bank * slotsPerBank + slot))
                return false;
    }

    return true;
}

// Folders "Kit 1" to "Kit 50", each of "1 kick.wav" to "8 crash.wav", all links to one file.
bool makeSource (const juce::File& source)
{
    const auto original = source.getSiblingFile (source.getFileName() + "-hit.wav");

    if (! writeWav (original, 48000.0, 2, 24, 1))
        return false;

    const juce::StringArray names { "kick", "snare", "hat", "clap", "tom", "rim", "perc", "crash" };

    for (int kit = 1; kit <= sourceFolders; ++kit)
    {
        const auto folder = source.getChildFile ("Kit " + juce::String (kit));

        if (! folder.createDirectory())
            return false;

        for (int slot = 1; slot <= slotsPerBank; ++slot)
        {
            std::error_code error;
            const auto link = folder.getChildFile (juce::String (slot) + " " + names[slot - 1] + ".wav");
            std::filesystem::create_hard_link (original.getFullPathName().toStdString(),
                                               link.getFullPathName().toStdString(), error);

            if (error)
                return false;
        }
    }

    return true;
}

int banksShown (const CardView& view)
{
    auto banks = 0;

    for (int number = 1; number <= CardView::highestBankNumber; ++number)
        banks += view.describeRow (number) != juce::String (number) ? 1 : 0;

    return banks;
}

bool readDone (const CardView& view)
{
    return view.getResult() != nullptr && ! view.isBusy();
}

std::unique_ptr<TimedCardWindow> openWindow (const juce::File& card, juce::ApplicationCommandManager& commands)
{
    auto window = std::make_unique<TimedCardWindow> (card, commands);
    window->setVisible (true);
    return window;
}

// Lets the window go, and the messages that were still on their way to it.
void closeWindow (std::unique_ptr<TimedCardWindow>& window)
{
    window.reset();
    runUntil ([] { return false; }, 200);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double worst (const std::vector<double>& values)
{
    return *std::max_element (values.begin(), values.end());
}

void printFigure (const char* what, double figure, const char* unit, double target)
{
    std::printf ("  %-60s %8.3f %-2s  target < %.3g %-2s  %s\n", what, figure, unit, target, unit,
                 figure < target ? "met" : "MISSED");
}
} // namespace

int main (int argc, char* argv[])
{
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;

    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    KelpoLookAndFeel lookAndFeel;
    lookAndFeel.useLightScheme();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    const juce::TemporaryFile temporary;
    const auto root = temporary.getFile();
    const auto card = root.getChildFile ("card");
    const auto source = root.getChildFile ("kits");

    if (! card.createDirectory() || ! source.createDirectory() || ! makeCard (card) || ! makeSource (source))
    {
        std::fprintf (stderr, "CardWindowBenchmark: couldn't make the card and the source in %s\n",
                      root.getFullPathName().toRawUTF8());
        root.deleteRecursively();
        return 1;
    }

    juce::ApplicationCommandManager commands;
    GapProbe probe;
    auto failed = false;

    // A first open is not counted, so that the counted ones all find the card's listing in the cache alike.
    std::printf ("Opening a card of %d full banks (each open: until the rows were painted / shown):\n", cardBanks);
    const auto warmUpStart = now();
    auto window = openWindow (card, commands);
    failed |= ! runUntil ([&] { return window->getRowsShownAt() > 0.0 && readDone (window->getView()); }, timeoutMs);

    if (! failed)
        std::printf ("  open 0, not counted: shown %.3f s; bank 99's row: \"%s\"\n",
                     (window->getRowsShownAt() - warmUpStart) / 1000.0,
                     window->getView().describeRow (cardBanks).toRawUTF8());

    closeWindow (window);

    std::vector<double> shownSeconds, openGaps;

    for (int run = 0; run < opens && ! failed; ++run)
    {
        probe.begin();
        const auto start = now();
        window = openWindow (card, commands);

        if (! runUntil ([&] { return window->getRowsShownAt() > 0.0 && readDone (window->getView()); }, timeoutMs))
        {
            failed = true;
            break;
        }

        openGaps.push_back (probe.end());
        shownSeconds.push_back ((window->getRowsShownAt() - start) / 1000.0);
        std::printf ("  open %d: painted %.3f s, shown %.3f s (%d banks, longest gap %.0f ms)\n", run + 1,
                     (window->getRowsPaintedAt() - start) / 1000.0, shownSeconds.back(), banksShown (window->getView()),
                     openGaps.back());
        closeWindow (window);
    }

    std::printf ("Checking that card whole:\n");
    std::vector<double> checkGaps;

    for (int run = 0; run < runs && ! failed; ++run)
    {
        window = openWindow (card, commands);
        auto& view = window->getView();
        failed |= ! runUntil ([&] { return readDone (view); }, timeoutMs);

        probe.begin();
        const auto start = now();
        view.checkWholeCard();
        failed |= ! runUntil ([&] { return ! view.isBusy(); }, timeoutMs);
        checkGaps.push_back (probe.end());
        std::printf ("  check %d: %.2f s, %d findings, longest gap %.0f ms\n", run + 1, (now() - start) / 1000.0,
                     view.getResult() != nullptr ? (int) view.getResult()->findings.size() : -1, checkGaps.back());
        closeWindow (window);
    }

    std::printf ("Making %d banks from folders of eight WAVs into an empty card:\n", sourceFolders);
    std::vector<double> buildGaps;

    for (int run = 0; run < runs && ! failed; ++run)
    {
        const auto emptyCard = root.getChildFile ("empty card " + juce::String (run + 1));
        emptyCard.createDirectory();
        window = openWindow (emptyCard, commands);
        auto& view = window->getView();
        failed |= ! runUntil ([&] { return readDone (view); }, timeoutMs);

        probe.begin();
        const auto start = now();
        view.planBanks (source);
        failed |= ! runUntil ([&] { return view.getQuestion() != nullptr; }, timeoutMs);
        const auto planGap = probe.end();
        const auto planned = now();

        if (failed)
            break;

        probe.begin();
        view.getQuestion()->exitModalState (1);
        failed |= ! runUntil ([&] { return view.getQuestion() == nullptr && ! view.isBusy(); }, timeoutMs);
        const auto writeGap = probe.end();
        buildGaps.push_back (juce::jmax (planGap, writeGap));
        std::printf ("  build %d: plan %.2f s (longest gap %.0f ms), write and read back %.2f s (longest gap %.0f ms), "
                     "%d banks shown\n",
                     run + 1, (planned - start) / 1000.0, planGap, (now() - planned) / 1000.0, writeGap,
                     banksShown (view));
        failed |= banksShown (view) != sourceFolders;

        if (run == 0)
            std::printf ("  bank 50's row: \"%s\"\n", view.describeRow (sourceFolders).toRawUTF8());

        closeWindow (window);
    }

    if (! failed)
    {
        std::printf ("\nSummary (Release build under Xvfb; %d runs of each gap):\n", runs);
        printFigure ("open a card of 99 full banks, rows shown (median of 5)", median (shownSeconds), "s",
                     openTargetSeconds);
        printFigure ("longest message-thread gap while opening (worst)", worst (openGaps), "ms", gapTargetMs);
        printFigure ("longest message-thread gap, whole check (worst)", worst (checkGaps), "ms", gapTargetMs);
        printFigure ("longest message-thread gap, build of 50 banks (worst)", worst (buildGaps), "ms", gapTargetMs);
    }
    else
    {
        std::fprintf (stderr, "CardWindowBenchmark: a run did not finish\n");
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    root.deleteRecursively();
    return failed ? 1 : 0;
}
