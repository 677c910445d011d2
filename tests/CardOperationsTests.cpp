/*
 * Tests bank operations on a card folder (move, copy, swap, remove and put back) and whole-card
 * backup and restore, expecting each operation to either finish with every bank whole or leave the
 * card byte for byte as it was. The fixture gives each test a fresh temporary root with a card
 * folder in it, and makeBank fills banks with seeded random bytes so that trees from filesBelow
 * (relative path to bytes, with folders ending in a slash) can be compared directly. Kill hooks,
 * cancel and CardLock stop an operation partway through; the next operation is then expected to
 * finish or undo what was staged, and hasLeftovers looks for the staged names on the card. Small
 * mounted disks and an immutable folder supply full, read-only and unwritable destinations.
 */
#include "ScopedSmallDisk.h"
#include "UiTestFixtures.h"

#include "bank/card/CardBackup.h"
#include "bank/card/CardBankOperations.h"
#include "bank/card/CardLock.h"
#include "bank/card/CardStaging.h"
#include "bank/card/CardTrash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using Vesk::CardBackup;
using Vesk::CardBankOperations;
using Vesk::CardOutcome;
using Vesk::CardStaging;
using Vesk::ScopedSmallDisk;
using UiTestFixtures::filesBelow;

namespace
{
using Tree = std::map<juce::String, std::string>;

class CardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; it becomes a folder here, and TearDown removes
        // it with everything below it.
        root = juce::File::createTempFile ("cards");
        ASSERT_TRUE (root.createDirectory().wasOk());
        card = makeFolder ("card");
    }

    void TearDown() override { root.deleteRecursively (false); }

    juce::File makeFolder (const juce::String& name) const
    {
        const auto folder = root.getChildFile (name);
        folder.createDirectory();
        return folder;
    }

    // A bank as an export leaves it, with bytes of its own in every file, and an empty slot folder.
    static juce::File makeBank (const juce::File& where, const juce::String& folderName, int seed)
    {
        const auto bank = where.getChildFile (folderName);
        juce::Random random (seed);
        writeFile (bank.getChildFile ("info.txt"), "Bank of " + juce::String (seed));

        for (int slot = 1; slot <= 3; ++slot)
        {
            juce::MemoryBlock bytes ((size_t) (1000 + random.nextInt (5000)));
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            writeFile (bank.getChildFile (juce::String (slot) + "/s" + juce::String (seed) + "-" + juce::String (slot)
                                          + ".wav"),
                       bytes);
        }

        // The empty folder appears in filesBelow as "8/", so a lost slot folder shows up as a
        // difference.
        bank.getChildFile ("8").createDirectory();
        return bank;
    }

    static void writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        // An ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    }

    static void writeFile (const juce::File& file, const juce::String& text)
    {
        writeFile (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    juce::File makeBank (int number, int seed) const { return makeBank (card, "Bank " + juce::String (number), seed); }

    static bool hasLeftovers (const juce::File& folder)
    {
        // Only the folder's direct entries are looked at; staged names are expected beside the
        // banks.
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName().startsWith (".kelpo-card-"))
                return true;

        return false;
    }

    Tree bankTree (int number) const { return filesBelow (card.getChildFile ("Bank " + juce::String (number))); }

    juce::File root, card;
};

// Names the entries that differ, rather than printing whole samples.
::testing::AssertionResult sameTree (const Tree& actual, const Tree& expected)
{
    juce::StringArray differences;

    // An entry is reported as not expected when its name is missing from expected, or as other
    // bytes when the name is there with different bytes.
    for (const auto& [name, bytes] : actual)
        if (expected.count (name) == 0 || expected.at (name) != bytes)
            differences.add (name + (expected.count (name) == 0 ? " (not expected)" : " (other bytes)"));

    for (const auto& [name, bytes] : expected)
        if (actual.count (name) == 0)
            differences.add (name + " (missing)");

    if (differences.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << differences.joinIntoString (", ");
}

// --- bank operations -------------------------------------------------------------------------------------------

TEST_F (CardTest, AMoveRenumbersTheBankWhole)
{
    makeBank (1, 1);
    const auto before = bankTree (1);

    // The false asks for no swap; the target number 12 is free.
    const auto outcome = CardBankOperations (card).move (1, 12, false);

    EXPECT_TRUE (outcome.done) << outcome.status;
    EXPECT_FALSE (card.getChildFile ("Bank 1").exists());
    EXPECT_TRUE (sameTree (bankTree (12), before));
}

TEST_F (CardTest, AMoveOntoANumberInUseSwapsOnlyWhenAsked)
{
    makeBank (1, 1);
    makeBank (2, 2);
    const auto one = bankTree (1), two = bankTree (2);

    const auto refused = CardBankOperations (card).move (1, 2, false);
    EXPECT_FALSE (refused.done);
    // Without a swap, a target already in use is refused and both banks keep their bytes.
    EXPECT_EQ (refused.status, "Bank 2 is in use");
    EXPECT_TRUE (sameTree (bankTree (1), one));
    EXPECT_TRUE (sameTree (bankTree (2), two));

    const auto swapped = CardBankOperations (card).move (1, 2, true);
    EXPECT_TRUE (swapped.done) << swapped.status;
    EXPECT_TRUE (sameTree (bankTree (1), two));
    EXPECT_TRUE (sameTree (bankTree (2), one));
    // A swap must leave no staged folder behind.
    EXPECT_FALSE (hasLeftovers (card));
}

TEST_F (CardTest, ACopyIsWholeOnThisCardOrAnother)
{
    makeBank (4, 4);
    const auto source = bankTree (4);
    const auto other = makeFolder ("other card");

    const auto here = CardBankOperations (card).copy (4, 40);
    // The third argument names another card; bank 4 goes there as Bank 9.
    const auto there = CardBankOperations (card).copy (4, 9, other);

    EXPECT_TRUE (here.done) << here.status;
    EXPECT_TRUE (there.done) << there.status;
    EXPECT_TRUE (sameTree (bankTree (4), source));
    EXPECT_TRUE (sameTree (bankTree (40), source));
    EXPECT_TRUE (sameTree (filesBelow (other.getChildFile ("Bank 9")), source));
    EXPECT_FALSE (hasLeftovers (card) || hasLeftovers (other));
}

TEST_F (CardTest, ACopyFollowsNoLinkAndNamesWhatItLeftOut)
{
    const auto bank = makeBank (1, 1);
    const auto outside = makeFolder ("outside");
    outside.getChildFile ("private.txt").replaceWithText ("not the card's");
    // Called on the target: this makes the link bank/4, which points to a folder outside the card.
    ASSERT_TRUE (outside.createSymbolicLink (bank.getChildFile ("4"), false));
    ASSERT_TRUE (outside.getChildFile ("private.txt").createSymbolicLink (bank.getChildFile ("2/linked.wav"), false));
    // A named pipe would block a reader, so it is expected to be left out as not a file.
    ASSERT_EQ (::mkfifo (bank.getChildFile ("3/pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);

    const auto outcome = CardBankOperations (card).copy (1, 2);

    ASSERT_TRUE (outcome.done) << outcome.status;
    EXPECT_EQ (outcome.notices.joinIntoString ("; "),
               "Left out 2/linked.wav (a link); Left out 3/pipe.wav (not a file); Left out 4 (a link)");
    const auto copy = card.getChildFile ("Bank 2");
    EXPECT_FALSE (copy.getChildFile ("4").exists());
    EXPECT_FALSE (copy.getChildFile ("2/linked.wav").exists());
    EXPECT_FALSE (copy.getChildFile ("3/pipe.wav").exists());
    EXPECT_TRUE (copy.getChildFile ("2/s1-2.wav").existsAsFile());
}

TEST_F (CardTest, ARemovedBankGoesToTheTrashWithItsNote)
{
    makeBank (5, 5);
    const auto before = bankTree (5);

    const auto outcome = CardBankOperations (card).remove (5);

    ASSERT_TRUE (outcome.done) << outcome.status;
    EXPECT_FALSE (card.getChildFile ("Bank 5").exists());

    // The tests' home is on the same disk as their cards: the home's trash takes it.
    const auto trash = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
                           .getChildFile ("Trash");
    EXPECT_TRUE (sameTree (filesBelow (trash.getChildFile ("files/Bank 5")), before));
    const auto note = trash.getChildFile ("info/Bank 5.trashinfo").loadFileAsString();
    EXPECT_TRUE (
        note.startsWith ("[Trash Info]\nPath=" + card.getChildFile ("Bank 5").getFullPathName().replace (" ", "%20")))
        << note;
    EXPECT_TRUE (note.contains ("\nDeletionDate="));

    // A second bank of that name is kept beside the first.
    makeBank (5, 6);
    ASSERT_TRUE (CardBankOperations (card).remove (5).done);
    // A second item of the same name is stored as "Bank 5 2" rather than replacing the first.
    EXPECT_TRUE (trash.getChildFile ("files/Bank 5 2").isDirectory());
}

// --- a removed bank taken back -----------------------------------------------------------------------------------

TEST_F (CardTest, ARemovedBankIsPutBackWholeAndItsNoteGoes)
{
    makeBank (7, 1);
    CardBankOperations operations (card);
    ASSERT_TRUE (operations.remove (7).done);
    // getLastTrashed holds the trashed item and its note; a second remove replaces it, so each is
    // taken right after its remove.
    const auto first = operations.getLastTrashed();
    makeBank (7, 2);
    const auto before = bankTree (7);
    ASSERT_TRUE (operations.remove (7).done);
    const auto second = operations.getLastTrashed();
    ASSERT_TRUE (second.isPlaceKnown());
    EXPECT_NE (second.item.getFileName(), "Bank 7"); // kept beside the first

    const auto outcome = operations.putBack (second, 7);

    ASSERT_TRUE (outcome.done) << outcome.status;
    EXPECT_TRUE (sameTree (bankTree (7), before));
    // Putting back removes the item and its note from the trash; the first bank removed stays
    // there with its note.
    EXPECT_FALSE (second.item.exists() || second.info.exists());
    EXPECT_TRUE (first.item.isDirectory() && first.info.existsAsFile());
    EXPECT_FALSE (hasLeftovers (card));
}

TEST_F (CardTest, ABankThatCantBePutBackStaysWhereItIs)
{
    using Trashed = Vesk::CardTrash::Trashed;
    const auto elsewhere = root.getChildFile ("elsewhere");

    const struct
    {
        const char* what;
        int number;
        std::function<void (const juce::File& card, Trashed&)> setUp;
        juce::String status;
    } cases[] = {
        { "its number used meanwhile", 7, [] (auto& c, auto&) { makeBank (c, "Bank 7", 9); }, "Bank 7 is in use" },
        { "no bank number", 100, {}, "100 is no bank number (1 to 99)" },
        { "gone from the trash", 7, [] (auto&, auto& t) { t.item.deleteRecursively(); },
          "Bank 7 is no longer in the trash" },
        { "a link in its place in the trash", 7,
          [&] (auto&, auto& t)
          {
              t.item.moveFileTo (elsewhere);
              elsewhere.createSymbolicLink (t.item, false);
          },
          "Bank 7 in the trash is a link, which may point anywhere" },
        { "a trash that doesn't say where", 7,
          [] (auto&, auto& t) {
              // A record with every place left empty, to stand for a trash that gives no location.
              t = Trashed { true, {}, {}, {} };
          },
          "the system's trash doesn't say where it keeps Bank 7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        card.deleteRecursively (false);
        elsewhere.deleteRecursively (false);
        card.createDirectory();
        makeBank (1, 1);
        makeBank (7, 7);
        CardBankOperations operations (card);
        ASSERT_TRUE (operations.remove (7).done);
        const auto removed = operations.getLastTrashed();
        // The setUp hooks change only this copy; removed still names the real item and note, which
        // must stay untouched.
        auto trashed = removed;

        if (c.setUp)
            c.setUp (card, trashed);

        // For the link case, removed.item is now the link, and filesBelow reads the folder it
        // points to.
        const auto cardBefore = filesBelow (card), trashBefore = filesBelow (removed.item);
        const auto outcome = operations.putBack (trashed, c.number);

        EXPECT_FALSE (outcome.done);
        EXPECT_EQ (outcome.status, c.status);
        EXPECT_TRUE (sameTree (filesBelow (card), cardBefore));
        EXPECT_TRUE (sameTree (filesBelow (removed.item), trashBefore));
        EXPECT_TRUE (removed.info.existsAsFile());
    }
}

// The bank is renamed back before its note goes: a kill leaves it whole in the trash or on the card.
TEST_F (CardTest, AKillWhileABankIsPutBackLeavesItWholeInTheTrashOrOnTheCard)
{
    // Step 0 stops before the bank is renamed out of the trash; step 1 stops after that rename,
    // before the note is removed.
    for (const auto step : { 0, 1 })
    {
        SCOPED_TRACE ("killed before step " + juce::String (step));
        card.deleteRecursively (false);
        card.createDirectory();
        makeBank (7, 7);
        const auto before = bankTree (7);
        CardBankOperations killed (card);
        ASSERT_TRUE (killed.remove (7).done);
        const auto trashed = killed.getLastTrashed();
        killed.stopAsKilledBeforeCommitStep (step);

        EXPECT_FALSE (killed.putBack (trashed, 7).done);

        const auto isBack = step == 1;
        EXPECT_TRUE (sameTree (isBack ? bankTree (7) : filesBelow (trashed.item), before));
        EXPECT_EQ (trashed.item.exists(), ! isBack);
        // Stopped at step 0, the bank must still have its note, or a later put back could not find
        // where it came from.
        EXPECT_TRUE (isBack || trashed.info.existsAsFile()) << "in the trash without its note";

        // Tried again, it is put back, or found back already.
        const auto again = CardBankOperations (card).putBack (trashed, 7);
        // At step 0 a second put back finishes with an empty status; at step 1 the bank is already
        // on the card, so it is refused as in use and the card is unchanged.
        EXPECT_EQ (again.status, isBack ? "Bank 7 is in use" : "");
        EXPECT_TRUE (sameTree (bankTree (7), before));
    }
}

TEST_F (CardTest, OperationsThatCantBeDoneChangeNothing)
{
    const struct
    {
        const char* what;
        std::function<void (const juce::File& card, const juce::File& root)> setUp;
        std::function<CardOutcome (CardBankOperations&, const juce::File& root)> run;
        juce::String status;
    } cases[] = {
        { "no such bank", {}, [] (auto& ops, auto&) { return ops.move (3, 4, false); }, "there is no Bank 3" },
        { "no bank number",
          {},
          [] (auto& ops, auto&) { return ops.move (1, 100, false); },
          "100 is no bank number (1 to 99)" },
        { "onto itself",
          {},
          [] (auto& ops, auto&) { return ops.move (1, 1, true); },
          "Bank 1 has that number already" },
        { "copy onto a bank", {}, [] (auto& ops, auto&) { return ops.copy (1, 2); }, "Bank 2 is in use" },
        { "copy onto a bank named with two digits",
          [] (auto& c, auto&) { c.getChildFile ("Bank 2").moveFileTo (c.getChildFile ("Bank 02")); },
          [] (auto& ops, auto&) { return ops.copy (1, 2); }, "Bank 02 is in use" },
        { "two folders of one number", [] (auto& c, auto&) { makeBank (c, "Bank 01", 9); },
          [] (auto& ops, auto&) { return ops.move (1, 7, false); }, "Bank 01 and Bank 1 have one number" },
        { "a bank folder that is a link",
          [] (auto& c, auto& r) { makeBank (r, "elsewhere", 7).createSymbolicLink (c.getChildFile ("Bank 7"), false); },
          [] (auto& ops, auto&) { return ops.move (7, 8, false); }, "Bank 7 is a link, which may point anywhere" },
        { "removing a link",
          [] (auto& c, auto& r) { makeBank (r, "elsewhere", 7).createSymbolicLink (c.getChildFile ("Bank 7"), false); },
          [] (auto& ops, auto&) { return ops.remove (7); }, "Bank 7 is a link, which may point anywhere" },
        { "swapping with a missing bank", {}, [] (auto& ops, auto&) { return ops.swap (1, 9); }, "there is no Bank 9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from banks 1 and 2 only, with the folder outside the card removed too.
        card.deleteRecursively (false);
        root.getChildFile ("elsewhere").deleteRecursively (false);
        card.createDirectory();
        makeBank (1, 1);
        makeBank (2, 2);

        if (c.setUp)
            c.setUp (card, root);

        const auto before = filesBelow (card);
        CardBankOperations operations (card);
        const auto outcome = c.run (operations, root);

        EXPECT_FALSE (outcome.done);
        EXPECT_EQ (outcome.status, c.status);
        // A refused operation leaves every file on the card as it was, whatever the case.
        EXPECT_TRUE (sameTree (filesBelow (card), before));
    }
}

// A second operation would take the first one's staged bank for a leftover and remove it.
TEST_F (CardTest, OnlyOneOperationAtATimeWorksOnACard)
{
    makeBank (1, 1);
    const auto before = filesBelow (card);
    // While the lock is held in the test, every operation on the card, a backup included, is
    // refused with the same status.
    const Vesk::CardLock busy (card);
    ASSERT_TRUE (busy.isHeld());

    const auto busyText = "another operation is at work on this card";
    EXPECT_EQ (CardBankOperations (card).move (1, 2, false).status, busyText);
    EXPECT_EQ (CardBankOperations (card).copy (1, 2).status, busyText);
    EXPECT_EQ (CardBankOperations (card).remove (1).status, busyText);
    EXPECT_EQ (CardBackup().backUp (card, root.getChildFile ("card.zip")).status, busyText);
    EXPECT_TRUE (sameTree (filesBelow (card), before));
}

TEST_F (CardTest, AStopBeforeTheCommitLeavesTheCardAsItWas)
{
    makeBank (1, 1);
    const auto before = filesBelow (card);
    CardBankOperations operations (card);

    // Asked from the progress callback, as a window's stop button or a signal would, midway through the copy.
    const auto outcome = operations.copy (1, 2, {}, [&] (double) { operations.cancel(); });

    EXPECT_TRUE (outcome.cancelled);
    EXPECT_FALSE (outcome.done);
    EXPECT_TRUE (sameTree (filesBelow (card), before));
}

TEST_F (CardTest, AFullOrReadOnlyDiskIsNamedAndChangesNothing)
{
    makeBank (1, 1);
    const auto other = root.getChildFile ("small card");
    const ScopedSmallDisk disk (other, "8k");

    if (! disk.isMounted())
        GTEST_SKIP() << "could not mount a small file system here";

    const auto full = CardBankOperations (card).copy (1, 1, other);
    // Only the text before the first ": " and the text after the last one are compared, so any
    // middle part, such as the error the system gave, is ignored: "Bank 1 couldn't be copied: x:
    // no room left on the disk" reduces to the expected text.
    EXPECT_EQ (full.status.upToFirstOccurrenceOf (": ", true, false)
                   + full.status.fromLastOccurrenceOf (": ", false, false),
               "Bank 1 couldn't be copied: no room left on the disk");
    EXPECT_TRUE (filesBelow (other).empty());

    ASSERT_TRUE (disk.makeReadOnly());
    const auto readOnly = CardBankOperations (card).copy (1, 1, other);
    EXPECT_EQ (readOnly.status, "Bank 1 couldn't be copied: the disk is read-only");
    EXPECT_TRUE (filesBelow (other).empty());
}

// --- kills ------------------------------------------------------------------------------------------------------

// What the card must be after a kill and after the next operation: every bank whole, as before or as after.
::testing::AssertionResult isOneOf (const Tree& actual, const std::vector<Tree>& allowed)
{
    // The card must equal one allowed tree exactly; a failure prints only the names it holds.
    for (const auto& tree : allowed)
        if (actual == tree)
            return ::testing::AssertionSuccess();

    juce::StringArray names;

    for (const auto& [name, bytes] : actual)
        names.add (name);

    return ::testing::AssertionFailure() << "the card holds " << names.joinIntoString (", ");
}

Tree without (Tree tree, const juce::String& bankFolder)
{
    // The bank's own folder entry, "Bank 1/", is removed along with everything below it.
    std::erase_if (tree, [&] (const auto& entry)
                   { return entry.first.startsWith (bankFolder + "/") || entry.first == bankFolder + "/"; });
    return tree;
}

// Puts bank from of source into tree under the name to, replacing whatever to held: "Bank
// 1/2/s1-2.wav" becomes "Bank 3/2/s1-2.wav". With an empty tree and from equal to to, it extracts
// that one bank.
Tree withBankAs (Tree tree, const Tree& source, const juce::String& from, const juce::String& to)
{
    tree = without (tree, to);

    for (const auto& [name, bytes] : source)
        if (name.startsWith (from + "/"))
            tree[to + name.fromFirstOccurrenceOf (from, false, false)] = bytes;

    return tree;
}

TEST_F (CardTest, AKillAtAnyStepOfACopyMoveOrSwapLeavesEveryBankWhole)
{
    struct Run
    {
        const char* what;
        // The number of renames in the commit: one for a copy or move, three for a swap.
        int renames;
        std::function<CardOutcome (CardBankOperations&)> run;
        std::function<std::vector<Tree> (const Tree& before)> wholeStates;
    };

    const Run runs[] = {
        { "copy", 1, [] (auto& ops) { return ops.copy (1, 3); },
          [] (const Tree& before) {
              return std::vector { before, withBankAs (before, before, "Bank 1", "Bank 3") };
          } },
        { "move", 1, [] (auto& ops) { return ops.move (1, 3, false); },
          [] (const Tree& before) {
              return std::vector { before, without (withBankAs (before, before, "Bank 1", "Bank 3"), "Bank 1") };
          } },
        { "swap", 3, [] (auto& ops) { return ops.swap (1, 2); },
          [] (const Tree& before)
          {
              const auto swapped = withBankAs (withBankAs (before, before, "Bank 1", "Bank 2"), before, "Bank 2",
                                               "Bank 1");
              return std::vector { before, swapped };
          } },
    };

    // A bank of the fixture holds info.txt and three samples.
    constexpr int filesInBank = 4;

    for (const auto& run : runs)
    {
        // Only a copy is stopped while files are being copied; moves and swaps are stopped only at
        // their renames.
        const auto isCopy = std::string (run.what) == "copy";

        // Stopped after each file of a copy; then before each rename, and after the last before its note goes.
        std::vector<std::pair<int, int>> kills;

        // Each pair kills at one point and holds -1 on the other side. For a copy this gives four
        // stops by file, then stops before rename 0 and 1: six runs in all; a swap gets steps 0 to
        // 3.
        for (int files = 0; isCopy && files < filesInBank; ++files)
            kills.emplace_back (files, -1);

        for (int step = 0; step <= run.renames; ++step)
            kills.emplace_back (-1, step);

        for (const auto& [files, step] : kills)
        {
            SCOPED_TRACE (juce::String (run.what) + ", killed after " + juce::String (files) + " files, before rename "
                          + juce::String (step));
            card.deleteRecursively (false);
            card.createDirectory();
            makeBank (1, 1);
            makeBank (2, 2);
            const auto before = filesBelow (card);

            CardBankOperations killed (card);
            killed.stopAsKilledAfterFiles (files);
            killed.stopAsKilledBeforeCommitStep (step);
            const auto outcome = run.run (killed);
            EXPECT_FALSE (outcome.done);

            // Whatever a copy is stopped at, its source is as it was; hidden staged names aside.
            if (isCopy)
            {
                EXPECT_TRUE (sameTree (withBankAs ({}, filesBelow (card), "Bank 1", "Bank 1"),
                                       withBankAs ({}, before, "Bank 1", "Bank 1")));
            }

            // The next operation, of any kind, finishes or undoes what the kill left.
            const auto next = CardBankOperations (card).remove (99);
            EXPECT_EQ (next.status, "there is no Bank 99");
            EXPECT_TRUE (isOneOf (filesBelow (card), run.wholeStates (before)));
            EXPECT_FALSE (hasLeftovers (card));
        }
    }
}

// --- backup and restore -----------------------------------------------------------------------------------------

class CardBackupTest : public CardTest
{
protected:
    // Adds a bank named with two digits and odd names: UTF-8, a leading tilde and an empty nested
    // folder, so that names survive both the zip and the restore.
    void SetUp() override
    {
        CardTest::SetUp();
        makeBank (1, 1);
        makeBank (card, "Bank 07", 7);
        const auto odd = makeBank (42, 42);
        writeFile (odd.getChildFile (utf8Name), "a name in UTF-8");
        writeFile (odd.getChildFile ("2/~home.wav"), "not the home folder");
        odd.getChildFile ("notes/deeper").createDirectory();
        backupFile = makeFolder ("backups").getChildFile ("card.zip");
    }

    juce::File backupFile;
    std::atomic<bool> backupStopped { false };
    // The literal is split so that the hex escape ends before the following "e", which would
    // otherwise be read as a further hex digit.
    const juce::String utf8Name { juce::CharPointer_UTF8 ("2/Gr\xc3\xbc\xc3\x9f"
                                                          "e ~ #1.wav") };
};

TEST_F (CardBackupTest, ABackupRestoredOntoAWipedCardIsByteIdentical)
{
    const auto before = filesBelow (card);
    const auto backedUp = CardBackup().backUp (card, backupFile);
    ASSERT_TRUE (backedUp.done) << backedUp.status;

    // Stored, not compressed: the samples are in the file as they are.
    const juce::ZipFile zip (backupFile);
    ASSERT_NE (zip.getEntry ("Bank 42/" + utf8Name), nullptr);
    EXPECT_NE (zip.getEntry (CardBackup::manifestName), nullptr);

    card.deleteRecursively (false);
    card.createDirectory();
    const auto restored = CardBackup().restore (backupFile, card);

    ASSERT_TRUE (restored.done) << restored.status;
    // Byte for byte, the empty folders and odd names included.
    EXPECT_TRUE (sameTree (filesBelow (card), before));
    EXPECT_FALSE (hasLeftovers (card) || hasLeftovers (backupFile.getParentDirectory()));
}

// The zip's own check of each entry, bit by bit, as any unzip program computes it.
juce::uint32 referenceCrc (const char* data, size_t size)
{
    // Each byte is XORed into the low bits, then eight shifts each XOR the constant wherever a 1
    // bit falls out; the register starts as all ones and is inverted at the end, so an empty input
    // gives 0.
    juce::uint32 crc = 0xffffffffu;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint8) data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }

    return ~crc;
}

TEST_F (CardBackupTest, EveryEntryCarriesTheChecksumOtherZipProgramsVerify)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    juce::MemoryBlock zip;
    backupFile.loadFileAsData (zip);
    const std::string bytes (static_cast<const char*> (zip.getData()), zip.getSize());
    const auto files = filesBelow (card);

    for (const auto& [path, contents] : files)
    {
        if (path.endsWith ("/"))
            continue;

        SCOPED_TRACE (path);
        const auto name = path.toStdString();
        // The first occurrence of the name is its local header, which comes before the zip's
        // directory at the end.
        const auto nameAt = bytes.find (name);
        ASSERT_NE (nameAt, std::string::npos);

        // A local header is 30 bytes, its CRC at 14, little-endian; the data follows the name.
        const auto* header = reinterpret_cast<const juce::uint8*> (bytes.data() + nameAt - 30);
        const auto stored = (juce::uint32) header[14] | (juce::uint32) header[15] << 8 | (juce::uint32) header[16] << 16
                          | (juce::uint32) header[17] << 24;
        // The data is expected to follow the name at once, with no extra field; the compare of the
        // bytes below checks that too.
        EXPECT_EQ (stored, referenceCrc (bytes.data() + nameAt + name.size(), contents.size()));
        EXPECT_EQ (bytes.compare (nameAt + name.size(), contents.size(), contents), 0) << "stored as it is";
    }
}

TEST_F (CardBackupTest, ChosenBanksReplaceTheirNumbersAndTheRestStays)
{
    const auto before = filesBelow (card);
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);

    // The card has moved on since: bank 7 under another name, bank 42 changed, a new bank 50.
    card.getChildFile ("Bank 07").moveFileTo (card.getChildFile ("Bank 7"));
    // The card changes after the backup, so each bank shows whether it was restored or kept.
    card.getChildFile ("Bank 42/1/s42-1.wav").replaceWithText ("changed");
    makeBank (50, 50);
    const auto bank50 = bankTree (50);
    card.getChildFile ("Bank 1/info.txt").replaceWithText ("newer");

    const auto restored = CardBackup().restore (backupFile, card, { 7, 42 });

    ASSERT_TRUE (restored.done) << restored.status;
    // The backup's Bank 07 replaces the Bank 7 folder, since both carry number 7.
    EXPECT_FALSE (card.getChildFile ("Bank 7").exists()) << "bank 7 is replaced, not doubled";
    EXPECT_TRUE (sameTree (withBankAs ({}, filesBelow (card), "Bank 07", "Bank 07"),
                           withBankAs ({}, before, "Bank 07", "Bank 07")));
    EXPECT_TRUE (sameTree (withBankAs ({}, filesBelow (card), "Bank 42", "Bank 42"),
                           withBankAs ({}, before, "Bank 42", "Bank 42")));
    EXPECT_TRUE (sameTree (bankTree (50), bank50));
    // Bank 1 was not chosen, so its newer info.txt stays.
    EXPECT_EQ (card.getChildFile ("Bank 1/info.txt").loadFileAsString(), "newer");

    const auto missing = CardBackup().restore (backupFile, card, { 3 });
    EXPECT_EQ (missing.status, "The backup holds no Bank 3");
}

// Where in the backup's bytes a file's data starts: just after its name in its entry's header.
juce::int64 dataOffsetOf (const juce::MemoryBlock& zip, const juce::String& name)
{
    // The first occurrence of the name is its local header; the data is taken to start right after
    // it.
    const std::string bytes (static_cast<const char*> (zip.getData()), zip.getSize());
    return (juce::int64) bytes.find (name.toStdString()) + (juce::int64) name.toStdString().size();
}

// The name in the zip's directory, which a reader goes by.
juce::int64 directoryNameOffsetOf (const juce::MemoryBlock& zip, const juce::String& name)
{
    const std::string bytes (static_cast<const char*> (zip.getData()), zip.getSize());
    // The last occurrence is the name in the zip's central directory.
    return (juce::int64) bytes.rfind (name.toStdString());
}

TEST_F (CardBackupTest, ADamagedBackupIsRefusedNamingTheFileAndChangesNothing)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    juce::MemoryBlock good;
    backupFile.loadFileAsData (good);

    const struct
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        juce::String status;
    } cases[] = {
        { "a byte of a sample changed",
          [] (auto& zip) { static_cast<char*> (zip.getData())[dataOffsetOf (zip, "Bank 42/3/s42-3.wav") + 100] ^= 1; },
          "The backup is damaged: Bank 42/3/s42-3.wav doesn't match its manifest" },
        { "a sample's entry renamed",
          [] (auto& zip)
          { static_cast<char*> (zip.getData())[directoryNameOffsetOf (zip, "Bank 1/2/s1-2.wav") + 16] = 'X'; },
          "The backup is damaged: Bank 1/2/s1-2.waX is not in its manifest" },
        { "the manifest's sum of a file changed",
          [] (auto& zip)
          {
              // The quoted key with its colon, space and opening quote is 11 characters long, so
              // the offset lands on the first hex digit of the last sum in the manifest; a 0
              // becomes 1 and anything else becomes 0, so the digit always changes.
              const auto at = directoryNameOffsetOf (zip, "\"sha256\": \"") + 11;
              auto* hex = static_cast<char*> (zip.getData()) + at;
              *hex = *hex == '0' ? '1' : '0';
          },
          "" },
        { "cut short", [] (auto& zip) { zip.setSize (zip.getSize() / 2); },
          "card.zip is no backup that can be restored: it has no manifest" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = good;
        c.damage (damaged);
        ASSERT_TRUE (backupFile.replaceWithData (damaged.getData(), damaged.getSize()));
        // Changed on the card before each restore, so that a restore which wrote anything would
        // show in the compare.
        card.getChildFile ("Bank 42/1/s42-1.wav").replaceWithText ("the card's own");
        const auto before = filesBelow (card);

        const auto outcome = CardBackup().restore (backupFile, card);

        EXPECT_FALSE (outcome.done);

        // A changed manifest names the file whose sum no longer matches, whichever that is.
        if (c.status.isNotEmpty())
            EXPECT_EQ (outcome.status, c.status);
        else
            EXPECT_TRUE (outcome.status.startsWith ("The backup is damaged: Bank ")
                         && outcome.status.endsWith (" doesn't match its manifest"))
                << outcome.status;

        EXPECT_TRUE (sameTree (filesBelow (card), before));
        EXPECT_FALSE (hasLeftovers (card));
    }
}

TEST_F (CardBackupTest, AKillAtAnyStepOfARestoreLeavesEveryBankOldOrNew)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    const auto fromBackup = filesBelow (card);
    card.getChildFile ("Bank 42/1/s42-1.wav").replaceWithText ("changed since");
    card.getChildFile ("Bank 1").deleteRecursively (false);
    const auto onCard = filesBelow (card);
    const auto banks = { juce::String ("Bank 1"), juce::String ("Bank 07"), juce::String ("Bank 42") };

    // Four files in banks 1 and 07, six in 42; the commit sets two banks aside and renames three in.
    std::vector<std::pair<int, int>> kills;

    // Fourteen stops by file (4 + 4 + 6), then steps 0 to 5: before each of the five renames and
    // after the last one.
    for (int files = 0; files < 14; ++files)
        kills.emplace_back (files, -1);

    for (int step = 0; step <= 5; ++step)
        kills.emplace_back (-1, step);

    for (const auto& [files, step] : kills)
    {
        SCOPED_TRACE ("killed after " + juce::String (files) + " files, before rename " + juce::String (step));
        card.deleteRecursively (false);
        card.createDirectory();

        // The card is rebuilt from the saved tree for each run: entries ending in a slash are
        // folders, the rest are files.
        for (const auto& [name, bytes] : onCard)
            if (name.endsWith ("/"))
                card.getChildFile (name).createDirectory();
            else
                card.getChildFile (name).replaceWithData (bytes.data(), bytes.size());

        CardBackup killed;
        killed.stopAsKilledAfterFiles (files);
        killed.stopAsKilledBeforeCommitStep (step);
        EXPECT_FALSE (killed.restore (backupFile, card).done);

        // The next operation finishes the commit a kill cut short, or removes what the restore staged.
        EXPECT_EQ (CardBankOperations (card).remove (99).status, "there is no Bank 99");
        const auto after = filesBelow (card);

        // Each bank is judged on its own: either as it was on the card or as it is in the backup.
        // For Bank 1, the old state is its absence.
        for (const auto& bank : banks)
            EXPECT_TRUE (isOneOf (withBankAs ({}, after, bank, bank),
                                  { withBankAs ({}, onCard, bank, bank), withBankAs ({}, fromBackup, bank, bank) }))
                << bank;

        EXPECT_FALSE (hasLeftovers (card));
    }
}

// As the window will run them: on a thread of their own, stopped from another.
TEST_F (CardBackupTest, AStopFromAnotherThreadLeavesTheCardAsItWas)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    const auto before = filesBelow (card);

    for (const auto isRestore : { false, true })
    {
        SCOPED_TRACE (isRestore ? "restore" : "backup");
        CardBackup backup;
        std::atomic<bool> started { false };
        CardOutcome outcome;
        const auto otherFile = backupFile.getSiblingFile ("other.zip");

        std::thread worker (
            [&]
            {
                // The first progress report marks the start, then holds the worker until the stop
                // is asked, so the operation cannot end first.
                const auto progress = [&] (double)
                {
                    started = true;

                    // Held until the stop is asked, so that it comes midway, not after the end.
                    while (! backupStopped)
                        std::this_thread::yield();
                };

                outcome = isRestore ? backup.restore (backupFile, card, {}, progress)
                                    : backup.backUp (card, otherFile, progress);
            });

        while (! started)
            std::this_thread::yield();

        // The cancel is asked before the worker is released, so the worker sees it as soon as
        // progress returns.
        backup.cancel();
        backupStopped = true;
        worker.join();
        // The flag is a member, so it is cleared for the next pass of the loop.
        backupStopped = false;

        EXPECT_TRUE (outcome.cancelled);
        EXPECT_FALSE (outcome.done);
        // A stopped backup leaves no partial file behind.
        EXPECT_FALSE (otherFile.exists());
        EXPECT_TRUE (sameTree (filesBelow (card), before));
        EXPECT_FALSE (hasLeftovers (card) || hasLeftovers (backupFile.getParentDirectory()));
    }
}

TEST_F (CardBackupTest, ARestoreOntoAReadOnlyCardIsNamedAndChangesNothing)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    const auto small = root.getChildFile ("small card");
    const ScopedSmallDisk disk (small, "1m");

    if (! disk.isMounted())
        GTEST_SKIP() << "could not mount a small file system here";

    makeBank (small, "Bank 1", 99);
    const auto before = filesBelow (small);
    ASSERT_TRUE (disk.makeReadOnly());

    const auto outcome = CardBackup().restore (backupFile, small);

    // Only the start and the end of the status are checked; the part between them is not fixed.
    EXPECT_TRUE (outcome.status.startsWith ("Nothing was restored: ")
                 && outcome.status.endsWith ("the disk is read-only"))
        << outcome.status;
    EXPECT_TRUE (sameTree (filesBelow (small), before));
}

// A folder that refuses new entries, even to root, for as long as this lives; unset when the file system can't.
class ScopedImmutableFolder
{
public:
    explicit ScopedImmutableFolder (const juce::File& folderToLock)
        : folder (folderToLock)
    {
        set = setFlag (true);
    }

    ~ScopedImmutableFolder()
    {
        if (set)
            setFlag (false);
    }

    bool isSet() const { return set; }

private:
    bool setFlag (bool on) const
    {
        // FS_IOC_GETFLAGS and FS_IOC_SETFLAGS read and write the inode flags; setting the
        // immutable flag needs CAP_LINUX_IMMUTABLE and a file system that keeps the flag, and
        // fails otherwise.
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        // The flags are changed inside the call's argument, and the && ensures they are only
        // written after the read succeeded.
        const auto done = fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
                       && ::ioctl (fd, FS_IOC_SETFLAGS,
                                   &(flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL))
                              == 0;

        if (fd >= 0)
            ::close (fd);

        return done;
    }

    const juce::File folder;
    // The destructor clears the flag only when the constructor set it.
    bool set = false;
};

// The folder that refused is named for what it is: the backup's own folder is not the card's.
TEST_F (CardBackupTest, AFolderThatCantBeWrittenToIsNamedForWhatItIs)
{
    ASSERT_TRUE (CardBackup().backUp (card, backupFile).done);
    const auto otherCard = makeFolder ("other card");

    for (const auto isRestore : { false, true })
    {
        // A backup is refused by the folder meant to hold the new zip, and a restore by the card's
        // folder.
        const auto refusing = isRestore ? otherCard : backupFile.getParentDirectory();
        const ScopedImmutableFolder locked (refusing);

        // A skip here ends the whole test, not just this pass of the loop.
        if (! locked.isSet())
            GTEST_SKIP() << "this file system keeps no folder from being written to by root";

        const auto outcome = isRestore ? CardBackup().restore (backupFile, otherCard)
                                       : CardBackup().backUp (card, backupFile.getSiblingFile ("new.zip"));

        EXPECT_FALSE (outcome.done);
        EXPECT_EQ (outcome.status, isRestore ? "Nothing was restored: the card's folder can't be written to"
                                             : "The backup couldn't be made: the backup file's folder can't be "
                                               "written to");
    }
}
} // namespace
