#pragma once

#include <X11/Xlib.h>

// Outside a JUCEApplication the framework leaves Xlib's fatal error handler in place, and on a bare
// Xvfb the window-manager atoms it looks up don't exist yet; make them exist. Run the benchmark under
// an Xvfb started with -noreset, or the atoms go with this connection.
inline void internWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);

        XCloseDisplay (display);
    }
}
