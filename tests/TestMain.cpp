#include "XDisplayFixtures.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>

namespace
{
/** Points HOME and the XDG folders at a fresh folder for the run, removed at its end, so that nothing of
    the user who runs the tests (the program's settings, fonts, caches) changes what they find, and the
    tests write nothing into the user's own folders. Programs the tests start inherit it. */
class FreshUserFolders
{
public:
    FreshUserFolders()
    {
        auto name = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("kelpo-tests-XXXXXX")
                        .getFullPathName()
                        .toStdString();

        // mkdtemp: test processes that run side by side each get a folder of their own.
        if (::mkdtemp (name.data()) == nullptr)
        {
            std::perror ("kelpo_tests: no temporary home");
            std::exit (1);
        }

        folder = juce::File (name);

        // Xlib looks for the display's key in the home folder when nothing else says where it is.
        if (std::getenv ("XAUTHORITY") == nullptr)
            if (const auto* home = std::getenv ("HOME"))
                ::setenv ("XAUTHORITY", (std::string (home) + "/.Xauthority").c_str(), 1);

        ::setenv ("HOME", name.c_str(), 1);

        for (const auto& [variable, below] :
             { std::pair { "XDG_CONFIG_HOME", ".config" }, std::pair { "XDG_DATA_HOME", ".local/share" },
               std::pair { "XDG_STATE_HOME", ".local/state" }, std::pair { "XDG_CACHE_HOME", ".cache" } })
            ::setenv (variable, folder.getChildFile (below).getFullPathName().toRawUTF8(), 1);
    }

    ~FreshUserFolders() { folder.deleteRecursively(); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (FreshUserFolders)
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const FreshUserFolders userFolders;

    // A bare X server has no window manager to create these; the framework needs them for its windows.
    XDisplayFixtures::createWindowManagerAtoms();

    // The components under test need the framework's message manager and a display.
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
