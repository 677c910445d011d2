#pragma once

#include "bank/card/CardCheck.h"

#include <juce_events/juce_events.h>

namespace Vesk
{
/** Reads and checks a card on a thread of its own. Its result reaches the message thread through the
    completion; destroying it first stops the check at its next file. */
class BackgroundCardCheck : private juce::Thread
{
public:
    /** Called on the message thread with the result, unless the check was destroyed before it finished. */
    using Completion = std::function<void (const CardCheck::Result&)>;

    BackgroundCardCheck (const juce::File& card, CardCheck::Depth, Completion onFinished);

    /** Stops the check and waits for it; it changes nothing on the card. */
    ~BackgroundCardCheck() override;

    /** Asks the check to stop at its next file: its result holds what was read by then. */
    void stop() noexcept { stopped = true; }

    /** The fraction done, 0 to 1; safe from any thread. */
    double getProgress() const noexcept { return progress; }

private:
    void run() override;

    const juce::File card;
    const CardCheck::Depth depth;
    std::atomic<bool> stopped { false };
    std::atomic<double> progress { 0.0 };

    // Shared with the message the result travels in, which may arrive after this object is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    Completion completion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundCardCheck)
};
} // namespace Vesk
