#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** A file as it stood on disk when it was read: its path, size and modification time. Two identities
    that differ mean the file was replaced or edited in between (or that one of them is missing). */
struct FileIdentity
{
    juce::File file;
    juce::int64 size = -1;
    juce::int64 modifiedMs = 0;

    /** The file as it stands now; a missing file has size -1. */
    static FileIdentity of (const juce::File&);

    bool isEmpty() const noexcept { return file == juce::File(); }

    /** True when the file on disk still looks as it did. */
    bool isUnchangedOnDisk() const { return ! isEmpty() && of (file) == *this; }

    /** A key for caches that must not mix up two versions of one file. */
    juce::int64 hash() const;

    bool operator== (const FileIdentity&) const = default;
};
} // namespace Vesk
