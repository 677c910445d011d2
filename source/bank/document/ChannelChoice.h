#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Vesk
{
/** What a slot's mono sample is made of, for a source of two or more channels. */
enum class ChannelChoice
{
    left,  // the first channel, as a mono source has it
    right, // the second channel
    mix    // the mean of the first two
};

inline juce::String toString (ChannelChoice choice)
{
    switch (choice)
    {
        case ChannelChoice::left: return "left";
        case ChannelChoice::right: return "right";
        case ChannelChoice::mix: return "mix";
    }

    return {};
}

inline std::optional<ChannelChoice> channelChoiceFromString (const juce::String& text)
{
    for (auto choice : { ChannelChoice::left, ChannelChoice::right, ChannelChoice::mix })
        if (text == toString (choice))
            return choice;

    return std::nullopt;
}
} // namespace Vesk
