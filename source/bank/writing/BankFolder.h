#pragma once

#include "bank/document/BankContents.h"

#include <functional>
#include <optional>

namespace Vesk
{
/** A bank as an earlier export left it on disk: "Bank <number>", slot folders "1" to "8", "info.txt". */
struct BankFolder
{
    struct Sample
    {
        juce::File file;
        juce::String name;
    };

    juce::String bankNumber;
    juce::String bankName;

    /** Each slot's sample file and the name it was written under; nothing where the slot has none. */
    std::array<std::optional<Sample>, BankContents::numSlots> samples;

    /** What could not be taken from the folder, one text each, such as "Slot 3: kick.wav can't be read". The
        bank still opens: such a slot is empty, and an info.txt that can't be read leaves the name empty. */
    juce::StringArray problems;

    /** Reads the folder, or nothing when it isn't a bank: its name must be "Bank " and a number, and it must
        hold an info.txt. Only regular files are opened, and only their first few kilobytes read. A slot folder
        must hold one readable, non-empty .wav file; hidden files, folders and other files are passed over. Of
        the two samples that an interrupted commit leaves in a slot, the one it put there is taken. */
    static std::optional<BankFolder> read (const juce::File& folder);

    /** The slot folder's samples: its .wav files, hidden ones and folders left out. */
    static juce::Array<juce::File> samplesIn (const juce::File& slotFolder);

    /** True for a regular file, or a link to one, that can be opened and read. Never blocks. */
    static bool canRead (const juce::File&);

    /** At most the first maxBytes of a regular file (or a link to one); nothing when it isn't one or can't be
        read. A pipe or a device is never opened. */
    static std::optional<juce::MemoryBlock> readStart (const juce::File&, size_t maxBytes);

    /** Reads a regular file (or a link to one) from its start, handing each block of at most blockSize bytes
        to the visitor until it returns false or the file ends. False when it isn't a regular file or a read
        failed. A pipe or a device is never opened. */
    static bool readBlocks (const juce::File&, size_t blockSize,
                            const std::function<bool (const char* bytes, size_t size)>& visitor);

    /** The first line of a text file's start as text: UTF-16 after its byte-order mark, else UTF-8, else a
        character a byte (Latin-1). */
    static juce::String firstLineOf (const juce::MemoryBlock& textStart);
};
} // namespace Vesk
