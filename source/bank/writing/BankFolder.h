#pragma once

#include "bank/document/BankContents.h"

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
};
} // namespace Vesk
