// Backs up and restores a card of 99 banks of eight 2-second samples, and times cp -r of the same files
// beside them, in one run. Each is timed three times and the middle time printed. A backup and a restore are
// on the disk before they take their names, and cp -r's copy is not: cp -r is timed once more with its copy
// flushed to the disk (sync -f) as well, so that both figures are there to compare.
// Usage: CardBackupBenchmark [folder to work in]   (default: the system's temporary folder)

#include "bank/card/CardBackup.h"
#include "bank/card/CardBankOperations.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
// sampleLength is 2 s at 44100 Hz, so 88,200 frames per sample, and the card holds 99 × 8 = 792
// samples.
constexpr int numBanks = 99, samplesPerBank = 8, sampleLength = 2 * 44100;

// Makes the parent folder first, because slot folders such as "Bank 3/5/" do not exist yet. Then
// it writes a mono 16-bit 44100 Hz WAV of seeded noise. It returns false when no writer could be
// made, and otherwise whether the write succeeded.
bool writeSample (const juce::File& file, int seed)
{
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));

    if (writer == nullptr)
        return false;

    // Each value is nextFloat() in [0, 1) times 1.6 minus 0.8, so the noise lies in [-0.8, 0.8).
    juce::AudioBuffer<float> samples (1, sampleLength);
    // The seed is bank * 10 + slot, for example bank 3 slot 5 gives 35. It is distinct for every
    // file because slot stays below 10.
    juce::Random random (seed);

    for (int i = 0; i < sampleLength; ++i)
        samples.setSample (0, i, random.nextFloat() * 1.6f - 0.8f);

    return writer->writeFromAudioSampleBuffer (samples, 0, sampleLength);
}

// Calls before() untimed ahead of each of three timed runs of work. It sorts the times and returns
// the middle one, so 1.2, 0.9 and 1.0 s give 1.0 s. A failing run returns -1 at once, and that
// value is then printed as the time and in the ratios.
template <typename Work>
double middleSeconds (Work&& work, const std::function<void()>& before = {})
{
    std::vector<double> times;

    for (int run = 0; run < 3; ++run)
    {
        if (before)
            before();

        const auto start = std::chrono::steady_clock::now();

        if (! work())
            return -1.0;

        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (times.begin(), times.end());
    return times[1];
}

// Hands the command to the shell and counts only exit status 0 as success.
bool run (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto workRoot = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                   : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Takes a name not already present in workRoot, so a leftover folder from an earlier run is
    // never reused or mixed in.
    const auto work = workRoot.getNonexistentChildFile ("card-benchmark", {});
    const auto card = work.getChildFile ("card"), restored = work.getChildFile ("restored"),
               copied = work.getChildFile ("copied"), backup = work.getChildFile ("card.zip");

    for (int bank = 1; bank <= numBanks; ++bank)
    {
        const auto folder = card.getChildFile ("Bank " + juce::String (bank));
        folder.createDirectory();
        folder.getChildFile ("info.txt").replaceWithText ("Bank " + juce::String (bank));

        for (int slot = 1; slot <= samplesPerBank; ++slot)
            if (! writeSample (folder.getChildFile (juce::String (slot) + "/s" + juce::String (slot) + ".wav"),
                               bank * 10 + slot))
            {
                // The partly written work folder is left on the disk here.
                std::fprintf (stderr, "could not write the card in %s\n", work.getFullPathName().toRawUTF8());
                return 1;
            }
    }

    // Single quotes keep paths with spaces, such as "Bank 1" and "other card", as one shell word.
    const auto quoted = [] (const juce::File& f) { return f.getFullPathName().quoted ('\''); };
    // Runs before each timed run, so that writes still pending from the setup or the last run are
    // not flushed inside the timing.
    const auto sync = [&] { run ("sync"); };

    const auto cp = middleSeconds ([&] { return run ("cp -r " + quoted (card) + " " + quoted (copied)); },
                                   [&]
                                   {
                                       // The previous copy must go, because cp -r into an existing
                                       // folder would nest the card inside it as copied/card and
                                       // time a different job.
                                       copied.deleteRecursively();
                                       sync();
                                   });
    // sync -f flushes the file system holding the copy, so this figure includes the disk writes
    // and compares with backup and restore.
    const auto cpFlushed = middleSeconds (
        [&] { return run ("cp -r " + quoted (card) + " " + quoted (copied) + " && sync -f " + quoted (copied)); },
        [&]
        {
            copied.deleteRecursively();
            sync();
        });
    const auto backedUp = middleSeconds ([&] { return Vesk::CardBackup().backUp (card, backup).done; }, sync);
    // Each restore goes into a freshly emptied and recreated folder.
    const auto restoredTime = middleSeconds ([&] { return Vesk::CardBackup().restore (backup, restored).done; },
                                             [&]
                                             {
                                                 restored.deleteRecursively();
                                                 restored.createDirectory();
                                                 sync();
                                             });
    // One bank onto another card, beside cp -r of the same folder there.
    const auto otherCard = work.getChildFile ("other card");
    // Shared by both one-bank timings, so each of their runs starts from the same empty card.
    const auto emptyOtherCard = [&]
    {
        otherCard.deleteRecursively();
        otherCard.createDirectory();
        sync();
    };
    // "Bank 1" is absent after emptying, so cp -r creates it rather than copying into it.
    const auto copiedBank = middleSeconds (
        [&] {
            return run ("cp -r " + quoted (card.getChildFile ("Bank 1")) + " "
                        + quoted (otherCard.getChildFile ("Bank 1")));
        },
        emptyOtherCard);
    const auto copyOp = middleSeconds ([&] { return Vesk::CardBankOperations (card).copy (1, 1, otherCard).done; },
                                       emptyOtherCard);

    // Each WAV is counted as a 44-byte header plus 2 bytes a frame: 792 × (44 + 176,400) =
    // 139,743,648 bytes, printed as 139.7 MB.
    std::printf ("card: %d banks of %d samples of 2 s, %.1f MB; backup file %.1f MB\n", numBanks, samplesPerBank,
                 (double) (numBanks * samplesPerBank) * (44 + 2 * sampleLength) / 1e6, (double) backup.getSize() / 1e6);
    std::printf ("cp -r of the card          %7.3f s\n", cp);
    std::printf ("cp -r, flushed to the disk  %7.3f s\n", cpFlushed);
    // A ratio above 1 means slower than cp -r.
    std::printf ("backup                      %7.3f s   (%.2f x cp -r, %.2f x cp -r flushed)\n", backedUp,
                 backedUp / cp, backedUp / cpFlushed);
    std::printf ("restore (verified)          %7.3f s   (%.2f x cp -r, %.2f x cp -r flushed)\n", restoredTime,
                 restoredTime / cp, restoredTime / cpFlushed);
    std::printf ("cp -r of one bank           %7.3f s\n", copiedBank);
    std::printf ("copy of one bank            %7.3f s   (%.2f x cp -r)\n", copyOp, copyOp / copiedBank);

    // Removes the card, both copies, the restore, card.zip and the other card together.
    work.deleteRecursively();
    return 0;
}
