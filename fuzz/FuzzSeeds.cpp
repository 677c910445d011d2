// Writes the fuzzer's starting files: a folder for each format a slot takes, named by its first extension,
// with small, valid files in each sample format that the loader takes, with and without the metadata chunks
// that the readers parse, for each format the framework can write (WAV, also as RF64, and AIFF). Prints the
// folders' names, one a line, for scripts/fuzz, which makes the MP3 seeds with lame.

#include "bank/reading/InputFormats.h"

#include <iostream>

namespace
{
juce::StringPairArray richMetadata()
{
    juce::StringPairArray values;
    values.set ("NumCuePoints", "2");
    values.set ("Cue0Identifier", "1");
    values.set ("Cue0Offset", "8");
    values.set ("Cue1Identifier", "2");
    values.set ("Cue1Offset", "24");
    values.set ("NumCueLabels", "1");
    values.set ("CueLabel0Identifier", "1");
    values.set ("CueLabel0Text", "hit");
    values.set ("NumSampleLoops", "1");
    values.set ("Loop0Type", "0");
    values.set ("Loop0Start", "4");
    values.set ("Loop0End", "40");
    values.set ("MidiUnityNote", "60");
    values.set (juce::WavAudioFormat::bwavDescription, "seed");
    values.set ("IART", "kelpo");
    return values;
}

juce::MemoryBlock write (juce::AudioFormat& format, int channels, double rate, int bits,
                         const juce::StringPairArray& metadata)
{
    constexpr int numFrames = 48;
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, 0));

    if (writer == nullptr)
        return {};

    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> samples (channels, numFrames);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            samples.setSample (channel, i, std::sin ((float) (i * (channel + 1)) * 0.3f) * 0.8f);

    writer->writeFromAudioSampleBuffer (samples, 0, numFrames);
    writer.reset();
    return bytes;
}

// The WAV writer leaves a 52-byte JUNK chunk at the front: room enough to turn the file into RF64.
juce::MemoryBlock toRf64 (juce::MemoryBlock wav)
{
    auto* bytes = static_cast<char*> (wav.getData());
    const auto size = (juce::uint64) wav.getSize();

    if (size < 104 || std::memcmp (bytes + 12, "JUNK", 4) != 0)
        return {};

    std::memcpy (bytes, "RF64", 4);
    const juce::uint32 minusOne = 0xffffffff;
    std::memcpy (bytes + 4, &minusOne, 4);
    std::memcpy (bytes + 12, "ds64", 4);

    const auto riffSize = juce::ByteOrder::swapIfBigEndian (size - 8);
    std::memcpy (bytes + 20, &riffSize, 8);

    // The data chunk is the last one the writer makes.
    for (auto offset = (juce::uint64) 72; offset + 8 <= size;)
    {
        const auto length = juce::ByteOrder::littleEndianInt (bytes + offset + 4);

        if (std::memcmp (bytes + offset, "data", 4) == 0)
        {
            const auto dataSize = juce::ByteOrder::swapIfBigEndian ((juce::uint64) length);
            std::memcpy (bytes + 28, &dataSize, 8);
            std::memcpy (bytes + offset + 4, &minusOne, 4);
            return wav;
        }

        offset += 8 + length + (length & 1);
    }

    return {};
}

// The seeds of one format, in its folder: none for a format that the framework can't write.
int writeSeeds (const Vesk::InputFormats::Format& listed, const juce::File& folder)
{
    const auto kind = listed.extensions[0];
    const auto format = listed.makeFormat();
    int written = 0;

    const auto save = [&] (const juce::MemoryBlock& bytes, const juce::String& name)
    {
        if (! bytes.isEmpty()
            && folder.getChildFile (name + "." + kind).replaceWithData (bytes.getData(), bytes.getSize()))
            ++written;
    };

    for (const auto bits : { 8, 16, 24, 32 })
    {
        for (const auto channels : { 1, 2, 6 })
        {
            const auto name = juce::String (bits) + "bit-" + juce::String (channels) + "ch";
            save (write (*format, channels, channels == 6 ? 48000.0 : 44100.0, bits, {}), name);

            if (channels == 2)
            {
                const auto rich = write (*format, channels, 22050.0, bits, richMetadata());
                save (rich, name + "-metadata");

                if (listed.headerCheck == Vesk::AudioDataLayout::Container::wav)
                    save (toRf64 (rich), name + "-rf64");
            }
        }
    }

    return written;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kelpo_fuzz_seeds FOLDER\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int written = 0;

    for (const auto& listed : Vesk::InputFormats::all())
    {
        const auto kindFolder = folder.getChildFile (listed.extensions[0]);
        kindFolder.createDirectory();
        written += writeSeeds (listed, kindFolder);
        std::cout << listed.extensions[0] << "\n";
    }

    std::cerr << written << " seeds in " << folder.getFullPathName() << "\n";
    return written > 0 ? 0 : 1;
}
