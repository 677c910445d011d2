#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Vesk
{
/** A part of a source asked for before the source is read, as "0.12:1.5" (seconds) or "5280s:" (samples):
    a side left out keeps the source's start or end. */
struct TrimRequest
{
    /** A point in the source: seconds, or samples when written with an "s" after them. */
    struct Point
    {
        juce::String text; // as given
        double seconds = 0.0;
        std::optional<juce::int64> samples;

        /** The sample it falls on in a source at this rate. */
        juce::int64 toSamples (double sampleRate) const;

        /** "0.12" or "5280s"; nothing for any other text. */
        static std::optional<Point> parse (const juce::String&);
    };

    std::optional<Point> start, end;

    /** "START:END" with either side, but not both, left out; nothing for any other text. */
    static std::optional<TrimRequest> parse (const juce::String&);

    /** True when both sides are in the same unit and the end doesn't come after the start. */
    bool endsBeforeItStarts() const;

    juce::String text() const;
};
} // namespace Vesk
