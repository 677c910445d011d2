#pragma once

#include "bank/card/CardOutcome.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace Vesk
{
/** Copies the files of a bank folder, file by file in large blocks, into a new folder. Only real folders and
    regular files are taken; links (followed nowhere), pipes, devices and what can't be read are left out and
    named. Never blocks on a pipe, never holds more than one block. */
class CardFileCopy
{
public:
    /** What a copy is to take, measured first, for its progress. */
    struct Plan
    {
        juce::StringArray folders;      // relative paths, parents first
        juce::StringArray files;        // relative paths
        juce::Array<juce::int64> sizes; // of files
        juce::StringArray leftOut;      // "3/x.wav (a link)"
        juce::int64 totalBytes = 0;
    };

    static Plan plan (const juce::File& folder);

    /** Copies what the plan holds from source into target, a folder that must not exist yet. Calls
        bytesCopied after each block; when it returns false the copy stops. Returns empty, or why it failed. */
    static juce::String copy (const juce::File& source, const Plan&, const juce::File& target,
                              const std::function<bool (juce::int64)>& bytesCopied);

    /** Copies one regular file (not through a link) into a new file. */
    static juce::String copyFile (const juce::File& source, const juce::File& target,
                                  const std::function<bool (juce::int64)>& bytesCopied);

    /** An input stream of a regular file, opened without following a link or blocking; null when it isn't one. */
    static std::unique_ptr<juce::InputStream> openRegularFile (const juce::File&);

    static inline const juce::String stoppedText { "stopped" };
};
} // namespace Vesk
