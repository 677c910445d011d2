#pragma once

#include "style/KelpoLookAndFeel.h"

namespace Vesk
{
class KelpoAppWindow;
}

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The application object: one fixed window holding the bank editor. */
class NewProjectApplication : public juce::JUCEApplication
{
public:
    static inline const juce::String name { "Vesk Kelpo Bank Maker" };
    static inline const juce::String version { KELPO_VERSION };
    static inline const juce::String commandName { "vesk-kelpo-bank-maker" };

    /** What the program was started with. Arguments before a "--" that start with '-' are options; the
        others are files or a bank folder to open. */
    struct CommandLine
    {
        bool showHelp = false;
        bool showVersion = false;
        juce::String unknownOption;
        juce::StringArray paths;
    };

    static CommandLine parseCommandLine (const juce::StringArray& args);
    static juce::String helpText();

    NewProjectApplication() = default;
    ~NewProjectApplication() override = default;

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return version; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& title);

        void closeButtonPressed() override;

        /** Loads what the program was started with into the bank editor. */
        void openFiles (const juce::StringArray& paths);

        Vesk::KelpoAppWindow& getEditor() const;

    private:
        /** Shows the editor smaller, whole, when the window and its frame don't fit the screen's work area. */
        void fitToScreen();

        /** The window manager's frame around the window, once it has told it. */
        std::optional<juce::BorderSize<int>> getKnownFrame() const;

        // The window manager tells the frame's size after the window is shown: then it is fitted again.
        void timerCallback() override;

        juce::BorderSize<int> frameFittedFor;
        int framePollsLeft = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    KelpoLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};
