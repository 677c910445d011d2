#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** Asks the system to start writing a file's pages to disk while more of it is still being written, so
    that the flush at the end, which waits for the disk, has little left to wait for. Where the system has
    no such request, it does nothing. */
class WritebackHint
{
public:
    explicit WritebackHint (const juce::File&);
    ~WritebackHint();

    /** Starts writing out what has reached the file so far, without waiting for it; safe on any thread. */
    void startWriteback() const noexcept;

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (WritebackHint)
};
} // namespace Vesk
