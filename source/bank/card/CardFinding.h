#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Vesk
{
/** One thing on a card that the sampler would trip over or pass by: what it is, where, what it means for the
    sampler, and the fix, where one is safe. */
struct CardFinding
{
    /** What a fix does to its file; nothing else on the card changes. */
    enum class Fix
    {
        none,
        remove,      // junk and leftovers: no one's work
        moveToTrash, // a stray sample or file: it may be someone's work
        convert      // a sample in the wrong format, rewritten in place as an export writes it
    };

    /** A stable identifier that scripts may rely on, such as "wrong-format". */
    juce::String kind;

    std::optional<int> bank, slot;

    /** The file or folder, relative to the card, with "/" between folders; empty for none. */
    juce::String file;

    /** What it means for the sampler, in plain words. */
    juce::String text;

    Fix fix = Fix::none;

    /** What the fix does, in plain words; empty for none. */
    juce::String fixText;

    /** The file the fix acts on. */
    juce::File target;

    /** One line: where, what, and the fix. */
    juce::String describe() const;

    /** An object with kind, bank, slot, file, text and fix (null where there is none). */
    juce::var toJson() const;

    bool hasFix() const noexcept { return fix != Fix::none; }

    static inline const juce::String wrongFormat { "wrong-format" };
    static inline const juce::String damagedHeader { "damaged-header" };
    static inline const juce::String silent { "silent" };
    static inline const juce::String unreadable { "unreadable" };
    static inline const juce::String noSample { "no-sample" };
    static inline const juce::String severalSamples { "several-samples" };
    static inline const juce::String straySample { "stray-sample" };
    static inline const juce::String strayFolder { "stray-folder" };
    static inline const juce::String strayFile { "stray-file" };
    static inline const juce::String junkFile { "junk-file" };
    static inline const juce::String exportLeftover { "export-leftover" };
    static inline const juce::String badSampleName { "bad-sample-name" };
    static inline const juce::String badBankName { "bad-bank-name" };
    static inline const juce::String noInfo { "no-info" };
    static inline const juce::String bankNumberOutOfRange { "bank-number-out-of-range" };
    static inline const juce::String twoFoldersOneNumber { "two-folders-one-number" };
    static inline const juce::String link { "link" };
    static inline const juce::String notAFile { "not-a-file" };
};
} // namespace Vesk
