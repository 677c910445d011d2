#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The characters a font has glyphs for, as ranges of code points.

    A typeface of the framework draws a character it lacks as its "missing" box and can't say that it lacks it;
    the font's own character map (its cmap table) can. */
class FontCoverage
{
public:
    FontCoverage() = default;

    /** What the character map of a TrueType or OpenType font file says; nothing for data that isn't one. */
    static FontCoverage fromFontData (const void* data, size_t size);

    /** Adds the code points from first to last, both included. */
    void add (juce::juce_wchar first, juce::juce_wchar last);

    bool covers (juce::juce_wchar character) const;
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    // First and last code points, in order, neither overlapping nor touching.
    std::vector<std::pair<juce::uint32, juce::uint32>> ranges;
};
