#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Small Xlib helpers for tests that run on a bare X server (Xvfb, no window manager). */
namespace XDisplayFixtures
{
/** Creates the window-manager atoms that the framework only looks up (it never creates them);
    without them its windows get no WM_PROTOCOLS and it asks the server for atom 0.
    Returns false when no display can be opened. */
bool createWindowManagerAtoms (const juce::String& displayName = {});

struct TopLevelWindow
{
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

/** A mapped child of the root window with this title, if there is one; on the display named, or $DISPLAY's. */
std::optional<TopLevelWindow> findTopLevelWindow (const juce::String& title, const juce::String& displayName = {});

/** The pixels of a window as the X server shows them, 0xffRRGGBB each. */
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<juce::uint32> argb;

    juce::uint32 at (int x, int y) const { return argb[(size_t) (y * width + x)]; }
};

/** A screenshot of the window's contents, or nothing when it can't be read. */
std::optional<WindowPixels> grabWindow (unsigned long windowId);

/** Asks a window to close as a window manager's close button does: WM_PROTOCOLS / WM_DELETE_WINDOW. */
bool sendCloseRequest (unsigned long windowId);
/** An X server of the test's own (Xvfb, on a free display number), with one screen of a given size: for a
    program that must meet a screen of that size. It stops with the object. */
class OwnXServer
{
public:
    OwnXServer (int width, int height);
    ~OwnXServer();

    /** ":N", or empty when the server didn't start. */
    const juce::String& getName() const noexcept { return name; }

    /** Sets the area a desktop's panels leave to windows (_NET_WORKAREA), as a window manager does. */
    bool setWorkArea (int x, int y, int width, int height);

private:
    juce::ChildProcess server;
    int pid = 0;
    juce::String name;
};

/** Sends the window a key going down or up, as the X server delivers the keyboard's keys: the key by its keysym
    (XK_Menu is 0xff67). False when the display has no key for it. */
bool sendKey (unsigned long windowId, unsigned long keysym, bool isDown);
} // namespace XDisplayFixtures
