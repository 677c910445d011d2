#pragma once

#include <juce_events/juce_events.h>

namespace Vesk
{
/** Notes the longest stretch between two callbacks of a 10 ms timer: how long the message thread stayed away
    from its event loop. */
class GapProbe : private juce::Timer
{
public:
    void begin()
    {
        longest = 0.0;
        last = juce::Time::getMillisecondCounterHiRes();
        startTimer (10);
    }

    /** The longest stretch since begin(), in milliseconds. */
    double end()
    {
        stopTimer();
        timerCallback(); // a stretch still running when the work ends counts too
        return longest;
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = juce::jmax (longest, now - last);
        last = now;
    }

    double last = 0.0, longest = 0.0;
};
} // namespace Vesk
