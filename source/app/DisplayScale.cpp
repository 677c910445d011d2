#include "app/DisplayScale.h"

std::optional<int> DisplayScale::parse (const juce::String& value)
{
    const auto digits = value.trim();

    // GTK takes whole factors only; a fraction or a sign is a mistake, not a scale to guess at.
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    const auto factor = digits.getIntValue();

    if (factor < 1 || factor > largestScale)
        return std::nullopt;

    return factor;
}

void DisplayScale::applyFromEnvironment()
{
#if JUCE_LINUX || JUCE_BSD
    const auto asked = parse (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}));

    if (! asked.has_value() || *asked == 1)
        return;

    auto& desktop = juce::Desktop::getInstance();

    for (const auto& display : desktop.getDisplays().displays)
        if (! juce::approximatelyEqual (display.scale, 1.0))
            return;

    desktop.setGlobalScaleFactor ((float) *asked);
#endif
}
