/*
 * Builds a bank from a request by loading each slot that names a file through SlotLoad on worker
 * threads: as many as the hardware reports, but between one and the slot count. One atomic counter
 * hands each slot index to exactly one worker, so each worker writes only its own slot's entries.
 */
#include "bank/jobs/BankBuild.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Vesk
{
bool BankBuild::Outcome::succeeded() const
{
    // A slot asked to stay empty passes; a file that loaded but whose trim didn't fit fails.
    return std::all_of (loads.begin(), loads.end(),
                        [] (const auto& load) { return ! load || (load->succeeded() && load->trimProblem.isEmpty()); });
}

BankBuild::Outcome BankBuild::run (const BankRequest& request)
{
    Outcome outcome;
    outcome.contents.bankNumber = request.bankNumber;
    outcome.contents.bankName = request.bankName;
    outcome.contents.reopenedFrom = request.reopenedFrom;
    outcome.contents.reopenedSlots = request.reopenedSlots;
    outcome.contents.levels = request.levels;

    // The loads are independent and each reads its whole file, so they run side by side.
    std::atomic<size_t> next { 0 };

    const auto work = [&]
    {
        for (auto i = next++; i < request.slots.size(); i = next++)
        {
            auto slotRequest = request.slots[i];

            if (slotRequest.file == juce::File())
                continue;

            slotRequest.withWaveformReader = false;
            auto load = SlotLoad::run (slotRequest);

            if (load.succeeded())
                outcome.contents.slots[i] = load.slot;
            else if (slotRequest.origin == SlotRequest::Origin::reopenedBank)
                outcome.contents.reopenedSlots[i] = false;

            // The bank holds what the export needs; the reader would keep the file open.
            if (load.sample)
                load.sample->reader.reset();

            outcome.loads[i] = std::move (load);
        }
    };

    std::vector<std::jthread> workers;

    for (auto n = juce::jlimit (1u, (unsigned int) request.slots.size(), std::thread::hardware_concurrency()); n > 0;
         --n)
        workers.emplace_back (work);

    // Clearing the vector joins every jthread, so all loads finish before the outcome is returned.
    workers.clear();
    return outcome;
}
} // namespace Vesk
