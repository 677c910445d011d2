#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace Vesk
{
/** A juce::OutputStream onto stdout or stderr, so the command can be tested with memory streams. */
class StdioOutputStream : public juce::OutputStream
{
public:
    explicit StdioOutputStream (std::FILE* target)
        : file (target)
    {
    }

    void flush() override { std::fflush (file); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        const auto written = std::fwrite (data, 1, numBytes, file);
        position += (juce::int64) written;
        return written == numBytes;
    }

private:
    std::FILE* file;
    juce::int64 position = 0;
};
} // namespace Vesk
