/*
 * Moves, swaps, copies, removes and puts back a card's numbered bank folders. Each operation takes
 * the card's lock (copy also takes the target card's lock). prepare or prepareCopy then clears
 * what killed operations left and resolves each number to exactly one real folder through
 * findSource. A move, swap or copy then changes the card only through CardStaging renames run by
 * commitRenames; remove and putBack go through CardTrash instead. A copy is built whole under a
 * staged name, flushed, and only then renamed in. The cancelled flag and the killed test fields
 * let an operation stop at chosen points.
 */
#include "bank/card/CardBankOperations.h"

#include "bank/card/CardBankFolders.h"
#include "bank/card/CardFileCopy.h"
#include "bank/card/CardLock.h"
#include "bank/card/CardStaging.h"
#include "bank/card/CardTrash.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    juce::String bankName (int number)
    {
        return "Bank " + juce::String (number);
    }

    // Names the first folder holding the number; callers pass a list already known to be
    // non-empty.
    juce::String inUse (const std::vector<CardBankFolders::Bank>& banks)
    {
        return banks.front().folder.getFileName() + " is in use";
    }
} // namespace

// The single folder resolved for a number, checked to be a real folder and not a link.
struct CardBankOperations::Source
{
    int number = 0;
    juce::File folder;
};

CardBankOperations::CardBankOperations (const juce::File& cardFolder)
    : card (cardFolder)
{
}

juce::String CardBankOperations::checkNumber (int number)
{
    // An empty string means the number is valid; callers test isNotEmpty.
    return number >= 1 && number <= 99 ? juce::String() : juce::String (number) + " is no bank number (1 to 99)";
}

// Gives the one folder with this number, or nothing with whyNot set. Two folders of one number
// ("Bank 7" and "Bank 07") are refused rather than choosing between them, and a link or any other
// non-folder is refused too.
std::optional<CardBankOperations::Source> CardBankOperations::findSource (int number, juce::String& whyNot) const
{
    if (whyNot = checkNumber (number); whyNot.isNotEmpty())
        return {};

    const auto banks = CardBankFolders::withNumber (card, number);

    if (banks.empty())
    {
        whyNot = "there is no " + bankName (number);
        return {};
    }

    if (banks.size() > 1)
    {
        // Because list sorts by name within a number, banks[0] is "Bank 07" when both exist.
        whyNot = banks[0].folder.getFileName() + " and " + banks[1].folder.getFileName() + " have one number";
        return {};
    }

    const auto kind = CardBankFolders::kindOf (banks[0].folder);

    if (kind == CardBankFolders::Kind::link)
        whyNot = banks[0].folder.getFileName() + " is a link, which may point anywhere";
    else if (kind != CardBankFolders::Kind::folder)
        whyNot = banks[0].folder.getFileName() + " is not a folder";
    else
        return Source { number, banks[0].folder };

    return {};
}

// Under the card's lock: what killed operations left is finished or removed, then each bank is found. An
// outcome when the operation can't go on.
std::optional<CardOutcome>
CardBankOperations::prepare (const CardLock& lock,
                             std::initializer_list<std::pair<int, std::optional<Source>*>> sources)
{
    if (! lock.isHeld())
        return CardOutcome::failed ("another operation is at work on this card");

    // This runs before any bank is looked up, so the lookup sees the card as the finished or
    // removed leftovers leave it.
    CardStaging::removeLeftovers (card);

    for (const auto& [number, source] : sources)
    {
        juce::String whyNot;

        // Stops at the first number that can't be resolved; the pointers hand each found Source
        // back to the caller.
        if (*source = findSource (number, whyNot); ! *source)
            return CardOutcome::failed (whyNot);
    }

    // A cancel that comes in by now returns the same outcome as a stop, before anything on the
    // card has changed.
    if (cancelled)
        return CardOutcome { false, {}, {}, true, false };

    return std::nullopt;
}

// The renames, as one commit that a kill leaves whole or finishable.
CardOutcome CardBankOperations::commitRenames (CardStaging& staging, const std::vector<CardStaging::Rename>& renames,
                                               const CardProgress& progress)
{
    // This lets a test stop the commit just before the chosen rename; the default of -1 matches no
    // step.
    const auto killedAt = [this] (int step) { return step == killedBeforeCommitStep; };

    if (const auto why = staging.commit (renames, killedAt); why.isNotEmpty())
        return CardOutcome::failed (why);

    // A stop simulated through killedAt returns like a cancel, with the card left as the commit
    // stopped it.
    if (staging.wasKilled())
        return { false, {}, {}, true, false };

    if (progress)
        progress (1.0);

    // The renames are done even if cancel came during the commit, so the outcome succeeds and only
    // the last field carries the cancel.
    return { true, {}, {}, false, cancelled.load() };
}

CardOutcome CardBankOperations::move (int from, int to, bool swapIfInUse, const CardProgress& progress)
{
    // from is not checked here; findSource checks it inside prepare.
    if (const auto why = checkNumber (to); why.isNotEmpty())
        return CardOutcome::failed (why);

    if (from == to)
        return CardOutcome::failed (bankName (from) + " has that number already");

    // A target number that is already taken becomes a swap when asked for one; otherwise the move
    // is refused, naming the folder that holds the number.
    if (! CardBankFolders::withNumber (card, to).empty())
    {
        if (swapIfInUse)
            return swap (from, to, progress);

        return CardOutcome::failed (inUse (CardBankFolders::withNumber (card, to)));
    }

    const CardLock lock (card);
    std::optional<Source> source;

    if (const auto cannot = prepare (lock, { { from, &source } }))
        return *cannot;

    CardStaging staging (card);
    // The target always gets the plain form, so moving "Bank 07" to 3 gives "Bank 3".
    return commitRenames (staging, { { source->folder, CardBankFolders::folderFor (card, to) } }, progress);
}

CardOutcome CardBankOperations::swap (int a, int b, const CardProgress& progress)
{
    if (a == b)
        return CardOutcome::failed (bankName (a) + " can't swap with itself");

    const CardLock lock (card);
    std::optional<Source> first, second;

    if (const auto cannot = prepare (lock, { { a, &first }, { b, &second } }))
        return *cannot;

    // Each takes the other's name as it stands ("Bank 07" stays two-digit where it was).
    CardStaging staging (card);
    // Swapping 7 ("Bank 07") with 3 ("Bank 3") moves "Bank 07" aside, then "Bank 3" to "Bank 07",
    // then the aside folder to "Bank 3". These are three renames in one commit, so a kill between
    // any two of them leaves something the next operation can finish.
    const auto aside = staging.fileFor ("swap");
    return commitRenames (
        staging, { { first->folder, aside }, { second->folder, first->folder }, { aside, second->folder } }, progress);
}

// Under the locks of both cards: what killed operations left on either is finished or removed, the source is
// found and the target number is free. An outcome when the copy can't go on.
std::optional<CardOutcome> CardBankOperations::prepareCopy (const CardLock& lock, const CardLock& targetLock,
                                                            const juce::File& target, int from, int to,
                                                            std::optional<Source>& source) const
{
    // A copy within one card skips the target lock check and needs only the card's own lock.
    if (! lock.isHeld() || (target != card && ! targetLock.isHeld()))
        return CardOutcome::failed ("another operation is at work on this card");

    CardStaging::removeLeftovers (card);

    // This avoids clearing the same card twice.
    if (target != card)
        CardStaging::removeLeftovers (target);

    juce::String whyNot;

    if (source = findSource (from, whyNot); ! source)
        return CardOutcome::failed (whyNot);

    // Unlike move, a copy never swaps: a taken target number is always refused.
    if (const auto taken = CardBankFolders::withNumber (target, to); ! taken.empty())
        return CardOutcome::failed (inUse (taken));

    return std::nullopt;
}

// The whole bank under its staged name, copied file by file, so that a test can stop it as a kill would
// between two of them. Empty, or why not (stoppedText when stopped).
juce::String CardBankOperations::stageCopy (const Source& source, const CardFileCopy::Plan& plan,
                                            const juce::File& staged, const CardProgress& progress, bool& killed)
{
    juce::int64 bytesDone = 0;

    // Returning false stops the copy once cancel is set. Progress is scaled to 0.99 so that 1.0
    // comes only from the commit; for example, 50 of 200 MB reports 0.2475.
    const auto bytesCopied = [&] (juce::int64 bytes)
    {
        bytesDone += bytes;

        if (progress && plan.totalBytes > 0)
            progress (0.99 * (double) bytesDone / (double) plan.totalBytes);

        return ! cancelled.load();
    };

    // The folder tree is made first from a plan with its files cleared. The files are then copied
    // one at a time, so killedAfterFiles can stop between any two of them.
    auto onlyFolders = plan;
    onlyFolders.files.clear();

    if (const auto why = CardFileCopy::copy (source.folder, onlyFolders, staged, bytesCopied); why.isNotEmpty())
        return why;

    for (int filesDone = 0; filesDone < plan.files.size(); ++filesDone)
    {
        // With killedAfterFiles at 0, the copy stops before any file, leaving only the folders
        // staged.
        if (filesDone == killedAfterFiles)
        {
            killed = true;
            return CardFileCopy::stoppedText;
        }

        const auto& file = plan.files[filesDone];

        if (const auto why = CardFileCopy::copyFile (CardBankFolders::childOf (source.folder, file),
                                                     CardBankFolders::childOf (staged, file), bytesCopied);
            why.isNotEmpty())
            return why;
    }

    return {};
}

CardOutcome CardBankOperations::copy (int from, int to, const juce::File& otherCard, const CardProgress& progress)
{
    // A default-constructed File means the copy stays within this card.
    const auto target = otherCard == juce::File() ? card : otherCard;

    if (const auto why = checkNumber (to); why.isNotEmpty())
        return CardOutcome::failed (why);

    // The target card must itself be a real folder and not a link.
    if (CardBankFolders::kindOf (target) != CardBankFolders::Kind::folder)
        return CardOutcome::failed (target.getFullPathName() + " is not a folder");

    const CardLock lock (card);
    const CardLock targetLock (target);
    std::optional<Source> source;

    if (const auto cannot = prepareCopy (lock, targetLock, target, from, to, source))
        return *cannot;

    const auto plan = CardFileCopy::plan (source->folder);
    CardStaging staging (target);
    const auto staged = staging.fileFor ("copy");
    auto killed = false;
    const auto problem = stageCopy (*source, plan, staged, progress, killed);

    if (killed)
        staging.abandon();

    // A stop, whether simulated or by cancel, returns before any rename, so the target number
    // stays free.
    if (problem == CardFileCopy::stoppedText || cancelled)
        return { false, {}, {}, true, false };

    if (problem.isNotEmpty())
        return CardOutcome::failed (bankName (from) + " couldn't be copied: " + problem);

    // The staged bank is flushed before the rename that puts it under its number.
    CardStaging::flushToDisk (staged);
    auto outcome = commitRenames (staging, { { staged, CardBankFolders::folderFor (target, to) } }, progress);

    // Notices of entries the plan left out are added only when the bank is actually committed.
    if (outcome.done)
        for (const auto& leftOut : plan.leftOut)
            outcome.notices.add ("Left out " + leftOut);

    return outcome;
}

CardOutcome CardBankOperations::remove (int number, const CardProgress& progress)
{
    // Cleared first, so that a refused or failed remove leaves no record from an earlier remove.
    lastTrashed = {};
    const CardLock lock (card);
    std::optional<Source> source;

    if (const auto cannot = prepare (lock, { { number, &source } }))
        return *cannot;

    // The move to the trash is the only change here; lastTrashed keeps what putBack needs later.
    lastTrashed = CardTrash::moveToTrash (source->folder);

    if (! lastTrashed.inTrash)
        return CardOutcome::failed (lastTrashed.whyNot);

    if (progress)
        progress (1.0);

    return { true, {}, {}, false, false };
}

CardOutcome CardBankOperations::putBack (const CardTrash::Trashed& trashed, int number, const CardProgress& progress)
{
    if (const auto why = checkNumber (number); why.isNotEmpty())
        return CardOutcome::failed (why);

    const CardLock lock (card);

    if (const auto cannot = prepare (lock, {}))
        return *cannot;

    // A bank put back never replaces a folder that holds its number.
    if (const auto taken = CardBankFolders::withNumber (card, number); ! taken.empty())
        return CardOutcome::failed (inUse (taken));

    // Test stop points: step 0 stops before anything moves, and step 1 stops with the folder back
    // but its note still there.
    if (killedBeforeCommitStep == 0)
        return { false, {}, {}, true, false };

    if (const auto why = CardTrash::takeBack (trashed, CardBankFolders::folderFor (card, number)); why.isNotEmpty())
        return CardOutcome::failed (why);

    if (killedBeforeCommitStep == 1)
        return { false, {}, {}, true, false };

    // The note is removed only after the folder is back in place.
    CardTrash::removeNote (trashed);

    if (progress)
        progress (1.0);

    return { true, {}, {}, false, false };
}
} // namespace Vesk
