/*
 * Serves reads from one block of up to 1 MiB that refill() fills from the source and hands to the
 * sink before any of it is read, so the sink sees every byte that the reader gets, in order and
 * first.
 */
#include "bank/card/CopyingInputStream.h"

namespace Vesk
{
namespace
{
    constexpr size_t blockBytes = 1 << 20;
}

CopyingInputStream::CopyingInputStream (juce::InputStream& sourceToRead, juce::int64 lengthToRead, Sink sinkToFeed,
                                        std::function<bool()> stop)
    : source (sourceToRead),
      length (lengthToRead),
      sink (std::move (sinkToFeed)),
      shouldStop (std::move (stop)),
      block (blockBytes)
{
}

bool CopyingInputStream::refill()
{
    if (failed() || passed >= length)
        return false;

    if (shouldStop && shouldStop())
    {
        stopped = true;
        return false;
    }

    // With a length of 2.5 MiB, the source is read as 1 MiB, 1 MiB, then 0.5 MiB.
    const auto wanted = (int) juce::jmin ((juce::int64) block.size(), length - passed);
    const auto got = source.read (block.data(), wanted);

    // A short source ends the stream without setting failed(), leaving bytesPassed() below length.
    if (got <= 0)
        return false;

    if (sink && ! sink (block.data(), (size_t) got))
    {
        sinkFailed = true;
        return false;
    }

    blockUsed = (size_t) got;
    blockRead = 0;
    passed += got;
    return true;
}

bool CopyingInputStream::isExhausted()
{
    return blockRead == blockUsed && (failed() || passed >= length);
}

int CopyingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;

    while (done < maxBytesToRead)
    {
        if (blockRead == blockUsed && ! refill())
            break;

        const auto n = (int) juce::jmin ((size_t) (maxBytesToRead - done), blockUsed - blockRead);
        std::memcpy (dest + done, block.data() + blockRead, (size_t) n);
        blockRead += (size_t) n;
        done += n;
    }

    // position counts bytes handed to the reader; passed counts bytes taken from the source, ahead
    // by the rest of the block.
    position += done;
    return done;
}
} // namespace Vesk
