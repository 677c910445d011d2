#pragma once

#include "bank/jobs/BankRequest.h"
#include "bank/jobs/SlotLoad.h"

namespace Vesk
{
/** Makes a bank from its description: every slot's file loaded, measured and trimmed side by side, each
    through the same SlotLoad that the window's loads take. Window-free and synchronous: call it off the
    message thread, or from a command-line tool. */
class BankBuild
{
public:
    struct Outcome
    {
        /** The bank as far as it could be made: a slot whose file couldn't be loaded is empty. */
        BankContents contents;

        /** Each slot's load, its reader closed (nothing for a slot asked to stay empty): why it failed, and
            what its trim found. */
        std::array<std::optional<SlotLoad>, BankContents::numSlots> loads;

        /** True when every file asked for was loaded and every trim fits its file. */
        bool succeeded() const;
    };

    static Outcome run (const BankRequest&);
};
} // namespace Vesk
