#pragma once

#include "bank/document/BankDocument.h"
#include "bank/jobs/SlotLoad.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

namespace Vesk
{
/** The loading of one slot's file, off the message thread. Each request is numbered and the last one asked
    for wins: the work runs on the load pool that all slots share, and its result comes back on the message
    thread to onFinished, unless a later request was made or the loader is gone. */
class SlotLoader
{
public:
    /** What a request is for. */
    enum class Purpose
    {
        load,    // a file the slot takes, as a step of the user's
        refresh, // the same file, changed on disk: measured afresh, not a step
        show     // a slot value the document holds already (undone, redone, swapped): opened, never measured
    };

    struct Request
    {
        Purpose purpose = Purpose::load;

        /** For a load or a refresh: the file, and the user's choices it is loaded with. */
        SlotRequest file {};

        /** For a show: the document's value, opened as it is. */
        BankSlot shown {};

        /** For a load: the step of the user's that the slot's new value joins, so that the loads of one drop are
            undone together. */
        BankDocument::Step step {};

        /** The same file measured afresh (another channel, or changed on disk) keeps the user's choices, such as
            the trim; a new file starts whole. */
        bool keepsChoices = false;
    };

    /** Starts the request; any earlier one still under way will not be handed on. */
    void start (const Request&);

    /** Drops the request under way, if any: its result will not be handed on. */
    void cancel() noexcept { finished = ++requested; }

    /** True while the last request asked for has not finished. */
    bool isLoading() const noexcept { return requested != finished; }

    /** The last request asked for. */
    const Request& getRequest() const noexcept { return latest; }

    /** Told on the message thread when the last request asked for has finished, with what it made. */
    std::function<void (const Request&, SlotLoad&&)> onFinished;

    /** Searches the slot's file for its sound: from the first sample above the threshold (in dBFS) to the last,
        as SampleLoader::findSound does, with the file's identity as it was asked for. */
    void findSound (const BankSlot&, float thresholdDecibels);

    /** Told on the message thread what findSound found: nothing when nothing rose above the threshold, or the
        file could not be read. */
    std::function<void (const FileIdentity& searched, std::optional<juce::Range<juce::int64>> sound)> onSoundFound;

private:
    void finish (int number, SlotLoad&&);

    // One pool for every slot, so that eight dropped files are read side by side.
    juce::SharedResourcePointer<juce::ThreadPool> pool;
    int requested = 0;
    int finished = 0;
    Request latest;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotLoader)
};
} // namespace Vesk
