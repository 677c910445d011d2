/*
 * Runs the application. initialise sets up the Wine repaint timer, the GDK_SCALE factor and the
 * default look before making the single main window, then opens any files named on the command
 * line. The window owns the editor inside a FittedContent and fits it to the display's work area.
 * Until the window manager reports the real frame, it assumes a title bar; a timer then polls for
 * the frame and refits when it differs. Quit requests, including the close button, go through the
 * editor's askToClose, whose callback performs the actual quit.
 */
#include "app/NewProjectApplication.h"

#include "app/DisplayScale.h"
#include "app/FittedContent.h"
#include "app/WindowFit.h"
#include "app/WineRepaintWorkaround.h"
#include "bank/reading/InputFormats.h"
#include "editor/KelpoAppWindow.h"

void NewProjectApplication::initialise (const juce::String&)
{
    WineRepaintWorkaround::startIfNeeded();
    // Must run before any window is made, since the global scale factor would otherwise meet
    // windows already sized.
    DisplayScale::applyFromEnvironment();

    // Windows the framework makes on its own (menus, a file chooser without a native one) look like ours.
    lookAndFeel.useLightScheme();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // "Open with" from a file manager, or files named in a terminal.
    juce::StringArray paths;

    // Options were handled in Main, so only paths are used here. Relative paths resolve against
    // the working directory, so files named in a terminal open from where it was started.
    for (const auto& argument : parseCommandLine (getCommandLineParameterArray()).paths)
        paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (argument).getFullPathName());

    mainWindow->openFiles (paths);
}

NewProjectApplication::CommandLine NewProjectApplication::parseCommandLine (const juce::StringArray& args)
{
    CommandLine commandLine;
    // After a "--", every later argument is a path, even "-h".
    auto optionsEnded = false;

    // Only the first unknown option is kept, cut at any "=", so "--size=3 --foo" reports "--size".
    for (const auto& argument : args)
    {
        // A lone "-" is a file name, not an option.
        if (optionsEnded || ! argument.startsWithChar ('-') || argument == "-")
            commandLine.paths.add (argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "-h" || argument == "--help")
            commandLine.showHelp = true;
        else if (argument == "-V" || argument == "--version")
            commandLine.showVersion = true;
        else if (commandLine.unknownOption.isEmpty())
            commandLine.unknownOption = argument.upToFirstOccurrenceOf ("=", false, false);
    }

    return commandLine;
}

juce::String NewProjectApplication::helpText()
{
    // The recovery path is built from the settings file's folder at the moment help is asked for.
    return "Usage: " + commandName
         + " [FILE...|BANK-FOLDER|SAVED-BANK.kelpo]\n"
           "\n"
           "Opens the bank maker's window. Audio files ("
         + Vesk::InputFormats::extensionsInWords()
         + ") load into the slots\n"
           "from slot 1 on; a bank folder an earlier export wrote (\"Bank 12\") reopens that bank;\n"
           "a bank saved by \"Save bank\" (Drums.kelpo) opens as it was saved, its sources loaded afresh.\n"
           "\n"
           "  -h, --help     show this help\n"
           "  -V, --version  show the version\n"
           "  --             what follows is a file, even when it starts with '-'\n"
           "\n"
           "While the bank has unsaved changes it is kept in\n"
           "  "
         + Vesk::UserSettings()
               .getFile()
               .getSiblingFile ("Recovery" + Vesk::BankProject::fileExtension)
               .getFullPathName()
         + "\n"
           "and offered back at the next start if the program stops without quitting.\n"
           "\n"
           "To make a bank without the window: kelpo-export --help\n";
}

void NewProjectApplication::shutdown()
{
    // The window goes before the default look and feel is cleared, because its components use that
    // look and feel while they exist.
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void NewProjectApplication::anotherInstanceStarted (const juce::String&)
{
}

void NewProjectApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
    {
        // The editor decides: quit runs only from its callback, so the editor can hold the close
        // back.
        mainWindow->getEditor().askToClose ([] { juce::JUCEApplication::quit(); });
        return;
    }

    // With no window there is nothing to ask, so it quits at once.
    quit();
}

NewProjectApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (
        title,
        juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    auto editor = std::make_unique<Vesk::KelpoAppWindow>();
    editor->openAudioOutput();
    editor->offerToRestore();
    // The title becomes "origin - name", or the plain name when the origin is empty. The title is
    // captured by value.
    editor->onOriginChanged = [this, title] (const juce::String& origin)
    { setName (origin.isEmpty() ? title : origin + " - " + title); };
    // setContentOwned takes a raw pointer along with ownership, hence release. With resizing on,
    // the window starts at FittedContent's natural size.
    setContentOwned (std::make_unique<FittedContent> (std::move (editor)).release(), true);
    fitToScreen();
    setVisible (true);

    // Up to 25 polls at 200 ms, about five seconds, wait for the window manager's frame.
    framePollsLeft = 25;
    startTimer (200);
}

Vesk::KelpoAppWindow& NewProjectApplication::MainWindow::getEditor() const
{
    // Both casts rely on the constructor: the content is always a FittedContent holding a
    // KelpoAppWindow.
    return static_cast<Vesk::KelpoAppWindow&> (static_cast<FittedContent*> (getContentComponent())->getContent());
}

void NewProjectApplication::MainWindow::fitToScreen()
{
    const auto* content = static_cast<FittedContent*> (getContentComponent());
    const auto natural = content->getNaturalBounds();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Before the window is on the desktop its screen bounds mean nothing, so the primary display
    // is used.
    const auto* display = isOnDesktop() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();

    if (display == nullptr)
        return;

    // The frame used here is remembered so timerCallback can tell whether the real one differs.
    frameFittedFor = getKnownFrame().value_or (juce::BorderSize<int> { WindowFit::assumedTitleBarHeight, 0, 0, 0 });

    const auto workArea = WindowFit::workAreaOf (*display);
    const auto scale = WindowFit::scaleToFit (natural, frameFittedFor, workArea);

    // It also resizes when it fits but was shrunk earlier, growing back to natural size after a
    // frame change.
    if (scale >= 1.0 && getContentComponent()->getWidth() >= natural.getWidth())
        return;

    // For example, a natural 1200×900 at scale 0.8 gives content of 960×720.
    const auto width = juce::roundToIntAccurate (natural.getWidth() * scale);
    const auto height = juce::roundToIntAccurate (natural.getHeight() * scale);
    setContentComponentSize (width, height);

    // The frame's top left corner at the work area's top, the whole window across the middle.
    const auto outerWidth = width + frameFittedFor.getLeftAndRight();
    // For example, a work area at x=0 that is 1920 wide, with an outer width of 1000 and a left
    // frame of 0, puts the window at x=460, with the frame's top on the work area's top.
    setTopLeftPosition (workArea.getX() + (workArea.getWidth() - outerWidth) / 2 + frameFittedFor.getLeft(),
                        workArea.getY() + frameFittedFor.getTop());
}

std::optional<juce::BorderSize<int>> NewProjectApplication::MainWindow::getKnownFrame() const
{
    // An empty frame counts as not yet told.
    if (const auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent(); frame && ! frame->isEmpty())
            return *frame;

    return std::nullopt;
}

void NewProjectApplication::MainWindow::timerCallback()
{
    if (const auto frame = getKnownFrame())
    {
        stopTimer();

        // Refits only when the real frame differs from the one assumed, avoiding a needless move.
        if (*frame != frameFittedFor)
            fitToScreen();
    }
    else if (--framePollsLeft <= 0)
    {
        // No window manager has framed it (a bare X server): the room kept for a title bar stays.
        stopTimer();
    }
}

void NewProjectApplication::MainWindow::openFiles (const juce::StringArray& paths)
{
    getEditor().openFiles (paths);
}

void NewProjectApplication::MainWindow::closeButtonPressed()
{
    // The close button takes the same path as a system quit, so the editor is asked first.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
