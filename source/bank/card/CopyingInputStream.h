#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace Vesk
{
/** Reads a source in large blocks and hands each block to a sink as it passes, so that one read of a file
    both hashes it (the reader of this stream) and copies it (the sink). Memory stays at one block. A sink
    that fails, or a stop, ends the stream early: failed() tells. */
class CopyingInputStream final : public juce::InputStream
{
public:
    using Sink = std::function<bool (const void*, size_t)>;

    CopyingInputStream (juce::InputStream& source, juce::int64 length, Sink sink,
                        std::function<bool()> shouldStop = {});

    bool failed() const noexcept { return sinkFailed || stopped; }
    bool wasStopped() const noexcept { return stopped; }
    juce::int64 bytesPassed() const noexcept { return passed; }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

private:
    bool refill();

    juce::InputStream& source;
    const juce::int64 length;
    const Sink sink;
    const std::function<bool()> shouldStop;
    std::vector<char> block;
    size_t blockUsed = 0, blockRead = 0;
    juce::int64 position = 0, passed = 0;
    bool sinkFailed = false, stopped = false;
};
} // namespace Vesk
