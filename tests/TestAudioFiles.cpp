/*
 * Writes small audio files and raw bytes into a folder of its own for tests, and reads written WAV
 * bytes back without going through an audio reader. The constructor makes the folder at the path
 * of a juce::TemporaryFile, and the destructor deletes it with everything inside. writeWav and
 * writeAiff choose a format and pass through writeWith, which resolves the name inside the folder.
 * writeWith then calls the static writeAudioFile, which can also write to any file outside the
 * folder. makeNoise and makeLoopMetadata build inputs, while findChunk and readPcm16 walk the RIFF
 * structure of a written file directly.
 */
#include "TestAudioFiles.h"

namespace Vesk
{
// folder is initialised from temporary, which works only because the header declares temporary
// before folder: members are initialised in declaration order.
TestAudioFiles::TestAudioFiles()
    : folder (temporary.getFile())
{
    // The TemporaryFile only supplies an unused path, so the folder must be created here before
    // any child file can be written into it.
    folder.createDirectory();
}

TestAudioFiles::~TestAudioFiles()
{
    // The temporary file only removes an empty folder.
    folder.deleteRecursively();
}

juce::File TestAudioFiles::writeWav (const juce::String& fileName, const juce::AudioBuffer<float>& samples,
                                     double sampleRate, int bitsPerSample, const juce::StringPairArray& metadata) const
{
    juce::WavAudioFormat format;
    return writeWith (format, fileName, samples, sampleRate, bitsPerSample, metadata);
}

juce::File TestAudioFiles::writeAiff (const juce::String& fileName, const juce::AudioBuffer<float>& samples,
                                      double sampleRate, int bitsPerSample) const
{
    juce::AiffAudioFormat format;
    return writeWith (format, fileName, samples, sampleRate, bitsPerSample, {});
}

juce::File TestAudioFiles::writeBytes (const juce::String& fileName, const juce::MemoryBlock& bytes) const
{
    const auto file = folder.getChildFile (fileName);
    // replaceWithData overwrites any earlier file of the same name instead of appending to it.
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::File TestAudioFiles::writeWith (juce::AudioFormat& format, const juce::String& fileName,
                                      const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample,
                                      const juce::StringPairArray& metadata) const
{
    return writeAudioFile (format, folder.getChildFile (fileName), samples, sampleRate, bitsPerSample, metadata);
}

juce::File TestAudioFiles::writeAudioFile (juce::AudioFormat& format, const juce::File& file,
                                           const juce::AudioBuffer<float>& samples, double sampleRate,
                                           int bitsPerSample, const juce::StringPairArray& metadata)
{
    // A FileOutputStream on an existing file writes from its end, so the old file is deleted
    // first. Otherwise a new file would follow the old file's bytes.
    file.deleteFile();

    auto stream = file.createOutputStream();
    jassert (stream != nullptr);

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, metadata, 0));
    jassert (writer != nullptr);

    // Without a writer nothing is written: the stream closes when it goes out of scope, and the
    // file is still returned.
    if (writer != nullptr)
    {
        // From here the writer deletes the stream when it is destroyed, so the unique_ptr must
        // give it up to avoid a second delete. The writer is destroyed at the closing brace, after
        // the samples are written.
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    return file;
}

juce::AudioBuffer<float> TestAudioFiles::makeNoise (int numChannels, int numSamples, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The same seed always gives the same buffer. Channels draw one after another from a single
    // generator, so each channel gets different values.
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

juce::StringPairArray TestAudioFiles::makeLoopMetadata (int loopStart, int loopEnd)
{
    juce::StringPairArray metadata;
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Identifier", "0");
    metadata.set ("Loop0Type", "0");
    metadata.set ("Loop0Start", juce::String (loopStart));
    metadata.set ("Loop0End", juce::String (loopEnd));
    metadata.set ("MetaDataSource", "WAV");
    return metadata;
}

std::optional<juce::MemoryBlock> TestAudioFiles::findChunk (const juce::MemoryBlock& riffBytes, const char* chunkId)
{
    const auto* bytes = static_cast<const char*> (riffBytes.getData());
    const auto size = riffBytes.getSize();

    // The first chunk starts at byte 12, after the 4-byte "RIFF" id, the 4-byte size and the
    // 4-byte form type. Each chunk has an 8-byte header: a 4-byte id followed by a little-endian
    // body size. Input shorter than 20 bytes skips the loop.
    for (size_t pos = 12; pos + 8 <= size;)
    {
        const auto chunkSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        const auto bodyStart = pos + 8;

        if (std::memcmp (bytes + pos, chunkId, 4) == 0)
            return juce::MemoryBlock (bytes + bodyStart, juce::jmin (chunkSize, size - bodyStart));

        // A chunk with an odd size is followed by one pad byte. For example, a 5-byte chunk at 12
        // puts the next header at 12 + 8 + 5 + 1 = 26.
        pos = bodyStart + chunkSize + (chunkSize & 1);
    }

    return std::nullopt;
}

std::vector<juce::int16> TestAudioFiles::readPcm16 (const juce::File& wavFile)
{
    juce::MemoryBlock bytes;
    wavFile.loadFileAsData (bytes);
    // An unreadable file or a missing "data" chunk gives an empty body and so an empty vector.
    const auto data = findChunk (bytes, "data").value_or (juce::MemoryBlock());

    // The bytes are read as two-byte values, so a trailing odd byte is dropped. The values mean
    // something only for 16-bit PCM files.
    std::vector<juce::int16> samples (data.getSize() / 2);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (juce::int16) juce::ByteOrder::littleEndianShort (static_cast<const char*> (data.getData())
                                                                       + 2 * i);

    return samples;
}
} // namespace Vesk
