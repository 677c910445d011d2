#pragma once

#include "bank/card/CardOutcome.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace Vesk
{
/** A job on a card run on a thread of its own: a check, fixes, a move, a copy, a removal, a backup or a
    restore. What it came to reaches the message thread through the completion; destroying the task first
    stops the job (as stop() does) and waits for it. */
template <typename Result>
class CardTask : private juce::Thread
{
public:
    /** The job, run on the task's thread, told to report its progress. */
    using Job = std::function<Result (const CardProgress&)>;

    /** Called on the message thread with what the job came to, unless the task was destroyed first. */
    using Completion = std::function<void (const Result&)>;

    /** Starts the job at once; stopJob asks it to stop, from any thread. */
    CardTask (const juce::String& name, Job jobToRun, std::function<void()> stopJob, Completion onFinished)
        : juce::Thread (name),
          job (std::move (jobToRun)),
          stopper (std::move (stopJob)),
          completion (std::move (onFinished))
    {
        startThread();
    }

    ~CardTask() override
    {
        *alive = false;

        // A job that has finished is left alone: what it worked on may go on to other work.
        if (! finished)
            stop();

        stopThread (-1);
    }

    void stop()
    {
        if (stopper != nullptr)
            stopper();
    }

    /** The fraction done, 0 to 1; safe from any thread. */
    double getProgress() const noexcept { return progress; }

private:
    void run() override
    {
        auto result = std::make_shared<Result> (job ([this] (double fraction) { progress = fraction; }));
        finished = true;

        // The flag is only cleared on the message thread, so reading it there is safe.
        juce::MessageManager::callAsync (
            [flag = alive, done = completion, result]
            {
                if (*flag && done)
                    done (*result);
            });
    }

    Job job;
    std::function<void()> stopper;
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> finished { false };

    // Shared with the message the result travels in, which may arrive after this object is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    Completion completion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardTask)
};
} // namespace Vesk
