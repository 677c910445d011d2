/*
 * Plans, loads and writes banks made from a source folder's sub-folders onto a card. plan() reads
 * only listings: foldersOf picks the sub-folders in natural name order, audioFilesIn picks each
 * one's audio files, fillSlots orders and names them, and each bank takes the next number free on
 * the card, or a used one when replacing. load() builds each planned bank's contents through
 * BankBuild and notes the files that failed, and write() exports each loaded bank through the one
 * exporter, recording a Row per bank failure and per slot. The cancelled flag stops load() and
 * write() between banks. Plan's renumber and rename hold the user's edits to the same rules plan()
 * applies.
 */
#include "bank/card/CardBuild.h"

#include "bank/card/CardFolder.h"
#include "bank/jobs/BankBuild.h"
#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"

#include <algorithm>
#include <map>
#include <set>

namespace Vesk
{
namespace
{
    // Names are cut to the loader's limit, the same limit the card check uses to flag a sample
    // name as too long.
    constexpr int maxNameLength = SampleLoader::maxNameLength;
    // Past this number plan() gives a folder no bank; the card check names banks "Bank 1" to "Bank
    // 99".
    constexpr int highestBankNumber = 99;

    // The digits a name starts with, if it does ("02_snare.wav": 2).
    std::optional<int> leadingNumber (const juce::String& name)
    {
        // Leading spaces are passed over, so " 3 hat.wav" gives 3; "007_x.wav" gives 7, and
        // "kick.wav" gives no number.
        const auto digits = name.trimStart().initialSectionContainingOnly ("0123456789");

        // More than six digits counts as no number, which keeps getIntValue within an int (999999
        // at most).
        if (digits.isEmpty() || digits.length() > 6)
            return std::nullopt;

        return digits.getIntValue();
    }

    // Besides being a visible file, its name must decode as text and InputFormats must know a
    // reader for it; anything else is neither a slot nor a loose audio file.
    bool isAudioFile (const CardFolder::Entry& entry)
    {
        // Hidden files are a system's leftovers ("._kick.wav" from a Mac), not samples.
        return entry.type == CardFolder::EntryType::file && entry.nameIsText && ! entry.name.startsWithChar ('.')
            && InputFormats::find (entry.file) != nullptr;
    }

    // A name the bank can hold: what file names can't hold becomes "_", and a device's name gets one too.
    juce::String legalName (juce::String name)
    {
        // The same characters that rename() names in its refusal, so a name plan() makes always
        // passes rename(): "kick/snare" becomes "kick_snare".
        for (const auto c : juce::String ("\"#@,;:<>*^|?\\/"))
            name = name.replaceCharacter (c, '_');

        juce::String printable;

        // Control characters and DEL become "_" as well, so a tab in a folder's name can't reach
        // the card.
        for (const auto c : name)
            printable += c < 32 || c == 127 ? juce::juce_wchar ('_') : c;

        // trimEnd comes after the cut, so a cut that ends on a space leaves no trailing space.
        name = printable.trim().substring (0, maxNameLength).trimEnd();

        // A name the exporter still objects to has its last character swapped for "_", which keeps
        // it within the limit; the trimStart keeps a name like " x" from starting with a space.
        if (name.isNotEmpty() && BankExporter::problemWithSampleName (name).isNotEmpty())
            name = (name.substring (0, maxNameLength - 1) + "_").trimStart();

        return name;
    }

    // Names that clash on a card (whose file system ignores letter case) are made distinct by a number at
    // their end.
    void makeNamesDistinct (CardBuild::Bank& bank)
    {
        // Lower-cased names, so "Kick" and "kick" clash as they do on the card.
        std::set<juce::String> taken;

        for (auto& slot : bank.slots)
        {
            const auto wanted = slot.sampleName;
            auto name = wanted;

            // Tries 2, 3, … until free; the wanted name is cut so name and suffix fit the limit: a
            // second "kick" becomes "kick2", and a name already at the limit loses its last
            // character for the "2".
            for (int n = 2; taken.count (name.toLowerCase()) != 0; ++n)
            {
                const auto suffix = juce::String (n);
                name = wanted.substring (0, maxNameLength - suffix.length()) + suffix;
            }

            // A note only for a name that changed; the first of any clashing names keeps its own.
            if (name != wanted)
                bank.notes.add (slot.file.getFileName() + " would be named " + wanted.quoted()
                                + " like another sample of the bank: it is named " + name.quoted());

            slot.sampleName = name;
            // The final name is taken, suffix and all, so a later "kick2" from a file can't repeat
            // it.
            taken.insert (name.toLowerCase());
        }
    }

    // The folder's audio files in slot order, and a note of those left out.
    void fillSlots (CardBuild::Bank& bank, std::vector<CardFolder::Entry> files)
    {
        // Order by number only when every file has one; a single unnumbered file puts the whole
        // folder in name order.
        const auto byNumber = std::all_of (files.begin(), files.end(),
                                           [] (const auto& file) { return leadingNumber (file.name).has_value(); });

        // Ties in number ("1 a.wav", "01 b.wav") fall back to natural name order, which orders "2
        // x" before "10 x"; the dereferences hold only because byNumber promises every name has a
        // number.
        std::stable_sort (files.begin(), files.end(),
                          [byNumber] (const auto& a, const auto& b)
                          {
                              if (byNumber && *leadingNumber (a.name) != *leadingNumber (b.name))
                                  return *leadingNumber (a.name) < *leadingNumber (b.name);

                              return a.name.compareNatural (b.name) < 0;
                          });

        for (size_t i = 0; i < files.size(); ++i)
        {
            // The first numSlots files in that order fill the slots; each one after is noted, not
            // placed.
            if (i < (size_t) BankContents::numSlots)
                bank.slots.push_back ({ files[i].file, CardBuild::sampleNameFor (files[i].file, byNumber) });
            else
                bank.notes.add (files[i].name + " is left out: a bank holds 8 samples");
        }

        // A name that came out empty ("  .wav") becomes "Sample" before distinctness, so two such
        // files give "Sample" and "Sample2".
        for (auto& slot : bank.slots)
            if (slot.sampleName.isEmpty())
                slot.sampleName = "Sample";

        makeNamesDistinct (bank);
    }

    // The card's bank numbers in use, with the name each folder has.
    std::map<int, juce::String> usedNumbers (const juce::File& card)
    {
        // An unreadable card gives an empty map, so every number counts as free.
        std::map<int, juce::String> used;

        // Folders without a number are passed over; of two folders for one number only the first
        // is kept, with its folder's own text ("07"), so a replacement writes into the folder as
        // it is named.
        if (const auto folder = CardFolder::read (card))
            for (const auto& bank : folder->banks)
                if (bank.number && ! used.count (*bank.number))
                    used[*bank.number] = bank.numberText;

        return used;
    }

    // The source's folders in their names' order; what else it holds that makes no bank is noted.
    std::vector<CardFolder::Entry> foldersOf (const juce::File& source, juce::StringArray& notes)
    {
        std::vector<CardFolder::Entry> folders;
        const auto entries = CardFolder::list (source, {});

        // An unreadable source gives one note and no folders, so the plan has no banks.
        if (! entries)
        {
            notes.add (source.getFullPathName() + " can't be read as a folder");
            return folders;
        }

        auto looseFiles = 0;

        for (const auto& entry : *entries)
        {
            // Hidden folders are passed over without a note, links are noted and not followed,
            // audio files at the top only counted, and all else ignored.
            if (entry.type == CardFolder::EntryType::folder && ! entry.name.startsWithChar ('.'))
                folders.push_back (entry);
            else if (entry.type == CardFolder::EntryType::link)
                notes.add (entry.name + " is a link: passed over");
            else if (isAudioFile (entry))
                ++looseFiles;
        }

        if (looseFiles > 0)
            notes.add (juce::String (looseFiles) + (looseFiles == 1 ? " audio file of " : " audio files of ")
                       + source.getFileName() + (looseFiles == 1 ? " itself makes" : " itself make")
                       + " no bank: a bank is made of a folder's files");

        // Natural order, so "Kit 2" is numbered before "Kit 10".
        std::sort (folders.begin(), folders.end(),
                   [] (const auto& a, const auto& b) { return a.name.compareNatural (b.name) < 0; });
        return folders;
    }

    std::vector<CardFolder::Entry> audioFilesIn (const CardFolder::Entry& folder)
    {
        std::vector<CardFolder::Entry> files;

        // An unreadable folder gives no files, which plan() then notes as holding no audio files.
        if (const auto listed = CardFolder::list (folder.file, folder.name))
            for (const auto& entry : *listed)
                if (isAudioFile (entry))
                    files.push_back (entry);

        return files;
    }

    juce::String csvField (const juce::String& text)
    {
        // A field is quoted only when it holds a comma, quote or line break, with its quotes
        // doubled: a"b becomes "a""b".
        return text.containsAnyOf (",\"\r\n") ? "\"" + text.replace ("\"", "\"\"") + "\"" : text;
    }
} // namespace

// "02_snare.top.wav" has the stem "02_snare"; ordered by number its digits and then any of " _-."
// go, leaving "snare". When nothing is left ("02.wav") the stem "02" stays.
juce::String CardBuild::sampleNameFor (const juce::File& file, bool ordersByNumber)
{
    const auto fileName = file.getFileName();
    auto stem = fileName.upToFirstOccurrenceOf (".", false, false);

    if (ordersByNumber)
    {
        const auto rest = stem.trimStart().trimCharactersAtStart ("0123456789").trimCharactersAtStart (" _-.");

        if (rest.isNotEmpty())
            stem = rest;
    }

    return legalName (stem);
}

CardBuild::Plan CardBuild::plan (const juce::File& source, const juce::File& card, const Options& options)
{
    Plan plan;
    const auto folders = foldersOf (source, plan.notes);
    const auto& used = plan.cardNumbers = usedNumbers (card);
    // Numbers below 1 start at 1.
    auto number = juce::jmax (1, options.firstNumber);

    for (const auto& folder : folders)
    {
        auto files = audioFilesIn (folder);

        if (files.empty())
        {
            plan.notes.add (folder.name + " holds no audio files: no bank");
            continue;
        }

        // Without replace, numbers in use are passed over; with it, the number is taken whether
        // used or not.
        while (! options.replace && used.count (number) != 0)
            ++number;

        // Once the count passes 99, each remaining folder is noted; the number is only advanced
        // after a bank is planned, so folders without audio use none.
        if (number > highestBankNumber)
        {
            plan.notes.add (folder.name + " gets no bank: no number up to 99 is free");
            continue;
        }

        Bank bank;
        bank.folder = folder.file;
        // A replacement keeps the card's folder text ("07") rather than "7".
        bank.replacesBank = used.count (number) != 0;
        bank.number = bank.replacesBank ? used.at (number) : juce::String (number);
        bank.name = legalName (folder.name);

        if (bank.name.isEmpty())
            bank.name = BankContents::defaultBankName;

        fillSlots (bank, std::move (files));
        plan.banks.push_back (std::move (bank));
        ++number;
    }

    return plan;
}

void CardBuild::load (Plan& plan, const CardProgress& progress)
{
    // Cancel is seen only between banks; a bank whose build has begun is finished.
    for (size_t i = 0; i < plan.banks.size() && ! cancelled; ++i)
    {
        auto& bank = plan.banks[i];
        BankRequest request;
        request.bankNumber = bank.number;
        request.bankName = bank.name;

        for (size_t n = 0; n < bank.slots.size(); ++n)
        {
            request.slots[n] = SlotRequest (bank.slots[n].file);
            request.slots[n].sampleName = bank.slots[n].sampleName;
            request.slots[n].withWaveformReader = false;
        }

        auto built = BankBuild::run (request);

        // A slot with no load result is passed over; a failed one is noted with the file's name in
        // front, unless its problem already starts with it, so the name isn't doubled.
        for (size_t n = 0; n < bank.slots.size(); ++n)
            if (const auto& load = built.loads[n]; load && ! load->succeeded())
                bank.notes.add (load->problem.startsWith (bank.slots[n].file.getFileName())
                                    ? load->problem
                                    : bank.slots[n].file.getFileName() + ": " + load->problem);

        bank.contents = std::move (built.contents);

        // Progress counts banks: after the second of four, 0.5.
        if (progress)
            progress ((double) (i + 1) / (double) plan.banks.size());
    }
}

CardBuild::Outcome CardBuild::write (const Plan& plan, const juce::File& card, const CardProgress& progress)
{
    Outcome outcome;

    for (size_t i = 0; i < plan.banks.size(); ++i)
    {
        const auto& bank = plan.banks[i];

        if (cancelled)
        {
            outcome.cancelled = true;
            break;
        }

        // A bank that load() never reached or filled is skipped, with no row and no count.
        if (! bank.contents)
            continue;

        const auto contents = contentsToWrite (bank, card);
        // Maps the export's own fraction into the whole: halfway through bank 1 of 4 reports (1 +
        // 0.5) / 4 = 0.375.
        const auto bankProgress = [&progress, i, total = plan.banks.size()] (double fraction)
        {
            if (progress)
                progress (((double) i + fraction) / (double) total);
        };

        // A bank with nothing loaded would write only its name, and empty the card's bank it replaces.
        const auto anyLoaded = std::any_of (contents.slots.begin(), contents.slots.end(),
                                            [] (const BankSlot& slot) { return slot.isLoaded(); });
        // The exporter's check runs first; any problem means no export at all.
        auto problems = anyLoaded ? BankExporter::check (card, contents)
                                  : juce::StringArray { "none of its files could be loaded: nothing written" };
        const auto result = problems.isEmpty() ? exporter.exportBank (card, contents, bankProgress)
                                               : BankExporter::Result {};

        // A stop during the export ends the loop before that bank gets a row or a count.
        if (result.cancelled)
        {
            outcome.cancelled = true;
            break;
        }

        problems.addArray (result.failures);
        const auto written = problems.isEmpty();
        // A bank counts as written only when neither the check nor the export reported anything.
        ++(written ? outcome.banksWritten : outcome.banksFailed);

        // A failed bank gets one row with slot 0, carrying all its problems joined.
        if (! written)
            outcome.rows.push_back ({ bank.number, bank.name, 0, {}, bank.folder, problems.joinIntoString ("; ") });

        // One row per planned slot; a slot that didn't load says so whether or not the bank was
        // written.
        for (size_t n = 0; n < bank.slots.size(); ++n)
        {
            const auto& slot = contents.slots[n];
            outcome.rows.push_back ({ bank.number, bank.name, (int) n + 1, bank.slots[n].sampleName, bank.slots[n].file,
                                      ! slot.isLoaded() ? juce::String ("not loaded")
                                      : written         ? juce::String ("written")
                                                        : juce::String ("not written") });
        }
    }

    return outcome;
}

BankContents CardBuild::contentsToWrite (const Bank& bank, const juce::File& card)
{
    // A copy with the plan's current number and name, so renumber() and rename() after load()
    // still take effect.
    auto contents = *bank.contents;
    contents.bankNumber = bank.number;
    contents.bankName = bank.name;

    // A bank that replaces one on the card makes the card's folder match it, as an export back into a
    // reopened bank does: the samples of its slots left empty go.
    if (bank.replacesBank)
    {
        // Marking every slot as reopened lets the export treat each of the card's slots as part of
        // this bank.
        contents.reopenedFrom = BankExporter::bankFolder (card, bank.number);
        contents.reopenedSlots.fill (true);
    }

    return contents;
}

juce::StringArray CardBuild::Plan::describe() const
{
    juce::StringArray lines;

    for (const auto& bank : banks)
    {
        lines.add ("Bank " + bank.number + " \"" + bank.name + "\" from " + bank.folder.getFileName()
                   + (bank.replacesBank ? " (replaces the card's Bank " + bank.number + ")" : juce::String()));

        for (size_t n = 0; n < bank.slots.size(); ++n)
            lines.add ("  " + juce::String ((int) n + 1) + ": " + bank.slots[n].sampleName + " <- "
                       + bank.slots[n].file.getFileName());

        for (const auto& note : bank.notes)
            lines.add ("  ! " + note);
    }

    for (const auto& note : notes)
        lines.add ("! " + note);

    return lines;
}

// Numbers are compared as integers, so "7" and "07" clash; a number used on the card makes the
// bank a replacement with the card's text, and a number no longer used there makes it a new bank
// again.
juce::String CardBuild::Plan::renumber (size_t index, const juce::String& text)
{
    const auto number = text.trim();

    if (! BankExporter::isLegalBankNumber (number))
        return BankExporter::problemWithBankNumber (number);

    const auto value = number.getIntValue();

    for (size_t i = 0; i < banks.size(); ++i)
        if (i != index && banks[i].number.getIntValue() == value)
            return "Bank " + juce::String (value) + " is planned for " + banks[i].folder.getFileName();

    auto& bank = banks[index];
    bank.replacesBank = cardNumbers.count (value) != 0;
    bank.number = bank.replacesBank ? cardNumbers.at (value) : juce::String (value);
    return {};
}

// Length is checked before legalName, so its cut can't hide an over-long name; any character
// legalName would change, or space at either end, makes them differ and is refused.
juce::String CardBuild::Plan::rename (size_t index, const juce::String& text)
{
    const auto name = text.trim();

    if (name.isEmpty())
        return "A bank needs a name";

    if (name.length() > maxBankNameLength)
        return name.quoted() + " is longer than a bank name's " + juce::String (maxBankNameLength) + " characters";

    if (legalName (name) != name)
        return name.quoted() + " holds a character a bank name can't: \" # @ , ; : < > * ^ | ? \\ / or a control";

    banks[index].name = name;
    return {};
}

// Three written, one failed and a stop give "3 banks written, 1 not; stopped", then a line for
// every row that isn't "written", "not loaded" slots included.
juce::StringArray CardBuild::Outcome::describe() const
{
    juce::StringArray lines;
    lines.add (juce::String (banksWritten) + (banksWritten == 1 ? " bank" : " banks") + " written"
               + (banksFailed > 0 ? ", " + juce::String (banksFailed) + " not" : juce::String())
               + (cancelled ? "; stopped" : ""));

    for (const auto& row : rows)
        if (row.outcome != "written")
            lines.add ("Bank " + row.bankNumber + (row.slot > 0 ? ", slot " + juce::String (row.slot) : juce::String())
                       + ": " + row.outcome);

    return lines;
}

// Whole-bank rows leave the slot field empty; the text ends with a newline.
juce::String CardBuild::Outcome::toCsv() const
{
    juce::StringArray lines { "bank,bank name,slot,sample name,source,outcome" };

    for (const auto& row : rows)
        lines.add (juce::StringArray {
            csvField (row.bankNumber), csvField (row.bankName), row.slot > 0 ? juce::String (row.slot) : juce::String(),
            csvField (row.sampleName), csvField (row.source.getFullPathName()), csvField (row.outcome) }
                       .joinIntoString (","));

    return lines.joinIntoString ("\n") + "\n";
}
} // namespace Vesk
