#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The scale a user asks for with GDK_SCALE, as GTK programs take it.

    On X11 the framework takes a display's scale from the desktop's settings (XSETTINGS' Gdk/WindowScalingFactor,
    GNOME's scaling-factor) or from the monitor's size and resolution, and reads neither GDK_SCALE nor Xft.dpi:
    without a desktop that says so, a HiDPI screen would show the window at half the size it should have.
*/
class DisplayScale
{
public:
    static constexpr int largestScale = 4;

    /** A GDK_SCALE value as a whole factor from 1 to largestScale; nothing for an empty or unusable one. */
    static std::optional<int> parse (const juce::String& value);

    /** Scales every window by GDK_SCALE on X11, unless the framework already found a scale for some display:
        the two would multiply. Call before any window is made. */
    static void applyFromEnvironment();
};
