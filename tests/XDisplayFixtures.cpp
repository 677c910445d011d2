/*
 * Test helpers that talk to an X server through Xlib. Each free function opens its own connection,
 * makes one kind of request, and closes the connection when the unique_ptr leaves scope. The
 * requests are: intern atoms, search the root's children by title, send a close message or a key
 * event, or read a window's pixels. OwnXServer starts Xvfb through a shell, reads its process id
 * and display number from the output, and stops it on destruction. setWorkArea opens a connection
 * to that server to set a root-window property. IgnoredXErrors swaps in a do-nothing error handler
 * while a window search runs, then restores the previous one.
 */
#include "XDisplayFixtures.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>

#include <memory>

namespace XDisplayFixtures
{
namespace
{
    struct DisplayCloser
    {
        void operator() (Display* display) const { XCloseDisplay (display); }
    };

    using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

    DisplayPtr openDisplay (const juce::String& name = {})
    {
        // An empty name passes nullptr, which Xlib takes to mean the display named by $DISPLAY.
        return DisplayPtr (XOpenDisplay (name.isEmpty() ? nullptr : name.toRawUTF8()));
    }

    // Other programs' windows come and go while a list of them is looked through: a window gone in between
    // gives an X error, which by default ends the process.
    class IgnoredXErrors
    {
    public:
        // The lambda captures nothing, so it converts to the plain function pointer
        // XSetErrorHandler needs; it does nothing and returns, so an error no longer ends the
        // process.
        IgnoredXErrors()
            : previous (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }))
        {
        }
        ~IgnoredXErrors() { XSetErrorHandler (previous); }

    private:
        XErrorHandler previous;
    };

    juce::String windowTitle (Display* display, Window window)
    {
        XTextProperty property {};

        // XGetWMName gives 0 when the window has no WM_NAME; the bytes are read as UTF-8 whatever
        // the property's encoding, and freed once copied into the String.
        if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
            return {};

        const juce::String title (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (property.value)));
        XFree (property.value);
        return title;
    }
}

bool createWindowManagerAtoms (const juce::String& displayName)
{
    const auto display = openDisplay (displayName);

    if (display == nullptr)
        return false;

    // False for only_if_exists makes the server create each atom; XSync waits until the server has
    // handled them all before the connection closes.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display.get(), name, False);

    XSync (display.get(), False);
    return true;
}

std::optional<TopLevelWindow> findTopLevelWindow (const juce::String& title, const juce::String& displayName)
{
    const auto display = openDisplay (displayName);

    if (display == nullptr)
        return std::nullopt;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    // Only direct children of the root are listed; on a server with no window manager these are
    // the applications' top-level windows themselves.
    if (XQueryTree (display.get(), DefaultRootWindow (display.get()), &root, &parent, &children, &numChildren) == 0)
        return std::nullopt;

    std::optional<TopLevelWindow> found;
    // The guard lives until the return, so errors from the attribute and title queries in the loop
    // are swallowed.
    const IgnoredXErrors ignored;

    for (unsigned int i = 0; i < numChildren && ! found; ++i)
    {
        XWindowAttributes attributes {};

        // The first viewable match wins; x and y are relative to the root, which is the parent
        // here.
        if (XGetWindowAttributes (display.get(), children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && windowTitle (display.get(), children[i]) == title)
            found = TopLevelWindow { children[i], attributes.width, attributes.height, attributes.x, attributes.y };
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

bool sendCloseRequest (unsigned long windowId)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    // True means look up only: an atom the server doesn't have comes back as None, and the check
    // below returns false without sending.
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", True);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", True);
    event.xclient.data.l[1] = CurrentTime;

    if (event.xclient.message_type == None || event.xclient.data.l[0] == None)
        return false;

    // With an empty event mask the event goes to the client that created the window.
    const auto sent = XSendEvent (display.get(), windowId, False, NoEventMask, &event) != 0;
    XSync (display.get(), False);
    return sent;
}

bool sendKey (unsigned long windowId, unsigned long keysym, bool isDown)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return false;

    // Keycode 0 means no key on the display's keyboard map produces this keysym. The zeroed event
    // carries no modifier state.
    const auto keycode = XKeysymToKeycode (display.get(), (KeySym) keysym);

    if (keycode == 0)
        return false;

    XEvent event {};
    event.xkey.type = isDown ? KeyPress : KeyRelease;
    event.xkey.display = display.get();
    event.xkey.window = windowId;
    event.xkey.root = DefaultRootWindow (display.get());
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;

    // Propagate is True, so if the window doesn't select key events, the event goes on to the
    // nearest ancestor that does.
    const auto sent = XSendEvent (display.get(), windowId, True, isDown ? KeyPressMask : KeyReleaseMask, &event) != 0;
    XSync (display.get(), False);
    return sent;
}

std::optional<WindowPixels> grabWindow (unsigned long windowId)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return std::nullopt;

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display.get(), windowId, &attributes) == 0)
        return std::nullopt;

    auto* const image = XGetImage (display.get(), windowId, 0, 0, (unsigned int) attributes.width,
                                   (unsigned int) attributes.height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return std::nullopt;

    WindowPixels pixels { attributes.width, attributes.height, {} };
    pixels.argb.reserve ((size_t) (attributes.width * attributes.height));

    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels.argb.push_back (0xff000000u | (juce::uint32) (XGetPixel (image, x, y) & 0xffffff));

    XDestroyImage (image);
    return pixels;
}
OwnXServer::OwnXServer (int width, int height)
{
    // The shell says its process id, which the server takes over; the server picks a free display number and
    // writes it once it takes connections. It keeps what is set on it when its last client leaves (-noreset).
    const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";

    // exec replaces the shell with Xvfb, so the process id the shell echoes is the server's own.
    if (! server.start (
            { "sh", "-c", "echo $$; exec Xvfb -displayfd 1 -screen 0 " + screen + " -nolisten tcp -noreset" },
            juce::ChildProcess::wantStdOut))
        return;

    juce::String output;
    char buffer[16] {};

    // The display number is written only once the server accepts connections, so this loop waits
    // for it; output "4321\n99\n" gives pid 4321 and name ":99". End of output before two lines
    // leaves the name empty.
    while (juce::StringArray::fromLines (output.trimEnd()).size() < 2 || ! output.endsWithChar ('\n'))
    {
        const auto read = server.readProcessOutput (buffer, (int) sizeof (buffer));

        if (read <= 0)
            return;

        output += juce::String (buffer, (size_t) read);
    }

    const auto lines = juce::StringArray::fromLines (output.trim());
    pid = lines[0].getIntValue();

    // The name is set only when a client could connect and create the atoms, so a non-empty name
    // means a usable server.
    if (lines[1].containsOnly ("0123456789") && lines[1].isNotEmpty() && createWindowManagerAtoms (":" + lines[1]))
        name = ":" + lines[1];
}

OwnXServer::~OwnXServer()
{
    // Asked to stop, the server removes its socket.
    if (pid > 0)
        ::kill (pid, SIGTERM);

    // The server gets five seconds to exit on SIGTERM before it is killed outright.
    if (! server.waitForProcessToFinish (5000))
        server.kill();
}

bool OwnXServer::setWorkArea (int x, int y, int width, int height)
{
    const auto display = openDisplay (name);

    // An empty name would open $DISPLAY's server instead; this check keeps the property off that
    // one.
    if (name.isEmpty() || display == nullptr)
        return false;

    // Xlib reads format-32 property data from an array of long, even where long is 64 bits, so the
    // array is long.
    const long area[] = { x, y, width, height };
    XChangeProperty (display.get(), DefaultRootWindow (display.get()),
                     XInternAtom (display.get(), "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (area), 4);
    XSync (display.get(), False);
    return true;
}
} // namespace XDisplayFixtures
