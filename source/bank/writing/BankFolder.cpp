#include "bank/writing/BankFolder.h"

#include "bank/reading/SampleLoader.h"
#include "bank/writing/ExportStaging.h"

#include <algorithm>
#include <string>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    // Far more than a bank name's line: what follows it is never looked at.
    constexpr size_t maxInfoBytes = 4096;
    constexpr int maxBankNameLength = 8;

#if ! JUCE_WINDOWS
    // Gives -1 for anything but a regular file (a link to one is fine). A pipe or a device is never opened:
    // the open could block, or mean something to the device. The open itself can't block either, should the
    // file be swapped for a pipe meanwhile, and what was opened is looked at again.
    int openRegularFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        struct stat info = {};

        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return -1;

        const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (descriptor >= 0 && (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (descriptor);
            return -1;
        }

        return descriptor;
    }
#endif

    bool isControlCharacter (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c < 0xa0);
    }

    // What the bank name field could have held: one line, no control characters, 8 characters at most.
    juce::String bankNameFrom (const juce::MemoryBlock& infoStart)
    {
        juce::String name;
        auto length = 0;

        for (const auto c : BankFolder::firstLineOf (infoStart))
        {
            if (length == maxBankNameLength)
                break;

            if (! isControlCharacter (c))
            {
                name += juce::String::charToString (c);
                ++length;
            }
        }

        return name;
    }

    // The name as the sample name field would hold it: one put there by hand may be longer.
    juce::String nameOf (BankFolder& bank, const juce::String& slot, const juce::File& sample)
    {
        const auto name = sample.getFileNameWithoutExtension();

        if (name.length() <= SampleLoader::maxNameLength)
            return name;

        const auto shortened = name.substring (0, SampleLoader::maxNameLength);
        bank.problems.add (slot + name.quoted() + " is shortened to " + shortened.quoted());
        return shortened;
    }

    // A slot's sample is the one .wav file in its folder, readable and not empty, or the newer of the two that
    // an interrupted commit left; anything else leaves the slot empty, and says why.
    void readSlot (BankFolder& bank, int slotNumber, const juce::File& slotFolder,
                   const std::vector<ExportStaging::Replacement>& interrupted)
    {
        auto samples = BankFolder::samplesIn (slotFolder);

        if (samples.size() == 2)
            for (const auto& replacement : interrupted)
                if (replacement.slotNumber == slotNumber && samples.contains (replacement.older)
                    && samples.contains (replacement.newer))
                    samples = { replacement.newer };

        const auto slot = "Slot " + juce::String (slotNumber) + ": ";

        if (samples.size() > 1)
        {
            bank.problems.add (slot + "holds " + juce::String (samples.size()) + " .wav files");
            return;
        }

        if (samples.isEmpty())
        {
            for (const auto& folder : slotFolder.findChildFiles (juce::File::findDirectories, false, "*.wav"))
                bank.problems.add (slot + folder.getFileName() + " is a folder");

            return;
        }

        const auto& sample = samples.getReference (0);
        const auto start = BankFolder::readStart (sample, 1);

        if (! start)
            bank.problems.add (slot + sample.getFileName() + " can't be read");
        else if (start->getSize() == 0)
            bank.problems.add (slot + sample.getFileName() + " is empty");
        else
            bank.samples[(size_t) (slotNumber - 1)] = BankFolder::Sample { sample, nameOf (bank, slot, sample) };
    }
}

juce::Array<juce::File> BankFolder::samplesIn (const juce::File& slotFolder)
{
    juce::Array<juce::File> samples;

    // A hidden file is no sample of ours: a temporary file, or a file manager's. Nor is a folder, whatever
    // its name.
    for (const auto& entry :
         juce::RangedDirectoryIterator (slotFolder, false, "*", juce::File::findFilesAndDirectories))
        if (const auto& file = entry.getFile(); file.hasFileExtension ("wav")
                                                && ! file.getFileName().startsWithChar ('.')
                                                && ! (entry.isDirectory() && ! file.isSymbolicLink()))
            samples.add (file);

    return samples;
}

std::optional<juce::MemoryBlock> BankFolder::readStart (const juce::File& file, size_t maxBytes)
{
    juce::MemoryBlock bytes;

#if JUCE_WINDOWS
    // No pipe or device stands in a Windows folder as a file.
    if (! file.existsAsFile())
        return std::nullopt;

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return std::nullopt;

    in.readIntoMemoryBlock (bytes, (juce::pointer_sized_int) maxBytes);

    if (in.getStatus().failed())
        return std::nullopt;
#else
    const auto descriptor = openRegularFile (file);

    if (descriptor < 0)
        return std::nullopt;

    bytes.setSize (maxBytes);
    size_t size = 0;
    ssize_t count = 0;

    while (size < maxBytes)
    {
        count = ::read (descriptor, static_cast<char*> (bytes.getData()) + size, maxBytes - size);

        if (count > 0)
            size += (size_t) count;
        else if (count == 0 || errno != EINTR)
            break;
    }

    ::close (descriptor);

    if (count < 0)
        return std::nullopt;

    bytes.setSize (size);
#endif

    return bytes;
}

bool BankFolder::readBlocks (const juce::File& file, size_t blockSize,
                             const std::function<bool (const char*, size_t)>& visitor)
{
    juce::HeapBlock<char> block (blockSize);

#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return false;

    for (;;)
    {
        const auto count = in.read (block.get(), (int) blockSize);

        if (count <= 0)
            return ! in.getStatus().failed();

        if (! visitor (block.get(), (size_t) count))
            return true;
    }
#else
    const auto descriptor = openRegularFile (file);

    if (descriptor < 0)
        return false;

 #if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise (descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
 #endif

    auto succeeded = true;

    for (;;)
    {
        const auto count = ::read (descriptor, block.get(), blockSize);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
        {
            succeeded = count == 0;
            break;
        }

        if (! visitor (block.get(), (size_t) count))
            break;
    }

    ::close (descriptor);
    return succeeded;
#endif
}

// Latin-1 is how older editors on Windows save text. A UTF-8 line is cut before it is decoded: the read may have
// stopped inside a character further on.
juce::String BankFolder::firstLineOf (const juce::MemoryBlock& bytes)
{
    const auto* const data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
        return juce::String::createStringFromData (data, (int) size)
            .upToFirstOccurrenceOf ("\n", false, false)
            .upToFirstOccurrenceOf ("\r", false, false);

    const auto* const start = data + (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0);
    std::string line (start, std::find_if (start, data + size, [] (char c) { return c == '\n' || c == '\r'; }));

    // A NUL is never part of a UTF-8 character, and would end the text where it stands.
    std::erase (line, '\0');

    if (juce::CharPointer_UTF8::isValidString (line.data(), (int) line.size()))
        return juce::String::fromUTF8 (line.data(), (int) line.size());

    juce::String latin1;

    for (const auto byte : line)
        latin1 += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);

    return latin1;
}

bool BankFolder::canRead (const juce::File& file)
{
    return readStart (file, 1).has_value();
}

std::optional<BankFolder> BankFolder::read (const juce::File& folder)
{
    static const juce::String prefix { "Bank " };
    const auto folderName = folder.getFileName();
    const auto info = folder.getChildFile ("info.txt");

    const auto number = folderName.substring (prefix.length());

    if (! folder.isDirectory() || ! folderName.startsWith (prefix) || number.isEmpty()
        || ! number.containsOnly ("0123456789") || ! info.existsAsFile())
        return std::nullopt;

    BankFolder bank;
    // Kept as text: "07" and "7" name different folders.
    bank.bankNumber = number;

    if (const auto infoStart = readStart (info, maxInfoBytes))
        bank.bankName = bankNameFrom (*infoStart);
    else
        bank.problems.add ("info.txt can't be read");

    const auto interrupted = ExportStaging::interruptedReplacements (folder);

    for (int n = 1; n <= BankContents::numSlots; ++n)
    {
        const auto slotFolder = folder.getChildFile (juce::String (n));

        // What a link points to is not the card's: an export would neither write nor remove anything there.
        if (slotFolder.isSymbolicLink())
            bank.problems.add ("Slot " + juce::String (n) + ": its folder is a link; not read");
        else if (slotFolder.isDirectory())
            readSlot (bank, n, slotFolder, interrupted);
    }

    return bank;
}
} // namespace Vesk
