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

    /** Reads the folder, or nothing when it isn't a bank: its name must be "Bank " and a number, and it must
        hold an info.txt. Where a slot folder holds several .wav files, the first by name is taken. */
    static std::optional<BankFolder> read (const juce::File& folder);
};
} // namespace Vesk
