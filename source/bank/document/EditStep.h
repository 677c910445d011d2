#pragma once

#include <juce_core/juce_core.h>

namespace Vesk
{
/** One thing the user did to a bank, named as the undo history shows it ("Clear slot 3"). Edits made with
    the same step are undone together while nothing else is done in between: the loads of a drop of several
    files finish one by one, and a handle dragged moves the trim many times. An edit with no step (id 0) is
    a step of its own. */
struct EditStep
{
    int id = 0;
    juce::String name;
};
} // namespace Vesk
