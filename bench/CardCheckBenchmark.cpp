// How long a card takes to list and to check, beside reading its samples with cat.
// Usage: CardCheckBenchmark [runs]   (default 5)
//
// A card of 99 banks of eight 2-second samples (44100 Hz 16-bit mono, 140 MB) is made in a temporary folder.
// Each figure is the median of the runs, the files in the page cache (one untimed run first): the list
// (CardFolder::read), the header check, the whole-sample check, and `cat` of the same samples into /dev/null.
// Then a slot folder of 10,000 files: the list of a card that holds it, beside a bare listing of the folder
// (one stat an entry).

#include "MedianTime.h"
#include "bank/card/CardCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

using namespace Vesk;

namespace
{

bool writeSample (const juce::File& file, int seed)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, 88200);
    juce::Random random (seed);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool makeCard (const juce::File& card, juce::StringArray& samples)
{
    for (int bank = 1; bank <= 99; ++bank)
    {
        const auto folder = card.getChildFile ("Bank " + juce::String (bank));
        folder.createDirectory();

        if (! folder.getChildFile ("info.txt").replaceWithText ("Bank" + juce::String (bank)))
            return false;

        for (int slot = 1; slot <= 8; ++slot)
        {
            const auto file = folder.getChildFile (juce::String (slot) + "/s" + juce::String (slot) + ".wav");

            if (! writeSample (file, bank * 8 + slot))
                return false;

            samples.add (file.getFullPathName());
        }
    }

    return true;
}

void print (const char* what, double seconds)
{
    std::printf ("%-44s %8.3f s\n", what, seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const juce::TemporaryFile temporary;
    const auto card = temporary.getFile();
    card.createDirectory();
    juce::StringArray samples;

    if (! makeCard (card, samples))
    {
        std::fprintf (stderr, "CardCheckBenchmark: couldn't make the card in %s\n", card.getFullPathName().toRawUTF8());
        card.deleteRecursively();
        return 1;
    }

    // The samples' paths for cat, NUL-separated, so that xargs starts one cat for all of them.
    const auto list = card.getSiblingFile (card.getFileName() + "-list");
    {
        juce::FileOutputStream out (list);

        for (const auto& path : samples)
            out.write (path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
    }

    const auto catCommand = "xargs -0 cat < '" + list.getFullPathName() + "' > /dev/null";

    std::printf ("A card of 99 banks of eight 2-second samples, %d runs each (median):\n", runs);
    const auto listing = medianSeconds (runs, [&] { return CardFolder::read (card).has_value(); });
    const auto headers = medianSeconds (runs,
                                        [&] { return CardCheck::run (card, CardCheck::Depth::headers).isClean(); });
    const auto whole = medianSeconds (runs,
                                      [&] { return CardCheck::run (card, CardCheck::Depth::wholeSamples).isClean(); });
    const auto cat = medianSeconds (runs, [&] { return std::system (catCommand.toRawUTF8()) == 0; });

    print ("list", listing);
    print ("header check", headers);
    print ("whole-sample check", whole);
    print ("cat of the same samples > /dev/null", cat);
    std::printf ("%-44s %8.2f\n", "whole-sample check / cat", cat > 0.0 ? whole / cat : 0.0);

    // Thousands of files where one sample belongs.
    const auto crowded = card.getChildFile ("Bank 1/2");

    for (int i = 0; i < 10000; ++i)
        crowded.getChildFile ("take" + juce::String (i) + ".txt").create();

    const auto bareListing = medianSeconds (
        runs,
        [&]
        {
            std::error_code error;
            size_t count = 0;

            for (const auto& entry :
                 std::filesystem::directory_iterator (crowded.getFullPathName().toStdString(), error))
                count += entry.symlink_status (error).type() != std::filesystem::file_type::unknown;

            return count > 10000; // and the slot's sample
        });
    const auto crowdedCard = medianSeconds (runs, [&] { return CardFolder::read (card).has_value(); });
    const auto crowdedCheck = medianSeconds (
        runs, [&] { return CardCheck::run (card, CardCheck::Depth::headers).findings.size() == 10000; });

    std::printf ("\nThe same card with 10,000 files in one slot folder:\n");
    print ("list", crowdedCard);
    print ("header check (10,000 findings)", crowdedCheck);
    print ("a bare listing of that folder (a stat each)", bareListing);

    list.deleteFile();
    card.deleteRecursively();
    return 0;
}
