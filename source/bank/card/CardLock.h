#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** One operation at a time on a card, from this program or another: a second one would take the first one's
    staged bank for a leftover and remove it. Held while this lives; released by a kill too. */
class CardLock
{
public:
    explicit CardLock (const juce::File& card);
    ~CardLock();

    bool isHeld() const noexcept { return held; }

private:
    int descriptor = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (CardLock)
};
} // namespace Vesk
