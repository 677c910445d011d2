/*
 * Builds small WAV or AIFF files in memory with the framework's own writers, then lets a test find
 * chunks and overwrite fields in either byte order before saving the bytes as a file. write is the
 * only method that produces bytes; wav and aiff only choose the format. findChunk walks the chunk
 * list to give an offset, which the put methods and truncate then use to alter the block in place.
 * saveAs writes the block exactly as it stands at that moment.
 */
#include "AudioFileBytes.h"

AudioFileBytes AudioFileBytes::write (juce::AudioFormat& format, int numChannels, double sampleRate, int bitsPerSample,
                                      int numFrames)
{
    AudioFileBytes file;
    // The stream writes into file.bytes from its start, so the block ends up holding exactly the
    // file.
    auto stream = std::make_unique<juce::MemoryOutputStream> (file.bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    // A format that refuses these settings gives back an empty block, and the stream is then freed
    // by its unique_ptr.
    if (writer == nullptr)
        return file;

    // On success the writer owns the stream, so releasing it here keeps it from being deleted
    // twice.
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> samples (numChannels, numFrames);

    // Frame i holds 0.5 * (i % 64) / 64, a ramp from 0 to just under 0.5 that restarts every 64
    // frames; frame 70 gets 0.5 * 6 / 64, about 0.047.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            samples.setSample (channel, i, 0.5f * (float) (i % 64) / 64.0f);

    writer->writeFromAudioSampleBuffer (samples, 0, numFrames);
    writer.reset(); // completes the header
    return file;
}

AudioFileBytes AudioFileBytes::wav (int numChannels, int bitsPerSample, int numFrames, double sampleRate)
{
    juce::WavAudioFormat format;
    return write (format, numChannels, sampleRate, bitsPerSample, numFrames);
}

AudioFileBytes AudioFileBytes::aiff (int numChannels, int bitsPerSample, int numFrames, double sampleRate)
{
    juce::AiffAudioFormat format;
    return write (format, numChannels, sampleRate, bitsPerSample, numFrames);
}

int AudioFileBytes::findChunk (const char* id) const
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = (int) bytes.getSize();
    // AIFF starts with "FORM" and stores chunk sizes big-endian; any other start, such as a RIFF
    // WAV, is read little-endian.
    const auto bigEndian = size >= 4 && std::memcmp (data, "FORM", 4) == 0;

    // Chunks begin after the 12-byte file header of id, size and form type, and the walk stops
    // once a whole 8-byte chunk header no longer fits.
    for (int offset = 12; offset + 8 <= size;)
    {
        const auto length = bigEndian ? juce::ByteOrder::bigEndianInt (data + offset + 4)
                                      : juce::ByteOrder::littleEndianInt (data + offset + 4);

        if (std::memcmp (data + offset, id, 4) == 0)
            return offset + 8;

        // An odd-length chunk is followed by one pad byte, so a 17-byte body moves the offset on
        // by 8 + 17 + 1 = 26.
        offset += 8 + (int) length + (int) (length & 1);
    }

    return -1;
}

// Nothing is bounds-checked, so offset + 2 must lie within the block.
void AudioFileBytes::putLittleEndian16 (int offset, juce::uint16 value)
{
    auto* p = static_cast<juce::uint8*> (bytes.getData()) + offset;
    p[0] = (juce::uint8) value;
    p[1] = (juce::uint8) (value >> 8);
}

void AudioFileBytes::putLittleEndian32 (int offset, juce::uint32 value)
{
    // Low half first: 0x12345678 becomes the bytes 78 56 34 12.
    putLittleEndian16 (offset, (juce::uint16) value);
    putLittleEndian16 (offset + 2, (juce::uint16) (value >> 16));
}

void AudioFileBytes::putBigEndian16 (int offset, juce::uint16 value)
{
    auto* p = static_cast<juce::uint8*> (bytes.getData()) + offset;
    p[0] = (juce::uint8) (value >> 8);
    p[1] = (juce::uint8) value;
}

void AudioFileBytes::putBigEndian32 (int offset, juce::uint32 value)
{
    // High half first: 0x12345678 becomes the bytes 12 34 56 78.
    putBigEndian16 (offset, (juce::uint16) (value >> 16));
    putBigEndian16 (offset + 2, (juce::uint16) value);
}

void AudioFileBytes::putId (int offset, const char* id)
{
    // Copies exactly four bytes, so id needs at least four characters.
    bytes.copyFrom (id, offset, 4);
}

void AudioFileBytes::truncate (int newSize)
{
    // Shrinking keeps the first newSize bytes, which can cut the file in the middle of a chunk.
    bytes.setSize ((size_t) newSize);
}

juce::File AudioFileBytes::saveAs (const juce::File& folder, const juce::String& fileName) const
{
    const auto file = folder.getChildFile (fileName);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
