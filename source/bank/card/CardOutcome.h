#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace Vesk
{
/** What came of an operation on a card: done, or why not, in one line a person reads. */
struct CardOutcome
{
    bool done = false;

    /** Empty when done; otherwise why nothing changed ("Bank 7 is in use"). */
    juce::String status;

    /** What is worth knowing about an operation that went ahead, such as files it left out. */
    juce::StringArray notices;

    /** Stopped before anything changed. */
    bool cancelled = false;

    /** A stop came once the card was being changed: the change was finished, which takes moments. */
    bool stoppedTooLate = false;

    static CardOutcome failed (const juce::String& why) { return { false, why, {}, false, false }; }
};

/** Called now and then with the overall fraction done, 0 to 1. */
using CardProgress = std::function<void (double)>;
} // namespace Vesk
