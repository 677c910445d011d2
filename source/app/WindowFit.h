#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How large the window may be on the screen it opens on.

    The editor is laid out for one size; on a screen that can't show it whole (a small laptop, a large scale) it
    is shown smaller as a whole (FittedContent) rather than cut off or laid over itself. */
class WindowFit
{
public:
    /** Room kept for a title bar whose size the window manager hasn't told yet, in logical pixels. */
    static constexpr int assumedTitleBarHeight = 38;

    /** The scale, at most 1, at which content of this size fits the work area with the window's frame
        around it; all in logical pixels. */
    static double scaleToFit (juce::Rectangle<int> content, juce::BorderSize<int> frame, juce::Rectangle<int> workArea);

    /** Where windows may go on this display, in logical pixels: its user area, less what the desktop keeps for
        its panels. (On X11 the framework's user area is the whole display: the desktop's _NET_WORKAREA is
        read here.) */
    static juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display);
};
