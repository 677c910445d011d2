#include "bank/reading/AudioDataLayout.h"

namespace Vesk
{
namespace
{
    constexpr int chunkName (const char (&name)[5]) noexcept
    {
        return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                      | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
    }

    bool isOneOf (int type, std::initializer_list<int> names)
    {
        return std::find (names.begin(), names.end(), type) != names.end();
    }

    // WAVE_FORMAT_EXTENSIBLE sub-formats as they lie in the file: the integer PCM and float GUIDs,
    // and the ambisonic one that the framework reads as integer PCM.
    constexpr juce::uint8 pcmGuid[16] = { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr juce::uint8 floatGuid[16] = { 0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr juce::uint8 ambisonicGuid[16] = { 0x01, 0,    0,    0,    0x21, 0x07, 0xd3, 0x11,
                                                0x86, 0x44, 0xc8, 0xc1, 0xca, 0,    0,    0 };

    constexpr int wavPcm = 1, wavFloat = 3, wavExtensible = 0xfffe;

    struct Chunk
    {
        int type = 0;
        juce::uint32 length = 0;
        juce::int64 body = 0; // file offset of the first byte after the chunk's header

        juce::int64 bodyEnd() const noexcept { return body + (juce::int64) length; }
    };

    Chunk readChunkHeader (juce::InputStream& input, bool bigEndianLength)
    {
        Chunk chunk;
        chunk.type = input.readInt();
        chunk.length = (juce::uint32) (bigEndianLength ? input.readIntBigEndian() : input.readInt());
        chunk.body = input.getPosition();
        return chunk;
    }

    //==============================================================================
    struct RiffHeader
    {
        juce::uint64 end = 0; // file offset where the RIFF or RF64 chunk ends
        bool isRF64 = false;
        juce::int64 rf64DataSize = 0;
    };

    // An RF64 file's sizes, too large for the 32-bit fields that they stand in for.
    bool readDs64 (juce::InputStream& input, juce::int64 fileSize, juce::int64 startOfRiff, RiffHeader& header)
    {
        if (input.readInt() != chunkName ("ds64"))
            return false;

        const auto length = (juce::uint32) input.readInt();
        const auto body = input.getPosition();

        if (length < 28 || body + length > fileSize)
            return false;

        header.end = (juce::uint64) input.readInt64() + (juce::uint64) startOfRiff;
        header.rf64DataSize = input.readInt64();

        // No file is this large, and the reader's arithmetic on such a size overflows.
        if (header.rf64DataSize < 0 || header.rf64DataSize > ((juce::int64) 1 << 48))
            return false;

        input.setPosition (body + length + (length & 1));
        return true;
    }

    // Leaves the stream at the first chunk inside the RIFF or RF64 chunk.
    std::optional<RiffHeader> readRiffHeader (juce::InputStream& input, juce::int64 fileSize)
    {
        RiffHeader header;
        const auto firstChunk = input.readInt();

        if (firstChunk == chunkName ("RF64"))
        {
            input.skipNextBytes (4); // the size is in the ds64 chunk
            header.isRF64 = true;
        }
        else if (firstChunk == chunkName ("RIFF"))
        {
            const auto riffSize = (juce::uint64) (juce::uint32) input.readInt();
            header.end = riffSize + (juce::uint64) input.getPosition();
        }
        else
        {
            return std::nullopt;
        }

        const auto startOfRiff = input.getPosition();

        if (input.readInt() != chunkName ("WAVE"))
            return std::nullopt;

        if (header.isRF64 && ! readDs64 (input, fileSize, startOfRiff, header))
            return std::nullopt;

        return header;
    }

    bool readExtensibleSubFormat (juce::InputStream& input, const Chunk& chunk, AudioDataLayout& layout)
    {
        if (chunk.length < 40)
            return false;

        input.skipNextBytes (8); // extension size, valid bits and channel mask
        juce::uint8 guid[16] = {};

        if (input.read (guid, 16) != 16)
            return false;

        if (std::equal (guid, guid + 16, floatGuid))
            layout.floatingPoint = true;
        else if (! std::equal (guid, guid + 16, pcmGuid) && ! std::equal (guid, guid + 16, ambisonicGuid))
            return false;

        return true;
    }

    bool readWavFormat (juce::InputStream& input, const Chunk& chunk, juce::int64 fileSize, AudioDataLayout& layout)
    {
        if (chunk.length < 16 || chunk.bodyEnd() > fileSize)
            return false;

        const auto formatTag = (int) (juce::uint16) input.readShort();
        layout.numChannels = (int) (juce::uint16) input.readShort();
        layout.sampleRate = (double) input.readInt();
        input.skipNextBytes (6); // byte rate and block align: the reader steps by channels * bits / 8
        layout.bitsPerSample = (int) (juce::uint16) input.readShort();

        if (formatTag == wavFloat)
        {
            layout.floatingPoint = true;
            return true;
        }

        if (formatTag == wavExtensible)
            return readExtensibleSubFormat (input, chunk, layout);

        // Compressed WAVs, Ogg Vorbis inside WAV among them, are not PCM that the layout can check.
        return formatTag == wavPcm;
    }

    // Returns where the data chunk ends: an RF64 file gives its size in the ds64 chunk instead.
    juce::int64 placeWavData (const Chunk& chunk, juce::int64 chunkEnd, const RiffHeader& header, juce::int64 fileSize,
                              AudioDataLayout& layout)
    {
        const auto declared = header.isRF64 ? header.rf64DataSize : (juce::int64) chunk.length;

        layout.dataStart = chunk.body;
        layout.declaredDataBytes = declared;
        layout.dataBytes = juce::jlimit ((juce::int64) 0, declared, fileSize - chunk.body);

        if (header.isRF64 && header.rf64DataSize > 0)
            return chunk.body + header.rf64DataSize + (header.rf64DataSize & 1);

        return chunkEnd;
    }

    enum class WalkOn
    {
        next,
        stop,
        reject
    };

    // The chunks besides format and data that the reader believes, checked against the file.
    WalkOn checkOtherWavChunk (juce::InputStream& input, const Chunk& chunk, juce::int64 chunkEnd, juce::int64 fileSize)
    {
        const auto type = chunk.type;

        if (type == chunkName ("cue ") || type == chunkName ("smpl"))
        {
            // The cue count becomes metadata that the export's writer allocates for, 24 bytes a cue;
            // the loop count likewise.
            const auto countOffset = type == chunkName ("cue ") ? 0 : 28;
            const auto entriesOffset = countOffset + 4 + (type == chunkName ("cue ") ? 0 : 4);

            if (chunk.bodyEnd() > fileSize || chunk.length < (juce::uint32) entriesOffset
                || ! input.setPosition (chunk.body + countOffset)
                || entriesOffset + 24 * (juce::int64) (juce::uint32) input.readInt() > chunk.length)
                return WalkOn::reject;

            return WalkOn::next;
        }

        if (isOneOf (type, { chunkName ("bext"), chunkName ("inst"), chunkName ("INST"), chunkName ("axml"),
                             chunkName ("iXML"), chunkName ("acid"), chunkName ("Trkn") }))
        {
            // The reader allocates what these declare and reads them whole.
            return chunk.bodyEnd() > fileSize ? WalkOn::reject : WalkOn::next;
        }

        // The reader's label loop never ends when the list, pad byte included, runs past the file.
        if (type == chunkName ("LIST"))
            return chunkEnd > fileSize ? WalkOn::reject : WalkOn::next;

        // An empty unknown chunk ends the reader's walk too.
        return chunkEnd <= chunk.body ? WalkOn::stop : WalkOn::next;
    }

    bool walkWavChunks (juce::InputStream& input, const RiffHeader& header, juce::int64 fileSize,
                        AudioDataLayout& layout)
    {
        auto haveFormat = false;
        auto haveData = false;

        while ((juce::uint64) input.getPosition() < header.end && ! input.isExhausted())
        {
            const auto chunk = readChunkHeader (input, false);
            auto chunkEnd = chunk.bodyEnd() + (chunk.length & 1);

            if (chunk.type == chunkName ("fmt "))
            {
                // A second format chunk would change the frame size after the reader has counted the frames.
                if (haveFormat || haveData || ! readWavFormat (input, chunk, fileSize, layout))
                    return false;

                haveFormat = true;
            }
            else if (chunk.type == chunkName ("data"))
            {
                if (haveData || ! haveFormat)
                    return false;

                haveData = true;
                chunkEnd = placeWavData (chunk, chunkEnd, header, fileSize, layout);
            }
            else
            {
                const auto walkOn = checkOtherWavChunk (input, chunk, chunkEnd, fileSize);

                if (walkOn == WalkOn::reject)
                    return false;

                if (walkOn == WalkOn::stop)
                    break;
            }

            input.setPosition (chunkEnd);
        }

        return haveFormat && haveData;
    }

    //==============================================================================
    // Leaves the stream at the first chunk inside the form; returns where the form ends.
    std::optional<juce::int64> readFormHeader (juce::InputStream& input)
    {
        if (input.readInt() != chunkName ("FORM"))
            return std::nullopt;

        const auto formSize = input.readIntBigEndian();
        const auto end = input.getPosition() + formSize;
        const auto formType = input.readInt();

        if (formType != chunkName ("AIFF") && formType != chunkName ("AIFC"))
            return std::nullopt;

        return end;
    }

    // The rate is an 80-bit extended float; the reader takes only whole rates below 2^29.
    std::optional<double> readExtendedRate (juce::InputStream& input)
    {
        juce::uint8 rate[10] = {};
        input.read (rate, 10);

        if (rate[0] != 0x40 || rate[1] > 0x1c)
            return std::nullopt;

        const auto mantissa = juce::ByteOrder::bigEndianInt (rate + 2);
        return (double) (int) (mantissa >> (16414 - juce::ByteOrder::bigEndianShort (rate)));
    }

    bool applyCompression (int compression, AudioDataLayout& layout)
    {
        if (compression == chunkName ("fl32") || compression == chunkName ("FL32"))
            layout.floatingPoint = true;
        else if (compression == chunkName ("sowt"))
            layout.bigEndian = false;
        else if (! isOneOf (compression, { chunkName ("NONE"), chunkName ("twos") }))
            return false;

        return true;
    }

    bool readCommon (juce::InputStream& input, const Chunk& chunk, juce::int64 fileSize, AudioDataLayout& layout)
    {
        if (chunk.length < 18 || chunk.bodyEnd() > fileSize)
            return false;

        layout.numChannels = (int) (juce::uint16) input.readShortBigEndian();
        layout.declaredFrames = (juce::int64) input.readIntBigEndian();
        layout.bitsPerSample = (int) (juce::uint16) input.readShortBigEndian();

        if (layout.declaredFrames < 0)
            return false;

        const auto rate = readExtendedRate (input);

        if (! rate)
            return false;

        layout.sampleRate = *rate;

        // Only AIFC's longer chunk names a compression.
        return chunk.length <= 18 || applyCompression (input.readInt(), layout);
    }

    bool readSoundData (juce::InputStream& input, const Chunk& chunk, juce::int64 fileSize, AudioDataLayout& layout)
    {
        if (chunk.length < 8)
            return false;

        const auto offset = input.readIntBigEndian();
        layout.dataStart = chunk.body + 8 + offset;

        if (offset < 0 || layout.dataStart > chunk.bodyEnd())
            return false;

        layout.declaredDataBytes = chunk.bodyEnd() - layout.dataStart;
        layout.dataBytes = juce::jmax ((juce::int64) 0, juce::jmin (chunk.bodyEnd(), fileSize) - layout.dataStart);
        return true;
    }

    bool walkAiffChunks (juce::InputStream& input, juce::int64 end, juce::int64 fileSize, AudioDataLayout& layout)
    {
        auto haveVersion = false;
        auto haveCommon = false;
        auto haveData = false;

        while (input.getPosition() < end)
        {
            const auto chunk = readChunkHeader (input, true);
            const auto chunkEnd = chunk.bodyEnd();

            if (chunk.type == chunkName ("FVER"))
            {
                haveVersion = true;
                const auto version = input.readIntBigEndian();

                if (version != 0 && version != (int) 0xa2805140)
                    break;
            }
            else if (chunk.type == chunkName ("COMM"))
            {
                if (haveCommon || ! readCommon (input, chunk, fileSize, layout))
                    return false;

                haveCommon = true;
            }
            else if (chunk.type == chunkName ("SSND"))
            {
                if (haveData || ! readSoundData (input, chunk, fileSize, layout))
                    return false;

                haveData = true;
            }
            else if (chunk.type == chunkName ("MARK") || chunk.type == chunkName ("COMT"))
            {
                // The reader loops over as many markers or comments as the count says, wherever they end;
                // each takes at least 8 bytes.
                if (chunk.length < 2 || chunkEnd > fileSize
                    || 2 + 8 * (juce::int64) (juce::uint16) input.readShortBigEndian() > chunk.length)
                    return false;
            }
            else if (isOneOf (chunk.type, { chunkName ("INST"), chunkName ("basc"), chunkName ("cate") }))
            {
                if (chunkEnd > fileSize)
                    return false;
            }
            else if ((haveVersion && haveData && haveCommon) || input.isExhausted())
            {
                break;
            }

            input.setPosition (chunkEnd + (chunkEnd & 1));
        }

        return haveCommon && haveData;
    }
}

juce::int64 AudioDataLayout::framesInFile() const noexcept
{
    const auto frameSize = bytesPerFrame();

    if (frameSize <= 0)
        return 0;

    const auto whole = dataBytes / frameSize;
    return declaredFrames >= 0 ? juce::jmin (whole, declaredFrames) : whole;
}

bool AudioDataLayout::hasDecodableFormat() const noexcept
{
    const auto bitsAreDecoded = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    return bitsAreDecoded && (! floatingPoint || bitsPerSample == 32);
}

std::optional<AudioDataLayout> AudioDataLayout::read (juce::InputStream& input, Container container)
{
    if (! input.setPosition (0))
        return std::nullopt;

    return container == Container::wav ? readWav (input) : readAiff (input);
}

// Walks the chunks as the framework's WAV reader does, so that both find the same format and data chunks.
std::optional<AudioDataLayout> AudioDataLayout::readWav (juce::InputStream& input)
{
    const auto fileSize = input.getTotalLength();
    AudioDataLayout layout;
    layout.container = Container::wav;

    const auto header = readRiffHeader (input, fileSize);

    if (! header || ! walkWavChunks (input, *header, fileSize, layout))
        return std::nullopt;

    return layout;
}

// Walks the chunks as the framework's AIFF reader does.
std::optional<AudioDataLayout> AudioDataLayout::readAiff (juce::InputStream& input)
{
    const auto fileSize = input.getTotalLength();
    AudioDataLayout layout;
    layout.container = Container::aiff;
    layout.bigEndian = true;

    const auto end = readFormHeader (input);

    if (! end || ! walkAiffChunks (input, *end, fileSize, layout))
        return std::nullopt;

    return layout;
}
} // namespace Vesk
