#include "app/WindowFit.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
#endif

double WindowFit::scaleToFit (juce::Rectangle<int> content, juce::BorderSize<int> frame, juce::Rectangle<int> workArea)
{
    if (content.isEmpty())
        return 1.0;

    const auto roomX = (double) (workArea.getWidth() - frame.getLeftAndRight()) / content.getWidth();
    const auto roomY = (double) (workArea.getHeight() - frame.getTopAndBottom()) / content.getHeight();

    // A work area smaller than the frame itself leaves a sliver: a tenth of the size stays usable to resize from.
    return juce::jlimit (0.1, 1.0, juce::jmin (roomX, roomY));
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
// The current desktop's work area as the window manager sets it, in physical pixels of the root window.
std::optional<juce::Rectangle<int>> desktopWorkArea()
{
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> display { XOpenDisplay (nullptr), XCloseDisplay };

    if (display == nullptr)
        return std::nullopt;

    const auto root = DefaultRootWindow (display.get());

    const auto readCardinals = [&] (const char* name, long count) -> std::vector<long>
    {
        const auto atom = XInternAtom (display.get(), name, True);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (atom == None
            || XGetWindowProperty (display.get(), root, atom, 0, count, False, XA_CARDINAL, &type, &format, &items,
                                   &remaining, &data)
                   != Success
            || data == nullptr)
            return {};

        // Format-32 properties come as longs, whatever a long's size.
        std::vector<long> values;

        if (type == XA_CARDINAL && format == 32)
            values.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + items);

        XFree (data);
        return values;
    };

    const auto current = readCardinals ("_NET_CURRENT_DESKTOP", 1);
    const auto desktop = current.empty() ? 0L : current.front();
    const auto areas = readCardinals ("_NET_WORKAREA", 4 * (desktop + 1));

    if ((long) areas.size() < 4 * (desktop + 1))
        return std::nullopt;

    const auto* area = areas.data() + 4 * desktop;
    return juce::Rectangle<int> { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };
}
}

juce::Rectangle<int> WindowFit::workAreaOf (const juce::Displays::Display& display)
{
    const auto workArea = desktopWorkArea();

    if (! workArea.has_value() || workArea->isEmpty())
        return display.userArea;

    // One area spans all the monitors: each display keeps its own part of it.
    const auto logical = juce::Desktop::getInstance().getDisplays().physicalToLogical (*workArea, &display);
    const auto shared = display.userArea.getIntersection (logical);
    return shared.isEmpty() ? display.userArea : shared;
}

#else

juce::Rectangle<int> WindowFit::workAreaOf (const juce::Displays::Display& display)
{
    return display.userArea;
}

#endif
