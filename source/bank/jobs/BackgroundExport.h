#pragma once

#include "bank/writing/BankExporter.h"

#include <juce_events/juce_events.h>

namespace Vesk
{
/** Runs one export on a thread of its own, on a copy of the bank taken when it starts. Its result reaches
    the message thread through the completion; destroying it first stops the export at its next block. */
class BackgroundExport : private juce::Thread
{
public:
    /** Called on the message thread with the result, unless the export was destroyed before it finished. */
    using Completion = std::function<void (const BankExporter::Result&)>;

    BackgroundExport (const juce::File& exportFolder, const BankContents& snapshot, Resampler, bool dither,
                      Completion onFinished);

    /** Stops the export at its next block and waits for it: nothing half-written is left behind. */
    ~BackgroundExport() override;

    /** The fraction done, 0 to 1; safe from any thread. */
    double getProgress() const noexcept { return progress; }

private:
    void run() override;

    const juce::File folder;
    const BankContents contents;
    BankExporter exporter;
    std::atomic<double> progress { 0.0 };

    // Shared with the message the result travels in, which may arrive after this object is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    Completion completion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundExport)
};
} // namespace Vesk
