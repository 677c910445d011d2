/*
 * Rewrites a source's loop and cue metadata pairs so they stay valid after trimming and
 * resampling. forKeptPart keeps the loops that lie wholly inside the kept range and the cue points
 * inside it. It renumbers the survivors from 0, rebases their positions on the range start, drops
 * the labels, notes and regions of dropped cues, and shortens regions to end at the part's end.
 * forOutput rescales positions and region lengths from the source rate to the output rate, clamped
 * to the output's last sample. Both clamp counts to 0–1024 and read positions as unsigned 32-bit
 * values.
 */
#include "bank/writing/OutputMetadata.h"

#include "bank/conversion/SampleConverter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace Vesk
{
namespace
{
    // "Loop12Start" is entry 12 of "Loop" with the field "Start"; nothing for a key of another kind.
    std::optional<std::pair<int, juce::String>> entryOf (const juce::String& key, const juce::String& prefix)
    {
        if (! key.startsWith (prefix))
            return std::nullopt;

        const auto rest = key.substring (prefix.length());
        // With the prefix "Loop", "Loop12Start" gives digits "12" and field "Start". "LoopCount"
        // and "Loop12" give nothing, and with the prefix "Cue", "CueLabel0Identifier" gives
        // nothing, so Cue entries never catch label keys.
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        const auto field = rest.substring (digits.length());

        if (digits.isEmpty() || field.isEmpty())
            return std::nullopt;

        return std::pair { digits.getIntValue(), field };
    }

    // Keeps the entries listed, in that order, numbered from 0 and counted in countKey; drops the others.
    void keepEntries (juce::StringPairArray& metadata, const juce::String& prefix, const juce::String& countKey,
                      const std::vector<int>& kept)
    {
        // Values are read from this copy because renumbering writes keys that may not yet have
        // been read; otherwise a moved entry could overwrite an original one.
        const auto original = metadata;

        for (const auto& key : original.getAllKeys())
        {
            if (const auto entry = entryOf (key, prefix))
            {
                // Every numbered key of the prefix is removed, and kept ones come back under their
                // index in kept. For example, with kept {1, 3}, Loop3End becomes Loop1End.
                metadata.remove (juce::StringRef (key));
                const auto position = std::find (kept.begin(), kept.end(), entry->first);

                if (position != kept.end())
                    metadata.set (prefix + juce::String (position - kept.begin()) + entry->second, original[key]);
            }
        }

        // A count is only rewritten where the source had one, so no count key is invented.
        if (original.containsKey (countKey))
            metadata.set (countKey, juce::String ((int) kept.size()));
    }

    // The source's metadata made over for the kept part of the source: its points moved to the part's start,
    // those outside it dropped.
    struct KeptPartMetadata
    {
        // The source is held by reference and must outlive this struct; result starts as a full
        // copy, and each step edits it in place.
        const juce::StringPairArray& source;
        const juce::Range<juce::int64> kept;
        juce::StringPairArray result { source };

        // A missing or negative count gives 0, and a huge one is capped, which bounds every loop
        // below.
        int countOf (const juce::String& key) const { return juce::jlimit (0, 1024, source[key].getIntValue()); }

        // Stored as unsigned 32-bit numbers.
        juce::int64 positionOf (const juce::String& key) const
        {
            // Going through uint32 makes a stored "-1" read as 4294967295, never as a negative
            // position.
            return (juce::int64) (juce::uint32) source[key].getLargeIntValue();
        }

        // For example, with kept [1000, 5000), position 1200 becomes 200; it is only called for
        // positions inside kept, so the result is never negative.
        juce::String moved (const juce::String& key) const { return juce::String (positionOf (key) - kept.getStart()); }

        // A loop's end is the last sample it plays: the whole loop must be kept, or it would loop something else.
        void keepLoops()
        {
            std::vector<int> loops;

            for (int i = 0; i < countOf ("NumSampleLoops"); ++i)
            {
                const auto prefix = "Loop" + juce::String (i);

                // Range::contains excludes the end, so a loop ending at kept.getEnd() − 1 is kept
                // and one ending at kept.getEnd() is dropped.
                if (kept.contains (positionOf (prefix + "Start")) && kept.contains (positionOf (prefix + "End")))
                    loops.push_back (i);
            }

            keepEntries (result, "Loop", "NumSampleLoops", loops);

            // keepEntries copied the old values under the new numbers; these are overwritten with
            // rebased positions read by their source numbers.
            for (size_t n = 0; n < loops.size(); ++n)
                for (const char* field : { "Start", "End" })
                    result.set ("Loop" + juce::String ((int) n) + field,
                                moved ("Loop" + juce::String (loops[n]) + field));
        }

        // The cue points within the part, by identifier with their offsets in the source; the others' identifiers
        // go to dropped.
        std::map<juce::String, juce::int64> keepCues (juce::StringArray& dropped)
        {
            std::vector<int> cues;
            std::map<juce::String, juce::int64> offsets;

            for (int i = 0; i < countOf ("NumCuePoints"); ++i)
            {
                const auto prefix = "Cue" + juce::String (i);
                const auto offset = positionOf (prefix + "Offset");

                if (kept.contains (offset))
                {
                    cues.push_back (i);
                    // If two cues share an identifier, the later one's offset wins here, and a
                    // dropped one's identifier also drops both cues' details below.
                    offsets[source[prefix + "Identifier"]] = offset;
                }
                else
                {
                    dropped.add (source[prefix + "Identifier"]);
                }
            }

            keepEntries (result, "Cue", "NumCuePoints", cues);

            for (size_t n = 0; n < cues.size(); ++n)
                result.set ("Cue" + juce::String ((int) n) + "Offset",
                            moved ("Cue" + juce::String (cues[n]) + "Offset"));

            return offsets;
        }

        // Labels, notes and regions belong to cue points by their identifiers; a region ends at the part's end.
        void keepCueDetails (const juce::StringArray& droppedCues,
                             const std::map<juce::String, juce::int64>& cueOffsets)
        {
            for (const auto* kind : { "CueLabel", "CueNote", "CueRegion" })
            {
                const auto countKey = juce::String ("Num") + kind + "s";
                std::vector<int> entries;

                // A detail whose identifier names no cue at all is kept.
                for (int i = 0; i < countOf (countKey); ++i)
                    if (! droppedCues.contains (source[kind + juce::String (i) + "Identifier"]))
                        entries.push_back (i);

                keepEntries (result, kind, countKey, entries);

                // This runs after renumbering: cutRegionsShort reads the source under the old
                // numbers and writes the result under the new ones.
                if (juce::String (kind) == "CueRegion")
                    cutRegionsShort (entries, cueOffsets);
            }
        }

        void cutRegionsShort (const std::vector<int>& regions, const std::map<juce::String, juce::int64>& cueOffsets)
        {
            for (size_t n = 0; n < regions.size(); ++n)
            {
                const auto prefix = "CueRegion" + juce::String (regions[n]);
                const auto cue = cueOffsets.find (source[prefix + "Identifier"]);

                // Both the cue's offset and kept.getEnd() are source positions. For example, a cue
                // at 4000, a part ending at 5000 and a length of 3000 give 1000.
                if (cue != cueOffsets.end() && source.containsKey (prefix + "SampleLength"))
                    result.set (
                        "CueRegion" + juce::String ((int) n) + "SampleLength",
                        juce::String (juce::jmin (positionOf (prefix + "SampleLength"), kept.getEnd() - cue->second)));
            }
        }
    };
} // namespace

juce::StringPairArray OutputMetadata::forOutput (const juce::StringPairArray& source, double sourceRate,
                                                 juce::int64 outputLength)
{
    // The same rate, or a zero, negative or NaN rate, leaves the metadata as it is.
    if (sourceRate == SampleConverter::outputRate || ! (sourceRate > 0.0))
        return source;

    auto scaled = source;
    // At least 0, so an empty output still gives a valid clamp range; region lengths are clamped
    // to it as well.
    const auto lastSample = juce::jmax ((juce::int64) 0, outputLength - 1);

    const auto scale = [&] (const juce::String& key)
    {
        if (! source.containsKey (key))
            return;

        // Stored as unsigned 32-bit numbers.
        const auto position = (double) (juce::uint32) source[key].getLargeIntValue();
        // llround rounds halves away from zero. For example, at a source twice outputRate, 9601
        // becomes round(4800.5), which is 4801.
        const auto atOutputRate = (juce::int64) std::llround (position * SampleConverter::outputRate / sourceRate);
        scaled.set (key, juce::String (juce::jlimit ((juce::int64) 0, lastSample, atOutputRate)));
    };

    // Entries numbered at or beyond the clamped count are left unscaled.
    const auto countOf = [&] (const char* key) { return juce::jlimit (0, 1024, source[key].getIntValue()); };

    for (int i = 0; i < countOf ("NumSampleLoops"); ++i)
    {
        scale ("Loop" + juce::String (i) + "Start");
        scale ("Loop" + juce::String (i) + "End");
    }

    for (int i = 0; i < countOf ("NumCuePoints"); ++i)
        scale ("Cue" + juce::String (i) + "Offset");

    for (int i = 0; i < countOf ("NumCueRegions"); ++i)
        scale ("CueRegion" + juce::String (i) + "SampleLength");

    // The period becomes whole nanoseconds per sample at the output rate, truncated, and only
    // where the source had one.
    if (source.containsKey ("SamplePeriod"))
        scaled.set ("SamplePeriod", juce::String ((juce::int64) (1.0e9 / SampleConverter::outputRate)));

    return scaled;
}

juce::StringPairArray OutputMetadata::forKeptPart (const juce::StringPairArray& source, juce::Range<juce::int64> kept)
{
    KeptPartMetadata metadata { source, kept };
    metadata.keepLoops();

    juce::StringArray droppedCues;
    // Cues are kept before their details because keepCueDetails needs both the dropped identifiers
    // and the kept offsets.
    const auto keptCueOffsets = metadata.keepCues (droppedCues);
    metadata.keepCueDetails (droppedCues, keptCueOffsets);
    return metadata.result;
}
} // namespace Vesk
