/*
 * Parses the trim text "START:END" into two optional points and turns a point into a sample index
 * once the source's rate is known. A point is either a sample count, written as digits followed by
 * "s", or a number of seconds. parse splits the text at its only colon and hands each non-empty
 * side to Point::parse. text() rebuilds the string from each point's text as it was given.
 */
#include "bank/jobs/TrimRequest.h"

#include <cmath>

namespace Vesk
{
juce::int64 TrimRequest::Point::toSamples (double sampleRate) const
{
    // Capped far past any source, so that the rounding can't overflow.
    return samples ? *samples : (juce::int64) std::llround (juce::jmin (seconds * sampleRate, 1.0e15));
}

std::optional<TrimRequest::Point> TrimRequest::Point::parse (const juce::String& text)
{
    Point point;
    point.text = text;

    if (text.endsWithChar ('s'))
    {
        const auto digits = text.dropLastCharacters (1);

        // The cap of 15 digits keeps the count inside juce::int64, so "5280s" gives 5280 samples,
        // while "s" and "12as" give nothing.
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 15)
            return std::nullopt;

        point.samples = digits.getLargeIntValue();
        return point;
    }

    // Digits with at most one point among them: "2", "0.12", ".5".
    if (! text.containsOnly ("0123456789.") || ! text.containsAnyOf ("0123456789")
        || text.indexOfChar ('.') != text.lastIndexOfChar ('.') || text.length() > 24)
        return std::nullopt;

    point.seconds = text.getDoubleValue();
    return point;
}

std::optional<TrimRequest> TrimRequest::parse (const juce::String& text)
{
    const auto colon = text.indexOfChar (':');

    // A lone ":" leaves out both sides and is rejected, while "0.5:" keeps only a start.
    if (colon < 0 || text.lastIndexOfChar (':') != colon || text.length() == 1)
        return std::nullopt;

    TrimRequest trim;
    const std::pair<std::optional<Point>*, juce::String> sides[] = {
        { &trim.start, text.substring (0, colon) },
        { &trim.end, text.substring (colon + 1) },
    };

    for (const auto& [side, part] : sides)
        if (part.isNotEmpty() && ! (*side = Point::parse (part)))
            return std::nullopt;

    return trim;
}

bool TrimRequest::endsBeforeItStarts() const
{
    // Two sides in the same unit can be compared before the file is known.
    if (! start || ! end || start->samples.has_value() != end->samples.has_value())
        return false;

    // For example, "2:1" and "100s:100s" both end before they start, while "100s:0.5" can't be
    // judged until the rate is known.
    return start->samples ? *end->samples <= *start->samples : end->seconds <= start->seconds;
}

juce::String TrimRequest::text() const
{
    return (start ? start->text : juce::String()) + ":" + (end ? end->text : juce::String());
}
} // namespace Vesk
