#pragma once

#include "bank/card/CardFileCopy.h"
#include "bank/card/CardLock.h"
#include "bank/card/CardOutcome.h"
#include "bank/card/CardStaging.h"
#include "bank/card/CardTrash.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace Vesk
{
/** Moves, swaps, copies and removes whole banks of a card, each all or nothing: a kill at any moment leaves
    the source whole and the target absent or whole. A copy is made in full under a hidden name beside its
    target and renamed in; a move is a rename; a swap is three renames under a note that the next operation
    finishes. Each operation first removes what a killed one left. A bank folder that is a link is refused;
    links inside a bank are never followed.

    Window-free and synchronous: run it off the message thread, and stop it with cancel() from any thread or
    a signal handler. */
class CardBankOperations
{
public:
    explicit CardBankOperations (const juce::File& card);

    /** Gives bank `from` the number `to`. Refused when `to` is in use, unless swapIfInUse: then the two swap. */
    CardOutcome move (int from, int to, bool swapIfInUse, const CardProgress& = {});

    /** Gives each of two banks the other's number. */
    CardOutcome swap (int a, int b, const CardProgress& = {});

    /** Copies bank `from` as bank `to`, on this card or, given one, another. Refused when `to` is in use there. */
    CardOutcome copy (int from, int to, const juce::File& otherCard = {}, const CardProgress& = {});

    /** Moves bank `number` to the system's trash. */
    CardOutcome remove (int number, const CardProgress& = {});

    /** Where the last remove put its bank: the place is unknown where the system's trash doesn't say, and
        nothing is in the trash when the remove failed. */
    const CardTrash::Trashed& getLastTrashed() const noexcept { return lastTrashed; }

    /** Takes a bank that a remove put in the trash back as bank `number`, by one rename. Refused when the number
        is in use, or the bank is no longer in the trash as a folder, or its place there is unknown. */
    CardOutcome putBack (const CardTrash::Trashed&, int number, const CardProgress& = {});

    /** Asks the running operation to stop. Before the card changes, what it made is removed and the card is
        as it was; once the renames have begun, they are finished. */
    void cancel() noexcept { cancelled = true; }

    /** For tests of what a kill leaves: the next operation stops before the given rename of its commit (0 for
        the first; for putBack, 1 is the removal of the trash's note) as if killed there, leaving what it made as
        it is. */
    void stopAsKilledBeforeCommitStep (int step) noexcept { killedBeforeCommitStep = step; }

    /** For tests: the next copy stops as if killed once this many of its files are made. */
    void stopAsKilledAfterFiles (int files) noexcept { killedAfterFiles = files; }

private:
    struct Source;
    std::optional<Source> findSource (int number, juce::String& whyNot) const;
    CardOutcome commitRenames (CardStaging&, const std::vector<CardStaging::Rename>&, const CardProgress&);
    std::optional<CardOutcome> prepare (const CardLock&, std::initializer_list<std::pair<int, std::optional<Source>*>>);
    std::optional<CardOutcome> prepareCopy (const CardLock&, const CardLock& targetLock, const juce::File& target,
                                            int from, int to, std::optional<Source>&) const;
    juce::String stageCopy (const Source&, const CardFileCopy::Plan&, const juce::File& staged, const CardProgress&,
                            bool& killed);
    static juce::String checkNumber (int number);

    const juce::File card;
    std::atomic<bool> cancelled { false };
    int killedBeforeCommitStep = -1, killedAfterFiles = -1;
    CardTrash::Trashed lastTrashed;
};
} // namespace Vesk
