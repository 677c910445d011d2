#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace Vesk
{
/** Runs the message loop until the condition holds; false when it never did within the time. */
inline bool runUntil (const std::function<bool()>& done, double timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > timeoutMs)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
} // namespace Vesk
