/*
 * Finds what on a card folder the sampler would trip over or ignore, and offers an action for some
 * findings. run() reads the card through CardFolder, giving the listing its share of progress,
 * then findingsOf looks at top-level strays, each bank's number, info.txt and entries, each slot
 * and the sample it keeps (checkBank, checkSlot, checkSample), and folders sharing a number. At
 * wholeSamples depth readWhole then reads every checked sample to its end for silence and read
 * errors, its findings appended after the rest. Every finding goes through Findings::add, which
 * stamps its place; Result turns the list into text or JSON.
 */
#include "bank/card/CardCheck.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/BankFolder.h"

#include <map>

namespace Vesk
{
namespace
{
    // Whole-sample reads go by 1 MiB blocks.
    constexpr size_t wholeReadBlock = 1024 * 1024;
    const juce::String samplersFormat { "44100 Hz 16-bit mono" };

    // The card's findings as they are made, each with its place.
    class Findings
    {
    public:
        // The reference returned lasts only until the next add, since the vector may grow; callers
        // attach an offer to it straight away.
        CardFinding& add (const juce::String& kind, const CardFolder::Entry& entry, std::optional<int> bank,
                          std::optional<int> slot, const juce::String& text)
        {
            CardFinding finding;
            finding.kind = kind;
            finding.bank = bank;
            finding.slot = slot;
            finding.file = entry.relativePath;
            // The target is the entry's file either way; offer() refuses only when that is an
            // empty File.
            finding.text = entry.nameIsText ? text : text + "; its name isn't UTF-8, so it isn't touched";
            finding.target = entry.file;
            return list.emplace_back (std::move (finding));
        }

        // A fix acts only on a file that can be named: one whose name is text.
        static void offer (CardFinding& finding, CardFinding::Fix fix, const juce::String& text)
        {
            if (finding.target == juce::File())
                return;

            finding.fix = fix;
            finding.fixText = text;
        }

        std::vector<CardFinding> list;
    };

    // A file falls out of the switch to "file", so every type gets a word.
    juce::String typeWord (CardFolder::EntryType type)
    {
        switch (type)
        {
            case CardFolder::EntryType::folder: return "folder";
            case CardFolder::EntryType::link: return "link";
            case CardFolder::EntryType::other: return "pipe or device";
            case CardFolder::EntryType::file: break;
        }

        return "file";
    }

    void addLinkOrSpecial (Findings& findings, const CardFolder::Entry& entry, std::optional<int> bank,
                           std::optional<int> slot)
    {
        if (entry.type == CardFolder::EntryType::link)
            findings.add (CardFinding::link, entry, bank, slot,
                          "is a link, which a card's file system can't hold; it isn't followed");
        else
            findings.add (CardFinding::notAFile, entry, bank, slot,
                          "is a " + typeWord (entry.type) + ", not a file; it isn't opened");
    }

    // A file beside the samples that the sampler doesn't use.
    void addOther (Findings& findings, const CardFolder::Entry& entry, std::optional<int> bank, std::optional<int> slot)
    {
        // Order matters: links and devices first, then folders, then export leftovers (only at
        // bank level, not inside a slot), junk, visible .wav files, and anything else last.
        // Leftovers and junk are offered for removal; stray samples and files go to the trash
        // instead.
        if (entry.type == CardFolder::EntryType::link || entry.type == CardFolder::EntryType::other)
        {
            addLinkOrSpecial (findings, entry, bank, slot);
        }
        else if (entry.type == CardFolder::EntryType::folder)
        {
            findings.add (CardFinding::strayFolder, entry, bank, slot,
                          slot ? juce::String ("is a folder inside a slot folder; the sampler doesn't look in it")
                               : juce::String ("isn't a slot folder (they are named 1 to 8); the sampler doesn't "
                                               "look in it"));
        }
        else if (! slot && ExportStaging::isStagingName (entry.name))
        {
            auto& finding = findings.add (CardFinding::exportLeftover, entry, bank, slot,
                                          "was left by an export that was stopped; the sampler doesn't use it");
            Findings::offer (finding, CardFinding::Fix::remove, "remove it");
        }
        else if (CardCheck::isJunkName (entry.name))
        {
            auto& finding = findings.add (CardFinding::junkFile, entry, bank, slot,
                                          "was left by another computer or program; the sampler doesn't use it");
            Findings::offer (finding, CardFinding::Fix::remove, "remove it");
        }
        else if (entry.name.endsWithIgnoreCase (".wav") && ! entry.name.startsWithChar ('.'))
        {
            auto& finding = findings.add (CardFinding::straySample, entry, bank, slot,
                                          "is a sample outside the slot folders; the sampler doesn't play it");
            Findings::offer (finding, CardFinding::Fix::moveToTrash, "move it to the trash");
        }
        else
        {
            auto& finding = findings.add (CardFinding::strayFile, entry, bank, slot,
                                          "isn't a sample; the sampler doesn't use it");
            Findings::offer (finding, CardFinding::Fix::moveToTrash, "move it to the trash");
        }
    }

    // The bytes that info.txt holds when an export wrote it for the name.
    bool isAsExported (const juce::MemoryBlock& infoBytes, const juce::String& name)
    {
        // Exactly the name in UTF-8, no byte-order mark and nothing after it; any other bytes, a
        // trailing newline included, don't match.
        juce::MemoryOutputStream bytes;
        bytes.writeText (name, false, false, "\r\n");
        return bytes.getMemoryBlock() == infoBytes;
    }

    void checkSample (Findings& findings, const CardFolder::Bank& bank, const CardFolder::Slot& slot,
                      const CardFolder::Sample& sample)
    {
        const auto& entry = sample.entry;
        const auto where = [&] (const juce::String& kind, const juce::String& text) -> CardFinding&
        { return findings.add (kind, entry, bank.number, slot.number, text); };

        // With a name that isn't text nothing more is checked.
        if (! entry.nameIsText)
        {
            where (CardFinding::badSampleName, "the sampler and other computers may show its name garbled");
            return;
        }

        const auto name = sample.name();
        const auto nameProblem = BankExporter::problemWithSampleName (name);

        // The length is checked only for a name the exporter accepts, so one sample gets at most
        // one name finding.
        if (nameProblem.isNotEmpty())
            where (CardFinding::badSampleName, nameProblem + "; the sampler or Windows may not read it");
        else if (name.length() > SampleLoader::maxNameLength)
            where (CardFinding::badSampleName, "its name is longer than the "
                                                   + juce::String (SampleLoader::maxNameLength)
                                                   + " characters that the sampler shows");

        // Unreadable, empty, then no parsed header: each ends the checks, since those after it
        // need the header's layout.
        if (! sample.readable)
        {
            where (CardFinding::unreadable, "can't be read; the sampler can't play it either");
            return;
        }

        if (entry.size == 0)
        {
            where (CardFinding::damagedHeader, "is empty; the sampler can't play it");
            return;
        }

        if (! sample.layout)
        {
            where (CardFinding::damagedHeader,
                   "its header is damaged, or it isn't a PCM WAV; the sampler can't play it");
            return;
        }

        const auto& layout = *sample.layout;

        // A header claiming 100000 bytes of sound in a file holding 60000 is reported, and the
        // checks go on.
        if (layout.declaredDataBytes > layout.dataBytes)
            where (CardFinding::damagedHeader, "its header claims " + juce::String (layout.declaredDataBytes)
                                                   + " bytes of sound, but the file holds "
                                                   + juce::String (layout.dataBytes)
                                                   + "; the sampler may play noise or stop");

        if (! sample.isInSamplersFormat())
        {
            auto& finding = where (CardFinding::wrongFormat,
                                   sample.formatDescription() + ": the sampler plays only " + samplersFormat + " WAV");

            // Through the export: it refuses a bank number or a name that it couldn't write.
            if (layout.hasDecodableFormat() && nameProblem.isEmpty()
                && BankExporter::problemWithBankNumber (bank.numberText).isEmpty())
            {
                auto fix = "convert it in place to " + samplersFormat + ", as an export writes it";
                // The name as a reopen of the bank reads it, which the export writes back.
                const auto reopened = BankFolder::read (bank.folder.file);
                const auto bankName = reopened ? reopened->bankName : juce::String();

                // The text warns that info.txt will be rewritten whenever it is missing or differs
                // from what an export writes for that name.
                if (! bank.info || ! isAsExported (bank.infoBytes, bankName))
                    fix << "; info.txt is written afresh, as an export writes it, with the name " << bankName.quoted();

                Findings::offer (finding, CardFinding::Fix::convert, fix);
            }
        }

        // Independent of the format: a sample can be both in the wrong format and without sound.
        if (layout.dataBytes == 0)
            where (CardFinding::silent, "holds no sound");
    }

    void checkSlot (Findings& findings, const CardFolder::Bank& bank, const CardFolder::Slot& slot)
    {
        if (! slot.listed)
        {
            findings.add (CardFinding::unreadable, slot.folder, bank.number, slot.number,
                          "can't be read; the sampler can't read the slot either");
            return;
        }

        for (const auto& entry : slot.others)
            addOther (findings, entry, bank.number, slot.number);

        std::vector<const CardFolder::Sample*> samples;

        for (const auto& sample : slot.samples)
        {
            // A sample that an interrupted export names as the one being replaced in this slot is
            // a leftover, not one of the slot's samples.
            const auto isOlder = std::any_of (bank.interrupted.begin(), bank.interrupted.end(),
                                              [&] (const ExportStaging::Replacement& r)
                                              { return r.slotNumber == slot.number && r.older == sample.entry.file; });

            if (! isOlder)
            {
                samples.push_back (&sample);
                continue;
            }

            auto& finding = findings.add (CardFinding::exportLeftover, sample.entry, bank.number, slot.number,
                                          "is the sample that a stopped export was replacing with "
                                              + juce::String (slot.samples.size() > 1 ? "another" : "a new one"));
            Findings::offer (finding, CardFinding::Fix::moveToTrash, "move it to the trash");
        }

        // A slot whose only sample was such a leftover counts as empty too.
        if (samples.empty())
        {
            findings.add (CardFinding::noSample, slot.folder, bank.number, slot.number,
                          "holds no .wav file; the slot is empty on the sampler");
            return;
        }

        // The first remaining sample is the one checked; each after it is offered to the trash.
        const auto& kept = *samples.front();

        for (size_t i = 1; i < samples.size(); ++i)
        {
            auto& finding = findings.add (CardFinding::severalSamples, samples[i]->entry, bank.number, slot.number,
                                          "is one of " + juce::String ((int) samples.size())
                                              + " .wav files in the slot; the sampler plays only one of them");
            Findings::offer (finding, CardFinding::Fix::moveToTrash,
                             "move it to the trash, keeping the newest, " + kept.entry.name);
        }

        checkSample (findings, bank, slot, kept);
    }

    void checkBank (Findings& findings, const CardFolder::Bank& bank)
    {
        const auto& folder = bank.folder;

        // A bad number is reported but the bank is still checked.
        if (const auto problem = BankExporter::problemWithBankNumber (bank.numberText); problem.isNotEmpty())
            findings.add (CardFinding::bankNumberOutOfRange, folder, bank.number, {},
                          problem + "; the sampler doesn't read it");

        if (! bank.listed)
        {
            findings.add (CardFinding::unreadable, folder, bank.number, {},
                          "can't be read; the sampler can't read the bank either");
            return;
        }

        const auto infoPath = folder.relativePath + "/info.txt";

        // The finding points at info.txt, not the folder, even when the file is absent.
        if (! bank.info || ! bank.infoLine)
        {
            auto& finding = findings.add (CardFinding::noInfo, folder, bank.number, {},
                                          bank.info ? juce::String ("info.txt can't be read; the bank has no name")
                                                    : juce::String ("has no info.txt; the bank has no name"));
            finding.file = infoPath;
            finding.target = folder.file.getChildFile ("info.txt");
        }
        else
        {
            const auto& name = *bank.infoLine;
            auto hasControl = false;

            // Control characters are DEL and below 0x20; when present they are reported rather
            // than the length.
            for (const auto c : name)
                hasControl |= c < 0x20 || c == 0x7f;

            if (hasControl || name.length() > SampleLoader::maxNameLength)
            {
                auto& finding = findings.add (
                    CardFinding::badBankName, *bank.info, bank.number, {},
                    name.quoted()
                        + (hasControl ? " holds a control character, which the sampler can't show"
                                      : " is longer than the " + juce::String (SampleLoader::maxNameLength)
                                            + " characters that the sampler shows"));
                finding.file = infoPath;
            }
        }

        for (const auto& entry : bank.others)
            addOther (findings, entry, bank.number, {});

        for (const auto& slot : bank.slots)
            checkSlot (findings, bank, slot);
    }

    // 8-bit samples are unsigned, their silence 0x80; every other PCM's is all zero bytes.
    bool isSilence (const char* bytes, size_t size, int bitsPerSample)
    {
        const auto silence = bitsPerSample == 8 ? (char) 0x80 : (char) 0;
        return std::all_of (bytes, bytes + size, [silence] (char b) { return b == silence; });
    }

    void readWhole (Findings& findings, const CardFolder& card, const CardCheck::ProgressCallback& progress,
                    const std::atomic<bool>* stop, bool& stopped)
    {
        // Only slots whose first sample has a parsed header are read; total is their whole file
        // sizes, headers included, matching what each block adds to done.
        std::vector<std::pair<const CardFolder::Bank*, const CardFolder::Slot*>> slots;
        juce::int64 total = 0, done = 0;

        for (const auto& bank : card.banks)
            for (const auto& slot : bank.slots)
                if (! slot.samples.empty() && slot.samples.front().layout)
                {
                    slots.emplace_back (&bank, &slot);
                    total += slot.samples.front().entry.size;
                }

        for (const auto& [bank, slot] : slots)
        {
            const auto& sample = slot->samples.front();
            const auto& layout = *sample.layout;
            const auto dataEnd = layout.dataStart + layout.dataBytes;
            juce::int64 position = 0;
            // No data at all counts as heard, since checkSample has already called it silent.
            auto heardSound = layout.dataBytes == 0;

            const auto readToEnd = BankFolder::readBlocks (
                sample.entry.file, wholeReadBlock,
                [&] (const char* bytes, size_t size)
                {
                    // Returning false ends readBlocks; the check below then marks the run stopped
                    // and drops this sample's result.
                    if (stop != nullptr && stop->load())
                        return false;

                    const auto blockEnd = position + (juce::int64) size;
                    // Only the overlap of the block with the data region is tested: with data from
                    // byte 44, the first block is tested from 44 to its end or the data's end.
                    // Once sound is heard the rest is still read, to find read errors.
                    const auto from = juce::jmax (position, layout.dataStart);
                    const auto to = juce::jmin (blockEnd, dataEnd);

                    if (! heardSound && from < to)
                        heardSound = ! isSilence (bytes + (from - position), (size_t) (to - from),
                                                  layout.bitsPerSample);

                    position = blockEnd;
                    done += (juce::int64) size;

                    if (progress && total > 0)
                        progress ((double) done / (double) total);

                    return true;
                });

            if (stop != nullptr && stop->load())
            {
                stopped = true;
                return;
            }

            // A read that failed before the end is reported as unreadable and not as silent.
            if (! readToEnd)
                findings.add (CardFinding::unreadable, sample.entry, bank->number, slot->number,
                              "can't be read to its end; the card may be failing");
            else if (! heardSound)
                findings.add (CardFinding::silent, sample.entry, bank->number, slot->number,
                              "is digital silence; the sampler plays nothing");
        }
    }
}

bool CardCheck::isJunkName (const juce::String& fileName)
{
    // "._" and ".DS_Store" match as written; the rest ignore letter case.
    return fileName.startsWith ("._") || fileName == ".DS_Store" || fileName.equalsIgnoreCase ("Thumbs.db")
        || fileName.equalsIgnoreCase ("desktop.ini") || fileName.endsWithIgnoreCase (".asd")
        || fileName.endsWithIgnoreCase (".reapeaks");
}

std::vector<CardFinding> CardCheck::findingsOf (const CardFolder& card)
{
    Findings findings;

    // A top-level name starting "bank" that isn't a bank folder is reported when it is a folder,
    // link or device; a plain file by such a name passes. Other top-level files are reported only
    // when they are junk.
    for (const auto& entry : card.others)
    {
        if (entry.name.startsWithIgnoreCase ("bank"))
        {
            if (entry.type == CardFolder::EntryType::folder)
                findings.add (CardFinding::strayFolder, entry, {}, {},
                              "isn't named as a bank folder (\"Bank 1\" to \"Bank 99\"); the sampler doesn't read it");
            else if (entry.type != CardFolder::EntryType::file)
                addLinkOrSpecial (findings, entry, {}, {});
        }
        else if (entry.type == CardFolder::EntryType::file && isJunkName (entry.name))
        {
            addOther (findings, entry, {}, {});
        }
    }

    std::map<int, std::vector<const CardFolder::Bank*>> byNumber;

    for (const auto& bank : card.banks)
    {
        // Banks without a number are still checked but can't share one.
        if (bank.number)
            byNumber[*bank.number].push_back (&bank);

        checkBank (findings, bank);
    }

    // Each folder of a shared number gets its own finding: "Bank 7" and "Bank 07" give two.
    for (const auto& [number, banks] : byNumber)
        if (banks.size() > 1)
            for (const auto* bank : banks)
                findings.add (CardFinding::twoFoldersOneNumber, bank->folder, number, {},
                              "is one of " + juce::String ((int) banks.size()) + " folders for bank "
                                  + juce::String (number) + "; which one the sampler reads is anyone's guess");

    return std::move (findings.list);
}

CardCheck::Result CardCheck::run (const juce::File& cardFolder, Depth depth, const ProgressCallback& progress,
                                  const std::atomic<bool>* stop)
{
    Result result;
    // At headers depth the listing fills the bar; at wholeSamples it takes 10% and the reading
    // 90%, so a read halfway through reports 0.1 + 0.5 × 0.9 = 0.55.
    const auto listingShare = depth == Depth::headers ? 1.0 : 0.1;

    result.card = CardFolder::read (
        cardFolder,
        [&] (double fraction)
        {
            if (progress)
                progress (fraction * listingShare);
        },
        stop);

    // A card that can't be read gives a result with no card and no findings.
    if (! result.card)
        return result;

    result.stopped = result.card->stopped;
    result.findings = findingsOf (*result.card);

    // The whole read is skipped once the listing has stopped.
    if (depth == Depth::wholeSamples && ! result.stopped)
    {
        // A separate list, so these findings come after all the header findings.
        Findings whole;
        readWhole (
            whole, *result.card,
            [&] (double fraction)
            {
                if (progress)
                    progress (listingShare + fraction * (1.0 - listingShare));
            },
            stop, result.stopped);

        result.findings.insert (result.findings.end(), whole.list.begin(), whole.list.end());
    }

    // 1.0 is reported only for a run that wasn't stopped.
    if (progress && ! result.stopped)
        progress (1.0);

    return result;
}

juce::StringArray CardCheck::Result::describe() const
{
    juce::StringArray lines;

    for (const auto& finding : findings)
        lines.add (finding.describe());

    // The card's space line follows the findings when the card was read.
    if (card)
        lines.add (card->describeSpace());

    return lines;
}

juce::var CardCheck::Result::toJson() const
{
    juce::Array<juce::var> list;

    for (const auto& finding : findings)
        list.add (finding.toJson());

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("card", card ? juce::var (card->root.getFullPathName()) : juce::var());
    // A negative free size or an empty file system name becomes null in the JSON.
    object->setProperty ("bytesFree", card && card->bytesFree >= 0 ? juce::var (card->bytesFree) : juce::var());
    object->setProperty ("fileSystem",
                         card && card->fileSystem.isNotEmpty() ? juce::var (card->fileSystem) : juce::var());
    object->setProperty ("stopped", stopped);
    object->setProperty ("findings", list);
    return juce::var (object.release());
}
} // namespace Vesk
