#include "bank/reading/Mpg123AudioFormatReader.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace Vesk
{
namespace
{
    constexpr int samplesPerBlock = 4096;
    constexpr long lowestRate = 1000;
    constexpr long highestRate = 768000;

    // A layer 3 frame may take its data from up to 511 bytes of earlier frames; at the lowest bit
    // rates that is several frames, so a seek decodes this many before the target.
    constexpr long framesBeforeSeekTarget = 10;

    // An index entry for every frame; it grows in steps of this many entries.
    constexpr long frameIndexGrowth = 1024;

    // The decoder asks for a frame or less at a time; the file is read in pieces this large instead.
    constexpr int bufferedBytes = 1 << 16;

    // A decoder that keeps answering "fine, nothing for you" is treated as ended.
    constexpr int maxEmptyReadsInARow = 64;

    // How far past the tags the first frame is looked for, so that other files are turned down quickly.
    constexpr juce::int64 maxLeadingJunk = 1 << 20;

    // Frames in a row of one format that make a header trustworthy: random bytes pass the sync
    // check every few thousand bytes, but not twice or three times at the right distances.
    constexpr int framesConfirmingTheFirst = 3;
    constexpr int framesConfirmingAResync = 2;

    constexpr int id3v1Size = 128;

    void initialiseLibraryOnce()
    {
        // Library versions before 1.27 need this once before the first handle, and not twice at once.
        static std::once_flag once;
        std::call_once (once, [] { mpg123_init(); });
    }

    /** What a frame header says that matters for following the frames. */
    struct FrameHeader
    {
        int versionBits = 0;
        int layer = 0;
        int rateIndex = 0;
        int channels = 0;
        int sizeInBytes = 0;

        /** Same version, layer, rate and channel count: one stream's frames differ only in bit rate and stereo mode. */
        bool isCompatibleWith (const FrameHeader& other) const noexcept
        {
            return versionBits == other.versionBits && layer == other.layer && rateIndex == other.rateIndex
                && channels == other.channels;
        }
    };

    /** The header these four bytes start, or nothing when they don't start a frame of known size. */
    std::optional<FrameHeader> parseFrameHeader (const juce::uint8* bytes) noexcept
    {
        static constexpr int kilobitRates[2][3][15] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
        };
        static constexpr int mpeg1Rates[3] = { 44100, 48000, 32000 };

        if (bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0)
            return std::nullopt;

        const auto versionBits = (bytes[1] >> 3) & 3; // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
        const auto layerBits = (bytes[1] >> 1) & 3;
        const auto bitRateIndex = bytes[2] >> 4;
        const auto rateIndex = (bytes[2] >> 2) & 3;
        const auto padding = (bytes[2] >> 1) & 1;
        const auto emphasis = bytes[3] & 3;

        // Free format (bit rate index 0) gives no frame size, so it can't be followed; such rare files are turned down.
        if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3
            || emphasis == 2)
            return std::nullopt;

        const auto isMpeg1 = versionBits == 3;
        const auto layer = 4 - layerBits;
        const auto rate = mpeg1Rates[rateIndex] >> (isMpeg1 ? 0 : (versionBits == 2 ? 1 : 2));
        const auto bitRate = kilobitRates[isMpeg1 ? 0 : 1][layer - 1][bitRateIndex] * 1000;

        FrameHeader header;
        header.versionBits = versionBits;
        header.layer = layer;
        header.rateIndex = rateIndex;
        header.channels = (bytes[3] >> 6) == 3 ? 1 : 2;

        if (layer == 1)
            header.sizeInBytes = (12 * bitRate / rate + padding) * 4;
        else if (layer == 3 && ! isMpeg1)
            header.sizeInBytes = 72 * bitRate / rate + padding;
        else
            header.sizeInBytes = 144 * bitRate / rate + padding;

        return header;
    }

    /** Reads the stream in blocks for the frame scan, so hopping from header to header costs no call per frame. */
    class ByteWindow
    {
    public:
        ByteWindow (juce::InputStream& source, juce::int64 streamEnd)
            : end (streamEnd),
              stream (source)
        {
        }

        /** The `count` bytes at `position`, or nullptr where the stream holds fewer. */
        const juce::uint8* get (juce::int64 position, int count)
        {
            jassert (count <= (int) buffer.size());

            if (position < 0 || position + count > end)
                return nullptr;

            if (position < start || position + count > start + filled)
            {
                start = position;
                filled = stream.setPosition (position)
                           ? juce::jmax (0, stream.read (buffer.data(), (int) buffer.size()))
                           : 0;

                if (filled < count)
                    return nullptr;
            }

            return buffer.data() + (position - start);
        }

        std::optional<FrameHeader> headerAt (juce::int64 position)
        {
            const auto* const bytes = get (position, 4);
            return bytes != nullptr ? parseFrameHeader (bytes) : std::nullopt;
        }

        /** True where the last 128 bytes of the stream begin with an ID3v1 tag. */
        bool isId3v1At (juce::int64 position)
        {
            const auto* const bytes = position + id3v1Size == end ? get (position, 3) : nullptr;
            return bytes != nullptr && std::memcmp (bytes, "TAG", 3) == 0;
        }

        const juce::int64 end;

    private:
        juce::InputStream& stream;
        juce::int64 start = 0;
        int filled = 0;
        std::vector<juce::uint8> buffer = std::vector<juce::uint8> (65536);
    };

    juce::int64 skipId3v2Tags (ByteWindow& bytes, juce::int64 position)
    {
        while (const auto* const tag = bytes.get (position, 10))
        {
            if (std::memcmp (tag, "ID3", 3) != 0 || tag[3] == 0xff || tag[4] == 0xff
                || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0)
                break;

            const auto size = (juce::int64) ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9]);
            const auto hasFooter = (tag[5] & 0x10) != 0;
            position += 10 + size + (hasFooter ? 10 : 0);
        }

        return position;
    }

    /** True when `framesNeeded` frames like `reference` follow each other from `position`, or one
    fewer that end the stream (where an ID3v1 tag may still follow). */
    bool framesFollowFrom (ByteWindow& bytes, juce::int64 position, const FrameHeader& reference, int framesNeeded)
    {
        for (int found = 0; found < framesNeeded; ++found)
        {
            if (position == bytes.end || bytes.isId3v1At (position))
                return found >= framesNeeded - 1;

            const auto header = bytes.headerAt (position);

            if (! header || ! header->isCompatibleWith (reference) || position + header->sizeInBytes > bytes.end)
                return false;

            position += header->sizeInBytes;
        }

        return true;
    }

    /** The stretches of the stream that hold its frames, in order: without tags, leading junk,
    damaged stretches or frames of another format. Empty when there are no frames to follow. */
    std::vector<juce::Range<juce::int64>> findFrameRanges (juce::InputStream& stream)
    {
        const auto streamStart = stream.getPosition();
        ByteWindow bytes (stream, stream.getTotalLength());
        std::vector<juce::Range<juce::int64>> ranges;

        auto position = skipId3v2Tags (bytes, juce::jmax ((juce::int64) 0, streamStart));
        const auto searchEnd = juce::jmin (bytes.end, position + maxLeadingJunk);
        std::optional<FrameHeader> reference;

        for (; position < searchEnd; ++position)
        {
            if (const auto header = bytes.headerAt (position);
                header && framesFollowFrom (bytes, position, *header, framesConfirmingTheFirst))
            {
                reference = header;
                break;
            }
        }

        if (! reference)
            return ranges;

        for (;;)
        {
            const auto rangeStart = position;

            while (const auto header = bytes.headerAt (position))
            {
                if (! header->isCompatibleWith (*reference) || position + header->sizeInBytes > bytes.end)
                    break;

                position += header->sizeInBytes;
            }

            if (position > rangeStart)
                ranges.push_back ({ rangeStart, position });

            // Damage, a tag or the end: look for where the frames go on.
            do
                ++position;
            while (position < bytes.end && ! framesFollowFrom (bytes, position, *reference, framesConfirmingAResync));

            if (position >= bytes.end)
                return ranges;
        }
    }
} // namespace

// The decoder reads the stream's frames only, as if the segments were one stream.
struct Mpg123AudioFormatReader::StreamCallbacks
{
    static mpg123_ssize_t read (void* ioHandle, void* buffer, size_t numBytes)
    {
        auto& reader = *static_cast<Mpg123AudioFormatReader*> (ioHandle);
        auto* const destination = static_cast<char*> (buffer);
        size_t total = 0;

        while (total < numBytes && reader.decoderBytePosition < reader.decoderBytesTotal)
        {
            const auto segment = std::prev (
                std::upper_bound (reader.segments.begin(), reader.segments.end(), reader.decoderBytePosition,
                                  [] (juce::int64 offset, const Segment& s) { return offset < s.decoderOffset; }));
            const auto streamPosition = segment->streamBytes.getStart() + reader.decoderBytePosition
                                      - segment->decoderOffset;
            const auto chunk = (int) juce::jmin ((juce::int64) (numBytes - total),
                                                 segment->streamBytes.getEnd() - streamPosition,
                                                 (juce::int64) std::numeric_limits<int>::max());

            if (reader.source->getPosition() != streamPosition && ! reader.source->setPosition (streamPosition))
                break;

            const auto got = reader.source->read (destination + total, chunk);

            if (got <= 0)
                break;

            total += (size_t) got;
            reader.decoderBytePosition += got;
        }

        return (mpg123_ssize_t) total;
    }

    static off_t seek (void* ioHandle, off_t offset, int whence)
    {
        auto& reader = *static_cast<Mpg123AudioFormatReader*> (ioHandle);
        juce::int64 target = offset;

        if (whence == SEEK_CUR)
            target += reader.decoderBytePosition;
        else if (whence == SEEK_END)
            target += reader.decoderBytesTotal;
        else if (whence != SEEK_SET)
            return -1;

        if (target < 0)
            return -1;

        reader.decoderBytePosition = target;
        return (off_t) target;
    }
};

void Mpg123AudioFormatReader::HandleDeleter::operator() (mpg123_handle_struct* decoder) const noexcept
{
    mpg123_delete (decoder);
}

Mpg123AudioFormatReader::Mpg123AudioFormatReader (juce::InputStream* sourceStream)
    : juce::AudioFormatReader (sourceStream, "MP3 file"),
      source (std::make_unique<juce::BufferedInputStream> (*input, bufferedBytes))
{
    valid = open();

    if (! valid)
    {
        handle.reset();
        streamIndex.reset();
    }
}

Mpg123AudioFormatReader::Mpg123AudioFormatReader (juce::InputStream* sourceStream,
                                                  std::shared_ptr<const StreamIndex> index)
    : juce::AudioFormatReader (sourceStream, "MP3 file"),
      source (std::make_unique<juce::BufferedInputStream> (*input, bufferedBytes))
{
    valid = index != nullptr && openFrom (*index);

    if (valid)
        streamIndex = std::move (index);
    else
        handle.reset();
}

Mpg123AudioFormatReader::~Mpg123AudioFormatReader() = default;

bool Mpg123AudioFormatReader::findSegments()
{
    for (const auto& range : findFrameRanges (*source))
    {
        segments.push_back ({ decoderBytesTotal, range });
        decoderBytesTotal += range.getLength();
    }

    return ! segments.empty();
}

bool Mpg123AudioFormatReader::open()
{
    // The scan needs to know where the stream ends and to move about in it.
    if (source->getTotalLength() <= source->getPosition() || ! findSegments() || ! openDecoder())
        return false;

    // A stream that decodes to no samples at all is turned down too, even when its frames are sound.
    decodeToEnd();

    if (lengthInSamples <= 0)
        return false;

    // Every frame has its index entry now; another reader of this stream can start from them.
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    auto index = std::make_shared<StreamIndex>();

    if (mpg123_index (handle.get(), &offsets, &step, &fill) == MPG123_OK && offsets != nullptr)
    {
        index->frameOffsets.assign (offsets, offsets + fill);
        index->framesPerIndexEntry = (juce::int64) step;
    }

    index->segments = segments;
    index->decoderBytesTotal = decoderBytesTotal;
    index->lengthInSamples = lengthInSamples;
    index->sampleRate = sampleRate;
    index->numChannels = numChannels;
    index->levels = wholeStreamLevels;
    streamIndex = index;

    // Reads start on a new decoder, as they do for a reader opened from the index: one that has been
    // through the stream and back can round the last bit of a sample otherwise.
    return restartFrom (*index);
}

bool Mpg123AudioFormatReader::openFrom (const StreamIndex& index)
{
    segments = index.segments;
    decoderBytesTotal = index.decoderBytesTotal;

    // The stream must still hold every frame that the index knows of.
    return ! segments.empty() && index.lengthInSamples > 0
        && source->getTotalLength() >= segments.back().streamBytes.getEnd() && restartFrom (index);
}

bool Mpg123AudioFormatReader::restartFrom (const StreamIndex& index)
{
    decoderBytePosition = 0;
    decoderPosition = 0;

    if (! openDecoder() || sampleRate != index.sampleRate || numChannels != index.numChannels)
        return false;

    if (! index.frameOffsets.empty())
    {
        std::vector<off_t> offsets (index.frameOffsets.begin(), index.frameOffsets.end());

        if (mpg123_set_index (handle.get(), offsets.data(), (off_t) index.framesPerIndexEntry, offsets.size())
            != MPG123_OK)
            return false;
    }

    lengthInSamples = index.lengthInSamples;
    wholeStreamLevels = index.levels;
    return true;
}

bool Mpg123AudioFormatReader::openDecoder()
{
    initialiseLibraryOnce();
    handle.reset (mpg123_new (nullptr, nullptr));

    if (handle == nullptr)
        return false;

    auto* const decoder = handle.get();

    // Gapless: the encoder's delay and padding are cut off, so the original's sample n stays sample n.
    mpg123_param (decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param (decoder, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param (decoder, MPG123_INDEX_SIZE, -frameIndexGrowth, 0.0);
    mpg123_param (decoder, MPG123_PREFRAMES, framesBeforeSeekTarget, 0.0);

    // Damage inside a frame's data is the decoder's to get past, however long it takes.
    mpg123_param (decoder, MPG123_RESYNC_LIMIT, -1, 0.0);

    mpg123_format_none (decoder);

    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (decoder, StreamCallbacks::read, StreamCallbacks::seek, nullptr) != MPG123_OK
        || mpg123_open_handle (decoder, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;

    if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
        || channels < 1 || channels > 2 || rate < lowestRate || rate > highestRate)
        return false;

    // Pin the output to the stream's own rate and channels.
    mpg123_format_none (decoder);
    mpg123_format (decoder, rate, channels, MPG123_ENC_FLOAT_32);

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    interleaved.resize ((size_t) samplesPerBlock * (size_t) channels);
    return true;
}

void Mpg123AudioFormatReader::decodeToEnd()
{
    juce::int64 total = 0;

    // The levels are noted on the way, so that the loader's peak scan needs no second decode.
    while (const auto decoded = decodeBlock (samplesPerBlock))
    {
        for (unsigned int channel = 0; channel < numChannels; ++channel)
        {
            auto levels = total == 0 ? juce::Range<float>::withStartAndLength (interleaved[channel], 0.0f)
                                     : wholeStreamLevels[channel];

            for (int i = 0; i < decoded; ++i)
                levels = levels.getUnionWith (interleaved[(size_t) i * numChannels + channel]);

            wholeStreamLevels[channel] = levels;
        }

        total += decoded;
    }

    lengthInSamples = total;
    decoderPosition = total;
}

int Mpg123AudioFormatReader::decodeBlock (int maxSamples)
{
    const auto bytesPerSample = sizeof (float) * numChannels;

    for (int attempt = 0; attempt < maxEmptyReadsInARow; ++attempt)
    {
        size_t bytesDone = 0;
        const auto result = mpg123_read (handle.get(), reinterpret_cast<unsigned char*> (interleaved.data()),
                                         (size_t) maxSamples * bytesPerSample, &bytesDone);

        if (const auto decoded = (int) (bytesDone / bytesPerSample); decoded > 0)
            return decoded;

        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int channels = 0;
            int encoding = 0;

            if (mpg123_getformat (handle.get(), &rate, &channels, &encoding) != MPG123_OK || (double) rate != sampleRate
                || channels != (int) numChannels || encoding != MPG123_ENC_FLOAT_32)
                return 0;
        }
        else if (result != MPG123_OK)
        {
            return 0;
        }
    }

    return 0;
}

bool Mpg123AudioFormatReader::moveDecoderTo (juce::int64 sample)
{
    if (sample == decoderPosition)
        return true;

    const auto reached = mpg123_seek (handle.get(), (off_t) sample, SEEK_SET);

    if (reached < 0)
        return false;

    decoderPosition = reached;

    // The full index makes the seek exact; should it land short, decode up to the target.
    while (decoderPosition < sample)
    {
        const auto decoded = decodeBlock ((int) juce::jmin ((juce::int64) samplesPerBlock, sample - decoderPosition));

        if (decoded == 0)
            return false;

        decoderPosition += decoded;
    }

    return decoderPosition == sample;
}

bool Mpg123AudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    const auto clear = [&] (int from, int to)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (auto* const destination = destChannels[channel])
                juce::zeromem (destination + startOffsetInDestBuffer + from, sizeof (float) * (size_t) (to - from));
    };

    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                               lengthInSamples - startSampleInFile);
    clear (available, numSamples);

    if (available == 0)
        return true;

    if (! valid || ! moveDecoderTo (startSampleInFile))
    {
        clear (0, available);
        return false;
    }

    auto done = 0;

    while (done < available)
    {
        const auto decoded = decodeBlock (juce::jmin (samplesPerBlock, available - done));

        if (decoded == 0)
            break;

        ReadHelper<juce::AudioData::Float32, juce::AudioData::Float32, juce::AudioData::NativeEndian>::read (
            destChannels, startOffsetInDestBuffer + done, numDestChannels, interleaved.data(), (int) numChannels,
            decoded);

        done += decoded;
        decoderPosition += decoded;
    }

    clear (done, available);
    return done == available;
}
void Mpg123AudioFormatReader::readMaxLevels (juce::int64 startSample, juce::int64 numSamples,
                                             juce::Range<float>* results, int numChannelsToRead)
{
    if (! valid || startSample != 0 || numSamples != lengthInSamples || numChannelsToRead > (int) numChannels)
    {
        juce::AudioFormatReader::readMaxLevels (startSample, numSamples, results, numChannelsToRead);
        return;
    }

    for (int channel = 0; channel < numChannelsToRead; ++channel)
        results[channel] = wholeStreamLevels[(size_t) channel];
}
} // namespace Vesk
