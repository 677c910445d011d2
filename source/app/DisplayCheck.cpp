/*
 * Tries the default X display on Linux and BSD, closing it at once; other systems always report
 * true.
 */
#include "app/DisplayCheck.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

bool DisplayCheck::canOpenDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    if (auto* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
        return true;
    }

    return false;
#else
    return true;
#endif
}
