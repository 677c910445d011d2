#include "slot/SlotLoader.h"

#include "bank/reading/SampleLoader.h"

namespace Vesk
{
void SlotLoader::start (const Request& request)
{
    const auto number = ++requested;
    latest = request;

    // The job works on copies: the loader may be gone by the time it is done.
    pool->addJob (
        [number, request, loader = juce::WeakReference<SlotLoader> (this)]
        {
            auto result = std::make_shared<SlotLoad> (request.purpose == Purpose::show ? SlotLoad::open (request.shown)
                                                                                       : SlotLoad::run (request.file));

            juce::MessageManager::callAsync (
                [loader, number, result]
                {
                    if (auto* alive = loader.get())
                        alive->finish (number, std::move (*result));
                });
        });
}

void SlotLoader::finish (int number, SlotLoad&& result)
{
    // A later request was made: this one is dropped without being handed on.
    if (number != requested)
        return;

    finished = number;

    // A copy: what is done with the result may start another request.
    if (const auto request = latest; onFinished != nullptr)
        onFinished (request, std::move (result));
}

void SlotLoader::findSound (const BankSlot& slot, float thresholdDecibels)
{
    // Read once, off the message thread, as a load is.
    pool->addJob (
        [file = slot.getFile(), identity = slot.source, channel = slot.channel, thresholdDecibels,
         index = slot.measured.decodeIndex, loader = juce::WeakReference<SlotLoader> (this)]
        {
            // A long file is searched from both ends at once, as the load scans its peaks.
            juce::AudioFormatManager formats;
            SampleLoader::registerFormats (formats);
            const auto sound = SampleLoader::findSound (file, formats, channel, thresholdDecibels, std::nullopt, index);

            juce::MessageManager::callAsync (
                [loader, identity, sound]
                {
                    if (auto* alive = loader.get(); alive != nullptr && alive->onSoundFound != nullptr)
                        alive->onSoundFound (identity, sound);
                });
        });
}
} // namespace Vesk
