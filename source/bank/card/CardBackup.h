#pragma once

#include "bank/card/CardOutcome.h"
#include "bank/card/CardStaging.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace Vesk
{
/** A whole card's banks in one file, and back.

    The backup is a zip of the bank folders, stored, not compressed (samples don't shrink, and a stored file
    can be read back in place), with a manifest ("manifest.json") of every file's size and SHA-256. It is
    written whole beside its place and renamed in. Each file is read once, in blocks, for its copy and its
    hash both.

    A restore verifies every file it takes against the manifest as it makes the banks under hidden names in
    the card, and only when all are whole and verified renames them in, each in the place of the bank of its
    number, under a note that the next operation finishes after a kill. A backup that doesn't verify is
    refused, naming the file, and the card is left as it was.

    Window-free and synchronous: run it off the message thread, and stop it with cancel() from any thread or a
    signal handler. The framework's zip reader takes no zip64: a backup holds at most 4 GB. */
class CardBackup
{
public:
    /** Backs up every bank folder of the card into the file, replacing it. */
    CardOutcome backUp (const juce::File& card, const juce::File& backupFile, const CardProgress& = {});

    /** Restores the banks of these numbers from the backup into the card, or all its banks for none. */
    CardOutcome restore (const juce::File& backupFile, const juce::File& card, const juce::Array<int>& banks = {},
                         const CardProgress& = {});

    static inline const juce::String manifestName { "manifest.json" };

    /** The most a backup holds: the framework's zip reader counts in 32 bits. */
    static constexpr juce::int64 maxBackupBytes = 0xffffffffLL;

    void cancel() noexcept { cancelled = true; }

    /** For tests of what a kill leaves: the next restore stops before the given rename of its commit. */
    void stopAsKilledBeforeCommitStep (int step) noexcept { killedBeforeCommitStep = step; }

    /** For tests: the next restore stops as if killed once this many files are made. */
    void stopAsKilledAfterFiles (int files) noexcept { killedAfterFiles = files; }

private:
    CardOutcome commitRestore (CardStaging&, const std::vector<CardStaging::Rename>&, const CardProgress&);

    std::atomic<bool> cancelled { false };
    int killedBeforeCommitStep = -1, killedAfterFiles = -1;
};
} // namespace Vesk
