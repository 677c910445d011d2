#pragma once

#include "bank/document/BankContents.h"
#include "bank/jobs/SlotRequest.h"

#include <array>

namespace Vesk
{
/** A bank as a user or a script describes it before anything is read: its number and name, and what each
    slot is to hold. A slot with no file stays empty. */
struct BankRequest
{
    juce::String bankNumber { BankContents::defaultBankNumber };
    juce::String bankName { BankContents::defaultBankName };

    /** The bank folder the bank was reopened from, if it was (see BankContents::reopenedFrom). */
    juce::File reopenedFrom;

    /** The slots of that folder whose samples the bank takes, or that the user emptied (see
        BankContents::reopenedSlots); a slot whose sample then can't be loaded is left out. */
    std::array<bool, BankContents::numSlots> reopenedSlots {};

    std::array<SlotRequest, BankContents::numSlots> slots;
    Levels levels = Levels::eachSample;
};
} // namespace Vesk
