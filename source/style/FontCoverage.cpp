#include "style/FontCoverage.h"

#include <algorithm>

namespace
{
// Reads the big-endian numbers of a font's tables, every read checked against the end of the data.
class FontBytes
{
public:
    FontBytes (const void* data, size_t dataSize)
        : bytes (static_cast<const juce::uint8*> (data)),
          size (dataSize)
    {
    }

    bool has (size_t offset, size_t length) const { return offset <= size && length <= size - offset; }

    juce::uint32 u16 (size_t offset) const
    {
        return has (offset, 2) ? (juce::uint32) ((bytes[offset] << 8) | bytes[offset + 1]) : 0;
    }

    juce::uint32 u32 (size_t offset) const { return (u16 (offset) << 16) | u16 (offset + 2); }

private:
    const juce::uint8* bytes;
    size_t size;
};

// The largest code point there is: a damaged map claims no more.
constexpr juce::uint32 lastCodePoint = 0x10ffff;

void readSegmentMap (const FontBytes& font, size_t table, FontCoverage& coverage)
{
    const auto segmentCount = font.u16 (table + 6) / 2;
    const auto endCodes = table + 14;
    const auto startCodes = endCodes + segmentCount * 2 + 2;
    const auto deltas = startCodes + segmentCount * 2;
    const auto rangeOffsets = deltas + segmentCount * 2;

    if (! font.has (table, rangeOffsets + segmentCount * 2 - table))
        return;

    for (size_t segment = 0; segment < segmentCount; ++segment)
    {
        const auto first = font.u16 (startCodes + segment * 2);
        const auto last = font.u16 (endCodes + segment * 2);
        const auto delta = font.u16 (deltas + segment * 2);
        const auto rangeOffset = font.u16 (rangeOffsets + segment * 2);

        if (first > last || first == 0xffff)
            continue;

        if (rangeOffset == 0)
        {
            // Every character of the segment maps to a glyph but the one that the delta takes to glyph 0.
            const auto toMissing = (0x10000 - delta) & 0xffff;

            if (toMissing < first || toMissing > last)
                coverage.add ((juce::juce_wchar) first, (juce::juce_wchar) last);
            else
            {
                if (toMissing > first)
                    coverage.add ((juce::juce_wchar) first, (juce::juce_wchar) (toMissing - 1));
                if (toMissing < last)
                    coverage.add ((juce::juce_wchar) (toMissing + 1), (juce::juce_wchar) last);
            }

            continue;
        }

        // Each character has its glyph number in an array that the segment's range offset points into.
        const auto glyphIds = rangeOffsets + segment * 2 + rangeOffset;

        for (auto character = first; character <= last; ++character)
        {
            const auto glyph = font.u16 (glyphIds + (character - first) * 2);

            if (glyph != 0 && ((glyph + delta) & 0xffff) != 0)
                coverage.add ((juce::juce_wchar) character, (juce::juce_wchar) character);
        }
    }
}

void readGroups (const FontBytes& font, size_t table, FontCoverage& coverage)
{
    const auto groupCount = (size_t) font.u32 (table + 12);

    if (! font.has (table + 16, groupCount * 12))
        return;

    for (size_t group = 0; group < groupCount; ++group)
    {
        const auto first = font.u32 (table + 16 + group * 12);
        const auto last = std::min (font.u32 (table + 20 + group * 12), lastCodePoint);
        const auto firstGlyph = font.u32 (table + 24 + group * 12);

        if (first > last)
            continue;

        // A group that starts at glyph 0 gives its first character the missing glyph.
        const auto firstMapped = firstGlyph == 0 ? first + 1 : first;

        if (firstMapped <= last)
            coverage.add ((juce::juce_wchar) firstMapped, (juce::juce_wchar) last);
    }
}
}

FontCoverage FontCoverage::fromFontData (const void* data, size_t size)
{
    FontCoverage coverage;
    const FontBytes font { data, size };

    const auto tableCount = font.u16 (4);
    size_t cmap = 0;

    for (size_t table = 0; table < tableCount && cmap == 0; ++table)
        if (font.u32 (12 + table * 16) == 0x636d6170) // 'cmap'
            cmap = font.u32 (12 + table * 16 + 8);

    if (cmap == 0)
        return coverage;

    // The Unicode maps: the full-range one when there is one, else the one of the first 65536 characters.
    size_t groups = 0, segments = 0;

    for (size_t map = 0; map < font.u16 (cmap + 2); ++map)
    {
        const auto platform = font.u16 (cmap + 4 + map * 8);
        const auto encoding = font.u16 (cmap + 6 + map * 8);
        const auto table = cmap + font.u32 (cmap + 8 + map * 8);

        if (platform != 0 && ! (platform == 3 && (encoding == 1 || encoding == 10)))
            continue;

        const auto format = font.u16 (table);

        if (format == 12 && groups == 0)
            groups = table;
        else if (format == 4 && segments == 0)
            segments = table;
    }

    if (groups != 0)
        readGroups (font, groups, coverage);
    else if (segments != 0)
        readSegmentMap (font, segments, coverage);

    return coverage;
}

void FontCoverage::add (juce::juce_wchar first, juce::juce_wchar last)
{
    auto from = (juce::uint32) first;
    auto to = std::min ((juce::uint32) last, lastCodePoint);

    if (from > to)
        return;

    // The ranges stay apart and in order: a new one joins those it overlaps or touches.
    auto joined = std::lower_bound (ranges.begin(), ranges.end(), from,
                                    [] (const auto& range, juce::uint32 value) { return range.second + 1 < value; });
    auto end = joined;

    for (; end != ranges.end() && end->first <= to + 1; ++end)
    {
        from = std::min (from, end->first);
        to = std::max (to, end->second);
    }

    ranges.insert (ranges.erase (joined, end), { from, to });
}

bool FontCoverage::covers (juce::juce_wchar character) const
{
    const auto value = (juce::uint32) character;
    const auto range = std::lower_bound (ranges.begin(), ranges.end(), value,
                                         [] (const auto& r, juce::uint32 v) { return r.second < v; });

    return range != ranges.end() && range->first <= value;
}
