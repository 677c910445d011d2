#pragma once

#include "slot/CommandIDs.h"

#include <array>

namespace Vesk
{
/** What stays of each command while the bank changes: its name, what it does, its group and its keys, which the
    key mappings, the menus and a key editor read. The command's target adds what holds now: whether it can be
    done, whether it is ticked, a name such as "Undo Clear slot 3". */
class CommandTable
{
public:
    /** The levels the silence threshold's commands set, in dBFS, in the order of their numbers. */
    static constexpr std::array<float, 5> silenceThresholds { -40.0f, -50.0f, -60.0f, -70.0f, -80.0f };

    static void describe (juce::CommandID, juce::ApplicationCommandInfo&);

    /** The keyboard's Menu key, which the framework reports only as a key going down (see CommandKeys), never
        as a key press; an invalid key where there is none. */
    static juce::KeyPress menuKey() noexcept;

    /** Whether the command is one of a run of numbered ones, such as playSlot (0) to playSlot (7). */
    static bool isInRange (juce::CommandID command, juce::CommandID first, size_t count) noexcept
    {
        return command >= first && command < first + (juce::CommandID) count;
    }
};
} // namespace Vesk
