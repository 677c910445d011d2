#include "bank/reading/AudioDataLayout.h"

namespace Vesk
{
namespace
{
    constexpr int chunkName (const char (&name)[5]) noexcept
    {
        return (int) ((juce::uint32) (juce::uint8) name[0]
                      | ((juce::uint32) (juce::uint8) name[1] << 8)
                      | ((juce::uint32) (juce::uint8) name[2] << 16)
                      | ((juce::uint32) (juce::uint8) name[3] << 24));
    }

    bool isOneOf (int type, std::initializer_list<int> names)
    {
        return std::find (names.begin(), names.end(), type) != names.end();
    }

    // WAVE_FORMAT_EXTENSIBLE sub-formats as they lie in the file: the integer PCM and float GUIDs,
    // and the ambisonic one that the framework reads as integer PCM.
    constexpr juce::uint8 pcmGuid[16]       = { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr juce::uint8 floatGuid[16]     = { 0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr juce::uint8 ambisonicGuid[16] = { 0x01, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

    constexpr int wavPcm = 1, wavFloat = 3, wavExtensible = 0xfffe;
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

    juce::uint64 end = 0;
    auto isRF64 = false;
    const auto firstChunk = input.readInt();

    if (firstChunk == chunkName ("RF64"))
    {
        input.skipNextBytes (4); // the size is in the ds64 chunk
        isRF64 = true;
    }
    else if (firstChunk == chunkName ("RIFF"))
    {
        const auto riffSize = (juce::uint64) (juce::uint32) input.readInt();
        end = riffSize + (juce::uint64) input.getPosition();
    }
    else
    {
        return std::nullopt;
    }

    const auto startOfRiff = input.getPosition();

    if (input.readInt() != chunkName ("WAVE"))
        return std::nullopt;

    juce::int64 rf64DataSize = 0;

    if (isRF64)
    {
        if (input.readInt() != chunkName ("ds64"))
            return std::nullopt;

        const auto length = (juce::uint32) input.readInt();
        const auto body = input.getPosition();

        if (length < 28 || body + length > fileSize)
            return std::nullopt;

        end = (juce::uint64) input.readInt64() + (juce::uint64) startOfRiff;
        rf64DataSize = input.readInt64();

        // No file is this large, and the reader's arithmetic on such a size overflows.
        if (rf64DataSize < 0 || rf64DataSize > ((juce::int64) 1 << 48))
            return std::nullopt;

        input.setPosition (body + length + (length & 1));
    }

    auto haveFormat = false;
    auto haveData = false;

    while ((juce::uint64) input.getPosition() < end && ! input.isExhausted())
    {
        const auto type = input.readInt();
        const auto length = (juce::uint32) input.readInt();
        const auto body = input.getPosition();
        const auto bodyEnd = body + (juce::int64) length;
        auto chunkEnd = bodyEnd + (length & 1);

        if (type == chunkName ("fmt "))
        {
            // A second format chunk would change the frame size after the reader has counted the frames.
            if (haveFormat || haveData || length < 16 || bodyEnd > fileSize)
                return std::nullopt;

            haveFormat = true;
            const auto formatTag = (int) (juce::uint16) input.readShort();
            layout.numChannels = (int) (juce::uint16) input.readShort();
            layout.sampleRate = (double) input.readInt();
            input.skipNextBytes (6); // byte rate and block align: the reader steps by channels * bits / 8
            layout.bitsPerSample = (int) (juce::uint16) input.readShort();

            if (formatTag == wavFloat)
            {
                layout.floatingPoint = true;
            }
            else if (formatTag == wavExtensible)
            {
                if (length < 40)
                    return std::nullopt;

                input.skipNextBytes (8); // extension size, valid bits and channel mask
                juce::uint8 guid[16] = {};

                if (input.read (guid, 16) != 16)
                    return std::nullopt;

                if (std::equal (guid, guid + 16, floatGuid))
                    layout.floatingPoint = true;
                else if (! std::equal (guid, guid + 16, pcmGuid) && ! std::equal (guid, guid + 16, ambisonicGuid))
                    return std::nullopt;
            }
            else if (formatTag != wavPcm)
            {
                // Compressed WAVs, Ogg Vorbis inside WAV among them, are not PCM that the layout can check.
                return std::nullopt;
            }
        }
        else if (type == chunkName ("data"))
        {
            if (haveData || ! haveFormat)
                return std::nullopt;

            haveData = true;
            const auto declared = isRF64 ? rf64DataSize : (juce::int64) length;

            if (isRF64 && rf64DataSize > 0)
                chunkEnd = body + rf64DataSize + (rf64DataSize & 1);

            layout.dataStart = body;
            layout.dataBytes = juce::jlimit ((juce::int64) 0, declared, fileSize - body);
        }
        else if (type == chunkName ("cue ") || type == chunkName ("smpl"))
        {
            // The cue count becomes metadata that the export's writer allocates for, 24 bytes a cue;
            // the loop count likewise.
            const auto countOffset = type == chunkName ("cue ") ? 0 : 28;
            const auto entriesOffset = countOffset + 4 + (type == chunkName ("cue ") ? 0 : 4);

            if (bodyEnd > fileSize || length < (juce::uint32) entriesOffset || ! input.setPosition (body + countOffset)
                || entriesOffset + 24 * (juce::int64) (juce::uint32) input.readInt() > length)
                return std::nullopt;
        }
        else if (isOneOf (type, { chunkName ("bext"), chunkName ("inst"), chunkName ("INST"), chunkName ("axml"),
                                  chunkName ("iXML"), chunkName ("acid"), chunkName ("Trkn") }))
        {
            // The reader allocates what these declare and reads them whole.
            if (bodyEnd > fileSize)
                return std::nullopt;
        }
        else if (type == chunkName ("LIST"))
        {
            // The reader's label loop never ends when the list, pad byte included, runs past the file.
            if (chunkEnd > fileSize)
                return std::nullopt;
        }
        else if (chunkEnd <= body)
        {
            break; // an empty unknown chunk ends the reader's walk too
        }

        input.setPosition (chunkEnd);
    }

    if (! haveFormat || ! haveData)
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

    if (input.readInt() != chunkName ("FORM"))
        return std::nullopt;

    const auto formSize = input.readIntBigEndian();
    const auto end = input.getPosition() + formSize;
    const auto formType = input.readInt();

    if (formType != chunkName ("AIFF") && formType != chunkName ("AIFC"))
        return std::nullopt;

    auto haveVersion = false;
    auto haveCommon = false;
    auto haveData = false;

    while (input.getPosition() < end)
    {
        const auto type = input.readInt();
        const auto length = (juce::uint32) input.readIntBigEndian();
        const auto body = input.getPosition();
        const auto chunkEnd = body + (juce::int64) length;

        if (type == chunkName ("FVER"))
        {
            haveVersion = true;
            const auto version = input.readIntBigEndian();

            if (version != 0 && version != (int) 0xa2805140)
                break;
        }
        else if (type == chunkName ("COMM"))
        {
            if (haveCommon || length < 18 || chunkEnd > fileSize)
                return std::nullopt;

            haveCommon = true;
            layout.numChannels = (int) (juce::uint16) input.readShortBigEndian();
            layout.declaredFrames = (juce::int64) input.readIntBigEndian();
            layout.bitsPerSample = (int) (juce::uint16) input.readShortBigEndian();

            if (layout.declaredFrames < 0)
                return std::nullopt;

            // The rate is an 80-bit extended float; the reader takes only whole rates below 2^29.
            juce::uint8 rate[10] = {};
            input.read (rate, 10);

            if (rate[0] != 0x40 || rate[1] > 0x1c)
                return std::nullopt;

            const auto mantissa = juce::ByteOrder::bigEndianInt (rate + 2);
            layout.sampleRate = (double) (int) (mantissa >> (16414 - juce::ByteOrder::bigEndianShort (rate)));

            if (length > 18)
            {
                const auto compression = input.readInt();

                if (compression == chunkName ("fl32") || compression == chunkName ("FL32"))
                    layout.floatingPoint = true;
                else if (compression == chunkName ("sowt"))
                    layout.bigEndian = false;
                else if (! isOneOf (compression, { chunkName ("NONE"), chunkName ("twos") }))
                    return std::nullopt;
            }
        }
        else if (type == chunkName ("SSND"))
        {
            if (haveData || length < 8)
                return std::nullopt;

            haveData = true;
            const auto offset = input.readIntBigEndian();
            layout.dataStart = body + 8 + offset;

            if (offset < 0 || layout.dataStart > chunkEnd)
                return std::nullopt;

            layout.dataBytes = juce::jmax ((juce::int64) 0, juce::jmin (chunkEnd, fileSize) - layout.dataStart);
        }
        else if (type == chunkName ("MARK") || type == chunkName ("COMT"))
        {
            // The reader loops over as many markers or comments as the count says, wherever they end;
            // each takes at least 8 bytes.
            if (length < 2 || chunkEnd > fileSize || 2 + 8 * (juce::int64) (juce::uint16) input.readShortBigEndian() > length)
                return std::nullopt;
        }
        else if (isOneOf (type, { chunkName ("INST"), chunkName ("basc"), chunkName ("cate") }))
        {
            if (chunkEnd > fileSize)
                return std::nullopt;
        }
        else if ((haveVersion && haveData && haveCommon) || input.isExhausted())
        {
            break;
        }

        input.setPosition (chunkEnd + (chunkEnd & 1));
    }

    if (! haveCommon || ! haveData)
        return std::nullopt;

    return layout;
}
} // namespace Vesk
