#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: one fixed window holding the bank editor. */
class NewProjectApplication : public juce::JUCEApplication
{
public:
    NewProjectApplication() = default;
    ~NewProjectApplication() override = default;

    const juce::String getApplicationName() override { return "Vesk Kelpo Bank Maker"; }
    const juce::String getApplicationVersion() override { return "1.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;

        /** Loads what the program was started with into the bank editor. */
        void openFiles (const juce::StringArray& paths);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
