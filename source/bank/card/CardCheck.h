#pragma once

#include "bank/card/CardFinding.h"
#include "bank/card/CardFolder.h"

#include <atomic>
#include <functional>
#include <vector>

namespace Vesk
{
/** Finds what on a card would make the sampler skip, misplay or show wrongly a sample or a bank, and what it
    merely carries along. Window-free and synchronous: run it off the message thread, with a stop flag. */
class CardCheck
{
public:
    enum class Depth
    {
        headers,     // the listing and each sample's header: moments for a full card
        wholeSamples // every sample read to its end as well: finds silence, and what can't be read
    };

    /** Called now and then with the fraction done, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    struct Result
    {
        /** The card as it was read; nothing when the folder isn't there. */
        std::optional<CardFolder> card;

        std::vector<CardFinding> findings;

        /** True when a stop came first: the findings are those of what was read. */
        bool stopped = false;

        bool isClean() const noexcept { return card && findings.empty() && ! stopped; }

        /** The findings one a line, the card's free space and file system last. */
        juce::StringArray describe() const;

        /** { "card", "bytesFree", "fileSystem", "findings": [...] } */
        juce::var toJson() const;
    };

    static Result run (const juce::File& card, Depth, const ProgressCallback& progress = {},
                       const std::atomic<bool>* stop = nullptr);

    /** What the listing and the headers tell of a card that was read. */
    static std::vector<CardFinding> findingsOf (const CardFolder&);

    /** True for the files an operating system or another audio program leaves beside samples. */
    static bool isJunkName (const juce::String& fileName);
};
} // namespace Vesk
