#pragma once

#include "bank/card/CardFinding.h"

#include <atomic>
#include <functional>
#include <vector>

namespace Vesk
{
/** Applies the fixes of the findings that the user chose, and nothing else: junk and an export's leftovers
    are removed, stray samples and files go to the system's trash, never deleted, and a sample in the wrong
    format is rewritten in place through the export, as it would write that file. */
class CardFix
{
public:
    using ProgressCallback = std::function<void (double)>;

    struct Outcome
    {
        /** What was done, one line each. */
        juce::StringArray done;

        /** What couldn't be done, and why, one line each. */
        juce::StringArray failures;

        /** A stop came first: what was done is listed, the rest was left as it was. */
        bool stopped = false;

        bool succeeded() const noexcept { return failures.isEmpty() && ! stopped; }
    };

    /** Applies the fixes; findings without one are passed over. A card that is read-only, or has too little
        room for the conversions, fails with the reason before anything changes. */
    static Outcome apply (const juce::File& card, const std::vector<CardFinding>& chosen,
                          const ProgressCallback& progress = {}, const std::atomic<bool>* stop = nullptr);
};
} // namespace Vesk
