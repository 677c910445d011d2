#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Vesk
{
/** How the export sets the level of a bank's samples. */
enum class Levels
{
    eachSample, // each sample to the same peak
    bankAsOne   // one gain for the whole bank: the loudest sample of the loudest slot to that peak
};

inline juce::String toString (Levels levels)
{
    return levels == Levels::bankAsOne ? "bank" : "each";
}

inline std::optional<Levels> levelsFromString (const juce::String& text)
{
    for (auto levels : { Levels::eachSample, Levels::bankAsOne })
        if (text == toString (levels))
            return levels;

    return std::nullopt;
}
} // namespace Vesk
