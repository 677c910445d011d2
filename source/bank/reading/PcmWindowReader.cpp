/*
 * Reads uncompressed integer or float samples straight from a file region that an AudioDataLayout
 * describes, through a window of whole frames that is either memory-mapped or read into a buffer.
 * create() takes the format from a reader that already opened the file, then opens the first
 * window. readSamples and readMaxLevels both go through moveWindowTo, which checks the file
 * against its identity before each new window. Levels are found on the raw bytes, a channel at a
 * time. Integers are compared as 32-bit values and scaled once. Float data holding a NaN is handed
 * back to the framework's own scan.
 */
#include "bank/reading/PcmWindowReader.h"

#include <cstring>
#include <limits>
#include <vector>

namespace Vesk
{
namespace
{
    // Levels are scanned a channel at a time over blocks this long, so that the later channels find the
    // block still in the cache.
    constexpr juce::int64 framesPerScanBlock = 8192;

    /** A sample as the 32-bit integer that the framework's readers make of it. */
    template <typename Format, typename Endianness>
    struct ExactDecoder
    {
        // Goes through the framework's own sample pointer, so the value equals what its conversion
        // gives, and only the sample's own bytes are touched.
        static int read (const juce::uint8* sample) noexcept
        {
            return juce::AudioData::Pointer<Format, Endianness, juce::AudioData::NonInterleaved,
                                            juce::AudioData::Const> (sample)
                .getAsInt32();
        }
    };

    /** The same values, but 24-bit samples in one 4-byte load, which reads a byte past the sample. */
    template <typename Format, typename Endianness>
    struct FastDecoder : ExactDecoder<Format, Endianness>
    {
    };

    // Loads four bytes and shifts the 24-bit sample into the top of the word, dropping the byte
    // after it. For example, bytes 0x10 0x20 0x30 followed by any byte give 0x30201000, the same
    // value the exact decoder returns.
    template <>
    struct FastDecoder<juce::AudioData::Int24, juce::AudioData::LittleEndian>
    {
        static int read (const juce::uint8* sample) noexcept
        {
            juce::uint32 word;
            std::memcpy (&word, sample, sizeof (word));
            return (int) (juce::ByteOrder::swapIfBigEndian (word) << 8);
        }
    };

    // The swap puts the first byte on top: 0x30 0x20 0x10 followed by any byte load as 0x302010xx,
    // and the mask clears the stray low byte, giving 0x30201000.
    template <>
    struct FastDecoder<juce::AudioData::Int24, juce::AudioData::BigEndian>
    {
        static int read (const juce::uint8* sample) noexcept
        {
            juce::uint32 word;
            std::memcpy (&word, sample, sizeof (word));
            return (int) (juce::ByteOrder::swapIfLittleEndian (word) & 0xffffff00u);
        }
    };

    // The last frame goes through the exact decoder, so that no read strays past the window.
    template <typename Format, typename Endianness>
    void scanIntegers (const juce::uint8* frames, juce::int64 frameBytes, juce::int64 numFrames, int numChannelsToScan,
                       int* lowest, int* highest) noexcept
    {
        constexpr int sampleBytes = Format::bytesPerSample;

        // Each channel walks its own column, stepping frameBytes per frame. The lowest and highest
        // values carry over from earlier blocks, so calls accumulate.
        for (int channel = 0; channel < numChannelsToScan; ++channel)
        {
            const auto* sample = frames + channel * sampleBytes;
            auto low = lowest[channel], high = highest[channel];
            auto otherLow = low, otherHigh = high;
            juce::int64 i = 0;

            // Two chains of comparisons, so that one doesn't wait for the other.
            for (; i + 2 < numFrames; i += 2, sample += 2 * frameBytes)
            {
                // The paired loop runs only while a frame remains after the pair, so the extra
                // byte read for frame i+1 always lies inside the window. With 5 frames, the pairs
                // are (0,1) and (2,3). With 4 frames, the pair is (0,1), and frames 2 and 3 go to
                // the loop below.
                const auto first = FastDecoder<Format, Endianness>::read (sample);
                const auto second = FastDecoder<Format, Endianness>::read (sample + frameBytes);
                low = juce::jmin (low, first);
                high = juce::jmax (high, first);
                otherLow = juce::jmin (otherLow, second);
                otherHigh = juce::jmax (otherHigh, second);
            }

            // This includes the last frame whenever numFrames is at least 1, since the paired loop
            // never reaches it.
            for (; i < numFrames; ++i, sample += frameBytes)
            {
                const auto value = ExactDecoder<Format, Endianness>::read (sample);
                low = juce::jmin (low, value);
                high = juce::jmax (high, value);
            }

            // The two chains are merged only once per channel, after the whole block.
            lowest[channel] = juce::jmin (low, otherLow);
            highest[channel] = juce::jmax (high, otherHigh);
        }
    }

    // False when a NaN turned up: the streaming readers' vector scan ranks those its own way.
    template <typename Endianness>
    bool scanFloats (const juce::uint8* frames, juce::int64 frameBytes, juce::int64 numFrames, int numChannelsToScan,
                     float* lowest, float* highest) noexcept
    {
        using Source = juce::AudioData::Pointer<juce::AudioData::Float32, Endianness, juce::AudioData::NonInterleaved,
                                                juce::AudioData::Const>;
        // Covers every channel of the block; a single NaN anywhere makes the function report
        // false.
        auto sawNaN = false;

        for (int channel = 0; channel < numChannelsToScan; ++channel)
        {
            const auto* sample = frames + channel * (int) sizeof (float);
            auto low = lowest[channel], high = highest[channel];

            for (juce::int64 i = 0; i < numFrames; ++i, sample += frameBytes)
            {
                const auto value = Source (sample).getAsFloat();
                // Only NaN compares unequal to itself.
                sawNaN = sawNaN || value != value;
                // Comparisons with NaN are false, so a NaN never becomes low or high.
                low = value < low ? value : low;
                high = high < value ? value : high;
            }

            lowest[channel] = low;
            highest[channel] = high;
        }

        return ! sawNaN;
    }
}

// frameBytes and framesPerWindow are kept at least 1, so nothing divides by zero and a window
// always holds a frame. For example, windowBytes 1000 with 6-byte frames gives 166 frames per
// window.
PcmWindowReader::PcmWindowReader (const juce::File& fileToRead, const AudioDataLayout& checkedLayout,
                                  const juce::AudioFormatReader& checkedReader, WindowSource windowSource,
                                  juce::int64 windowBytes)
    : juce::AudioFormatReader (nullptr, checkedReader.getFormatName()),
      file (fileToRead),
      layout (checkedLayout),
      source (windowSource),
      frameBytes (juce::jmax ((juce::int64) 1, checkedLayout.bytesPerFrame())),
      framesPerWindow (juce::jmax ((juce::int64) 1, windowBytes / frameBytes)),
      identity (FileIdentity::of (fileToRead))
{
    sampleRate = checkedReader.sampleRate;
    bitsPerSample = checkedReader.bitsPerSample;
    lengthInSamples = checkedReader.lengthInSamples;
    numChannels = checkedReader.numChannels;
    usesFloatingPointData = checkedReader.usesFloatingPointData;
    metadataValues = checkedReader.metadataValues;

    // The checked reader was opened on this very layout.
    jassert (numChannels == (unsigned int) layout.numChannels && bitsPerSample == (unsigned int) layout.bitsPerSample
             && usesFloatingPointData == layout.floatingPoint && lengthInSamples <= layout.framesInFile());
}

PcmWindowReader::~PcmWindowReader() = default;

// Refuses a layout with no positive frame size, one too short for the checked reader's length, or
// one with no decodable format. A windowBytes of zero or less takes the source's default.
std::unique_ptr<PcmWindowReader> PcmWindowReader::create (const juce::File& file, const AudioDataLayout& layout,
                                                          const juce::AudioFormatReader& checkedReader,
                                                          WindowSource source, juce::int64 windowBytes)
{
    if (checkedReader.lengthInSamples <= 0 || checkedReader.lengthInSamples > layout.framesInFile()
        || layout.bytesPerFrame() <= 0 || ! layout.hasDecodableFormat())
        return {};

    auto reader = std::make_unique<PcmWindowReader> (file, layout, checkedReader, source,
                                                     windowBytes > 0 ? windowBytes : defaultWindowBytes (source));

    if (source == WindowSource::read)
    {
        // Opened once: a file renamed over this one later is not read halfway through.
        reader->stream = std::make_unique<juce::FileInputStream> (file);
        // The buffer holds exactly one window; fillWindow always reads into it from its start.
        reader->buffer.malloc ((size_t) (reader->framesPerWindow * reader->frameBytes));

        // Returning here deletes the half-built reader together with its stream.
        if (reader->stream->failedToOpen())
            return {};
    }

    // Opening the first window proves the data readable before the reader is handed out.
    if (! reader->moveWindowTo (0))
        return {};

    return reader;
}

// A frame inside the current window costs nothing. Otherwise the old window and mapping are
// dropped before the new one is made.
bool PcmWindowReader::moveWindowTo (juce::int64 frame)
{
    if (windowData != nullptr && windowFrames.contains (frame))
        return true;

    windowData = nullptr;
    windowFrames = {};
    map.reset();

    // A mapped page that the file no longer has would fault; a file that changed since the checks is
    // not read on, mapped or not.
    if (frame >= 0 && frame < lengthInSamples && identity.isUnchangedOnDisk()
        && fillWindow ({ frame, juce::jmin (lengthInSamples, frame + framesPerWindow) }))
        return true;

    // Reached when the frame is outside the file, the identity no longer matches, or no whole
    // frame could be had. For example, with lengthInSamples 1000 and 300-frame windows, frame 900
    // asks for [900, 1000), while frame 1000 fails.
    windowData = nullptr;
    windowFrames = {};
    map.reset();
    failed = true;
    return false;
}

// Byte offsets count from layout.dataStart. For example, with dataStart 44 and 4-byte frames,
// frames [10, 20) are bytes [84, 124).
bool PcmWindowReader::fillWindow (juce::Range<juce::int64> frames)
{
    const juce::Range<juce::int64> bytes (layout.dataStart + frames.getStart() * frameBytes,
                                          layout.dataStart + frames.getEnd() * frameBytes);
    juce::int64 bytesThere = 0;

    if (source == WindowSource::mapped)
    {
        map = std::make_unique<juce::MemoryMappedFile> (file, bytes, juce::MemoryMappedFile::readOnly);
        const auto mapped = map->getRange();

        // A mapping that starts after the wanted bytes can't serve them. One that ends short is
        // kept and trimmed to whole frames below.
        if (map->getData() == nullptr || mapped.getStart() > bytes.getStart())
            return false;

        windowData = static_cast<const juce::uint8*> (map->getData()) + (bytes.getStart() - mapped.getStart());
        bytesThere = juce::jmin (mapped.getEnd(), bytes.getEnd()) - bytes.getStart();
    }
    else
    {
        if (! stream->setPosition (bytes.getStart()))
            return false;

        // read may deliver less than asked, so it loops. A count of zero or less stops it with
        // what arrived.
        for (int got = 0; bytesThere < bytes.getLength(); bytesThere += got)
            if ((got = stream->read (buffer.get() + bytesThere, (int) (bytes.getLength() - bytesThere))) <= 0)
                break;

        windowData = buffer.get();
    }

    // Only whole frames; a file cut short since the checks has fewer.
    windowFrames = { frames.getStart(), frames.getStart() + bytesThere / frameBytes };
    // For example, 10 bytes with 4-byte frames make a 2-frame window. Fewer bytes than one frame
    // give an empty window, which moveWindowTo treats as failure.
    return ! windowFrames.isEmpty();
}

// The caller picks the endianness from layout.bigEndian. Here the sample size, the container and
// floatingPoint choose the ReadHelper types.
template <typename Endianness>
void PcmWindowReader::convertFrames (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     const void* frames, int numFrames) const noexcept
{
    using namespace juce;

    const auto convert = [&] (auto helper)
    {
        decltype (helper)::read (destChannels, startOffsetInDestBuffer, numDestChannels, frames, (int) numChannels,
                                 numFrames);
    };

    // As the framework's own readers convert them: WAV's 8-bit samples are unsigned, AIFF's are signed.
    switch (layout.bitsPerSample)
    {
        case 8:
            if (layout.container == AudioDataLayout::Container::wav)
                convert (ReadHelper<AudioData::Int32, AudioData::UInt8, Endianness>());
            else
                convert (ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>());
            break;
        case 16: convert (ReadHelper<AudioData::Int32, AudioData::Int16, Endianness>()); break;
        case 24: convert (ReadHelper<AudioData::Int32, AudioData::Int24, Endianness>()); break;
        case 32:
            if (layout.floatingPoint)
                convert (ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>());
            else
                convert (ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>());
            break;
        default: jassertfalse; break;
    }
}

// The framework helper zeroes any part past lengthInSamples and shortens numSamples to match. A
// failed window then zeroes everything still unfilled.
bool PcmWindowReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    while (numSamples > 0)
    {
        if (! moveWindowTo (startSampleInFile))
        {
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    juce::zeromem (destChannels[channel] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

            return false;
        }

        // Takes only what the current window still holds. For example, with window [4096, 8192), a
        // start of 8000 and 500 samples wanted, 192 come now and the other 308 come from the next
        // window.
        const auto numThisTime = (int) juce::jmin ((juce::int64) numSamples, windowFrames.getEnd() - startSampleInFile);
        const auto* const frames = frameInWindow (startSampleInFile);

        if (layout.bigEndian)
            convertFrames<juce::AudioData::BigEndian> (destChannels, numDestChannels, startOffsetInDestBuffer, frames,
                                                       numThisTime);
        else
            convertFrames<juce::AudioData::LittleEndian> (destChannels, numDestChannels, startOffsetInDestBuffer,
                                                          frames, numThisTime);

        startSampleInFile += numThisTime;
        startOffsetInDestBuffer += numThisTime;
        numSamples -= numThisTime;
    }

    return true;
}

// The extremes of each channel scanned so far. Integers are compared as the 32-bit values that the
// streaming readers make of them, then scaled once.
struct PcmWindowReader::Levels
{
    // Integer extremes start at the far ends of int's range, and float extremes at plus and minus
    // infinity, so the first sample scanned replaces them.
    explicit Levels (int numChannels)
        : numChannelsToScan (numChannels),
          lowest ((size_t) numChannels, std::numeric_limits<int>::max()),
          highest ((size_t) numChannels, std::numeric_limits<int>::min()),
          lowestFloat ((size_t) numChannels, std::numeric_limits<float>::infinity()),
          highestFloat ((size_t) numChannels, -std::numeric_limits<float>::infinity())
    {
    }

    // Integers are divided by int's maximum. For example, a 16-bit sample of 0x4000, held as
    // 0x40000000, gives about 0.5.
    void writeRanges (juce::Range<float>* results, bool includesSilence, bool floatingPoint)
    {
        constexpr auto fullScale = (float) std::numeric_limits<int>::max();

        for (size_t channel = 0; channel < (size_t) numChannelsToScan; ++channel)
        {
            if (includesSilence)
            {
                lowest[channel] = juce::jmin (lowest[channel], 0);
                highest[channel] = juce::jmax (highest[channel], 0);
                lowestFloat[channel] = juce::jmin (lowestFloat[channel], 0.0f);
                highestFloat[channel] = juce::jmax (highestFloat[channel], 0.0f);
            }

            results[channel] = floatingPoint ? juce::Range<float> (lowestFloat[channel], highestFloat[channel])
                                             : juce::Range<float> ((float) lowest[channel] / fullScale,
                                                                   (float) highest[channel] / fullScale);
        }
    }

    const int numChannelsToScan;
    std::vector<int> lowest;
    std::vector<int> highest;
    std::vector<float> lowestFloat;
    std::vector<float> highestFloat;
    // Set to false by any float block holding a NaN, and never set back.
    bool noNaN = true;
};

// Results start as empty ranges, so an empty request, zero channels or a failed window leave zeros
// rather than partial extremes.
void PcmWindowReader::readMaxLevels (juce::int64 startSampleInFile, juce::int64 numSamples, juce::Range<float>* results,
                                     int numChannelsToRead)
{
    numChannelsToRead = juce::jmin (numChannelsToRead, (int) numChannels);

    for (int channel = 0; channel < numChannelsToRead; ++channel)
        results[channel] = {};

    if (numSamples <= 0 || numChannelsToRead <= 0)
        return;

    // What lies outside the file reads as silence, and the streaming readers count it in.
    const auto includesSilence = startSampleInFile < 0 || numSamples > lengthInSamples - startSampleInFile;
    // For example, with lengthInSamples 1000, a start of 900 and 200 samples asked, silence is
    // counted in and only [900, 1000) is scanned.
    const auto end = juce::jmin (lengthInSamples, startSampleInFile + numSamples);

    // A range lying wholly outside the file, such as one starting at 1200, returns the zeroed
    // results.
    if (end <= juce::jmax ((juce::int64) 0, startSampleInFile))
        return;

    Levels levels (numChannelsToRead);

    if (! scanWindows (juce::jmax ((juce::int64) 0, startSampleInFile), end, levels))
        return;

    if (! levels.noNaN)
    {
        // The whole range is rescanned the framework's way, not only the block that held the NaN.
        juce::AudioFormatReader::readMaxLevels (startSampleInFile, numSamples, results, numChannelsToRead);
        return;
    }

    levels.writeRanges (results, includesSilence, usesFloatingPointData);
}

// False when a window can't be had.
bool PcmWindowReader::scanWindows (juce::int64 frame, juce::int64 end, Levels& levels)
{
    // Each window is scanned in blocks of framesPerScanBlock. For example, a window of [0, 20000)
    // gives blocks of 8192, 8192 and 3616 frames.
    while (frame < end)
    {
        if (! moveWindowTo (frame))
            return false;

        const auto windowEnd = juce::jmin (end, windowFrames.getEnd());

        for (; frame < windowEnd; frame += framesPerScanBlock)
        {
            const auto numFrames = juce::jmin (framesPerScanBlock, windowEnd - frame);

            // scanLevels runs before the && test, so every block is still scanned after a NaN has
            // been seen.
            if (layout.bigEndian)
                levels.noNaN = scanLevels<juce::AudioData::BigEndian> (frameInWindow (frame), numFrames, levels)
                            && levels.noNaN;
            else
                levels.noNaN = scanLevels<juce::AudioData::LittleEndian> (frameInWindow (frame), numFrames, levels)
                            && levels.noNaN;
        }

        // The block loop can step past windowEnd, so frame is set back to it exactly.
        frame = windowEnd;
    }

    return true;
}

// Only the 32-bit float case can report a NaN; the integer depths always return true. The 8-bit
// choice follows convertFrames, so levels see the same values that reads deliver.
template <typename Endianness>
bool PcmWindowReader::scanLevels (const juce::uint8* frames, juce::int64 numFrames, Levels& levels) const noexcept
{
    using namespace juce;

    const auto numChannelsToScan = levels.numChannelsToScan;
    auto* const lowest = levels.lowest.data();
    auto* const highest = levels.highest.data();

    switch (layout.bitsPerSample)
    {
        case 8:
            if (layout.container == AudioDataLayout::Container::wav)
                scanIntegers<AudioData::UInt8, Endianness> (frames, frameBytes, numFrames, numChannelsToScan, lowest,
                                                            highest);
            else
                scanIntegers<AudioData::Int8, Endianness> (frames, frameBytes, numFrames, numChannelsToScan, lowest,
                                                           highest);
            return true;
        case 16:
            scanIntegers<AudioData::Int16, Endianness> (frames, frameBytes, numFrames, numChannelsToScan, lowest,
                                                        highest);
            return true;
        case 24:
            scanIntegers<AudioData::Int24, Endianness> (frames, frameBytes, numFrames, numChannelsToScan, lowest,
                                                        highest);
            return true;
        case 32:
            if (layout.floatingPoint)
                return scanFloats<Endianness> (frames, frameBytes, numFrames, numChannelsToScan,
                                               levels.lowestFloat.data(), levels.highestFloat.data());

            scanIntegers<AudioData::Int32, Endianness> (frames, frameBytes, numFrames, numChannelsToScan, lowest,
                                                        highest);
            return true;
        default: jassertfalse; return true;
    }
}
} // namespace Vesk
