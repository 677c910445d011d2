/*
 * The editor's main window. It lays out the slot components, the bank number and name fields, the
 * status line and the Export button, and wires each of them to the bank document and to its
 * helpers: opener, card opener, checks, projects, recovery and the export flow. It is also the
 * command target that answers menu and keyboard commands, passing each slot's play commands to
 * that slot, and it builds the popup menu from the same commands so ticks and greying agree. A
 * timer polls the slots' files on disk, and modal questions guard closing and restoring through
 * one shared question member. Every audio callback goes to the mixer.
 */
#include "editor/KelpoAppWindow.h"

#include "bank/writing/ExportEstimate.h"
#include "editor/AudioOutputPanel.h"

#include "slot/CommandTable.h"
#include "style/CommandMenuItem.h"
#include "style/EmbeddedFont.h"

namespace Vesk
{
KelpoAppWindow::KelpoAppWindow()
    : KelpoAppWindow (juce::File())
{
}

// An empty folder selects UserSettings' default construction, and any other folder is passed on to
// it.
KelpoAppWindow::KelpoAppWindow (const juce::File& settingsFolder)
    : settings (settingsFolder == juce::File() ? UserSettings() : UserSettings (settingsFolder))
{
    // The size is fixed; resized places the slots and the bottom row against these numbers.
    setSize (532, 719);
    setLookAndFeel (&mainLookAndFeel);
    setWantsKeyboardFocus (true);
    setTitle ("Bank editor");

    // Each slot's callbacks capture its index, so every slot reports to the opener and to checks
    // under its own number.
    for (int i = 0; i < numSlots; ++i)
        setUpSlot (i);

    addAndMakeVisible (tooltipWindow);
    setUpExport();
    projects.onChanged = [this] { updateTitle(); };

    bankNameLabel.setComponentID ("bankNameCaption");
    bankNameField.setComponentID ("bankName");
    bankNumberLabel.setComponentID ("bankNumberCaption");
    bankNumberField.setComponentID ("bankNumber");

    setUpCaption (bankNameLabel);
    setUpBankField (bankNameField, "Name the bank", 8, {});
    // Edits go straight to the document. bankDetailsChanged writes back with dontSendNotification,
    // so the change doesn't loop.
    bankNameField.onTextChange = [this] { document.setBankName (bankNameField.getText()); };
    setUpCaption (bankNumberLabel);
    // The bank number takes at most two characters, digits only. The name takes at most eight, any
    // character, because an empty allowed-characters string restricts nothing.
    setUpBankField (bankNumberField, "This should be a number between 1 and 99", 2, "0123456789");
    bankNumberField.onTextChange = [this] { document.setBankNumber (bankNumberField.getText()); };

    addAndMakeVisible (statusLine);

    // The window registers its own commands first and then each slot's. Its getCommandInfo and
    // perform also serve the slots' play commands.
    commands.registerAllCommandsForTarget (this);

    for (auto& slot : slots)
        commands.registerAllCommandsForTarget (&slot);

    // Listening to the document keeps the bank fields and the title current. The timer drives
    // checkFilesOnDisk every fileCheckPeriodMs.
    document.addListener (this);
    startTimer (fileCheckPeriodMs);

    // Over the slots; it goes at the next action or click.
    addChildComponent (banner);
    banner.dismissOnCommandsOf (commands);
    // With true, the banner hears mouse events from every child as well, so a click anywhere in
    // the window reaches it.
    addMouseListener (&banner, true);
    // A status text too long for its line goes whole to the banner, keeping its failure colour.
    statusLine.onOverflow = [this] (const juce::String& whole, bool isFailure) { banner.show (whole, isFailure); };
}

void KelpoAppWindow::setUpExport()
{
    exportButton.setComponentID ("export");
    exportButton.setButtonText ("Export");
    exportButton.setTooltip ("Browse for export location");
    // Clicking Export leaves the keyboard focus where it was, so a focused slot keeps it.
    exportButton.setMouseClickGrabsKeyboardFocus (false);
    exportButton.onClick = [this] { exportFlow.chooseFolder(); };
    addAndMakeVisible (exportButton);

    // What an export comes to, each part of the editor takes its share of.
    exportFlow.onFinished = [this]
    {
        // Files are rechecked first, so the missing marks are current before the other parts react
        // to the export.
        checkFilesOnDisk();
        cardOpener.exported (exportFlow.getLastExportFolder());
        // Each part gets the same folder. The failures handed to checks are empty after an export
        // that went through.
        checks.exportFailed (exportFlow.getLastFailures());
        projects.exported (exportFlow.getLastExportFolder());
        recovery.exported (exportFlow.getLastExportFolder());
    };
    exportFlow.findProblems = [this]
    {
        // Rechecked just before asking, so a file that vanished since the last timer tick is
        // counted as a problem.
        checkFilesOnDisk();
        return checks.problemsBeforeExport();
    };
}

void KelpoAppWindow::setUpSlot (int i)
{
    auto& slot = slots[(size_t) i];
    // Component IDs run "slot1" upward, one more than the index.
    slot.setComponentID ("slot" + juce::String (i + 1));
    slot.onFileDragHover = [this, i] (const juce::StringArray& files, bool hovering)
    { opener.highlightDropTargets (i, files, hovering); };
    slot.onFilesDropped = [this, i] (const juce::StringArray& files) { opener.loadFilesFrom (i, files); };
    slot.onLoadFinished = [this, i] (const juce::String& failure, const juce::String& warning)
    { opener.reportLoad (i, failure, warning); };
    slot.onMessage = [this] (const juce::String& text, bool isFailure) { statusLine.show (text, isFailure); };
    // said remembers the text this slot last put up. An empty text withdraws exactly that text,
    // and a repeated hover text is shown again only when the status line now says something else.
    // For example, a hover that sends the same text many times shows it once, and once more only
    // after another message has replaced it.
    slot.onDropHover = [this, said = juce::String()] (const juce::String& whatADropDoes) mutable
    {
        if (whatADropDoes.isEmpty())
            statusLine.withdraw (std::exchange (said, {}));
        else if (std::exchange (said, whatADropDoes) != whatADropDoes || statusLine.getText() != whatADropDoes)
            statusLine.show (whatADropDoes, false);
    };
    // Resampler and dither are read at each call, so a change in the menu reaches the previews.
    slot.getPreview().exportChoices = [this] {
        return BankExporter::Writing { settings.getResampler(), settings.getDither(), std::nullopt };
    };
    // Each slot starts with the saved threshold; setSilenceThreshold keeps slots and settings in
    // step afterwards.
    slot.setSilenceThreshold (settings.getSilenceThreshold());
    slot.onBrowse = [this, i] { opener.chooseFileFor (i); };
    slot.onLocate = [this, i] { opener.chooseLocationFor (i); };
    slot.setCommandManager (commands);
    slot.onNameEntered = [this, i] (const juce::String& problem) { checks.nameEntered (i, problem); };
    addAndMakeVisible (slot);
}

// Pointers into the slots' previews, in slot order, that stay valid only while the slots live.
std::vector<juce::AudioSource*> KelpoAppWindow::previewsOf (Slots& slots)
{
    std::vector<juce::AudioSource*> previews;

    for (auto& slot : slots)
        previews.push_back (&slot.getPreview());

    return previews;
}

KelpoAppWindow::~KelpoAppWindow()
{
    // The dialog goes before the device manager it shows, and the audio device goes next: a callback must
    // never find a slot's preview half released. Then the export stops, removing what it half wrote.
    if (audioOutputDialog != nullptr)
        delete audioOutputDialog.getComponent();

    // Detached from the banner and from the command manager, so neither calls into a window that
    // is being destroyed.
    removeMouseListener (&banner);
    commands.setFirstCommandTarget (nullptr);
    shutdownAudio();
    exportFlow.cancel();
    document.removeListener (this);

    // The look-and-feel pointers are cleared before the look-and-feel members they point to are
    // destroyed.
    setLookAndFeel (nullptr);
    bankNameField.setLookAndFeel (nullptr);
    bankNumberField.setLookAndFeel (nullptr);
}

void KelpoAppWindow::openAudioOutput()
{
    // The machine's kinds of output, unless the manager was given types before.
    if (deviceManager.getCurrentDeviceTypeObject() == nullptr)
        outputs.offer (AudioOutputs::ofTheMachine());

    // Without an output device the error is ignored: everything but the preview still works, and Play says so.
    const auto chosen = settings.getAudioOutput();
    // Opens no inputs and two outputs, trying the saved device state first when there is one.
    setAudioChannels (0, 2, chosen.get());

    // The device chosen before is gone (unplugged, or another machine): the default one rather than none.
    if (chosen != nullptr && deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialiseWithDefaultDevices (0, 2);

    // The message counts as a failure only when no device at all could be opened; when the default
    // device stands in, it shows as plain news.
    if (const auto missing = outputs.describeMissing (chosen.get()); missing.isNotEmpty())
        statusLine.show (missing, deviceManager.getCurrentAudioDevice() == nullptr);
}

void KelpoAppWindow::showAudioOutputDialog()
{
    // Only one dialog at a time: while the safe pointer still sees the open one, that dialog is
    // brought to the front.
    if (audioOutputDialog != nullptr)
    {
        audioOutputDialog->toFront (true);
        return;
    }

    audioOutputDialog = AudioOutputPanel::showDialog (outputs, settings, *this);
}

void KelpoAppWindow::setUpCaption (juce::Label& caption)
{
    caption.setJustificationType (juce::Justification::left);
    caption.setEditable (false, false, false);
    caption.setFont (getEmbeddedFont().withPointHeight (10.0f));
    addAndMakeVisible (caption);
}

void KelpoAppWindow::setUpBankField (juce::Label& field, const juce::String& tooltip, int maxLength,
                                     const juce::String& allowedCharacters)
{
    field.setLookAndFeel (&textFieldLookAndFeel);
    field.setJustificationType (juce::Justification::left);
    field.setEditable (true, false, false);
    field.setFont (getEmbeddedFont().withPointHeight (14.0f));
    field.setTooltip (tooltip);
    // The label creates its text editor only when editing starts, so the indents and restrictions
    // are applied each time the editor shows.
    field.onEditorShow = [&field, maxLength, allowedCharacters]
    {
        if (auto* editor = field.getCurrentTextEditor())
        {
            editor->setIndents (8, 7);
            editor->setInputRestrictions (maxLength, allowedCharacters);
        }
    };
    addAndMakeVisible (field);
}

void KelpoAppWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void KelpoAppWindow::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Rows sit 162 pixels apart from y = 8, at 8, 170, 332 and 494. The y bound stops before a
    // fifth row at 656, and the row bound stops at numSlots / 2 rows. Even slots take the left
    // column at x = 8 and odd slots the right column at the middle plus 4.
    for (int y = 8, row = 0; y < 656 && row < numSlots / 2; y += 162, ++row)
    {
        slots[(size_t) (2 * row)].setBounds (8, y, 254, 154);
        slots[(size_t) (2 * row + 1)].setBounds (w / 2 + 4, y, 254, 154);
    }

    // The bottom 63 pixels hold the captions at h - 63 and the fields and button at h - 43. The
    // banner covers everything above them.
    bankNumberLabel.setBounds (8, h - 63, 160, 20);
    bankNumberField.setBounds (8, h - 43, 160, 35);
    bankNameLabel.setBounds (173, h - 63, 160, 20);
    bankNameField.setBounds (173, h - 43, 160, 35);
    statusLine.setBounds (w - 168, h - 63, 160, 20);
    exportButton.setBounds (w - 168, h - 43, 160, 35);
    banner.setBounds (8, 8, w - 16, h - 73);
}

void KelpoAppWindow::mouseDown (const juce::MouseEvent& event)
{
    // A click on the background takes the focus out of a text field, so that the keys work again.
    grabKeyboardFocus();

    // A popup-menu click opens the menu at the mouse.
    if (event.mods.isPopupMenu())
        showMenu (true);
}

void KelpoAppWindow::showMenu (bool atMouse)
{
    // Drawn as the window is, whatever the program's default look; from the keyboard, at the first slot's corner.
    auto menu = createMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    const auto options = juce::PopupMenu::Options().withTargetComponent (this);
    // From the keyboard, the menu aims at a 1-by-1 area at (16, 16), which lies inside the first
    // slot starting at (8, 8).
    menu.showMenuAsync (atMouse
                            ? options.withMousePosition()
                            : options.withTargetScreenArea (localAreaToGlobal (juce::Rectangle<int> (16, 16, 1, 1))));
}

void KelpoAppWindow::parentHierarchyChanged()
{
    // Moves the key listener to the new top-level window, because that is where the keys arrive.
    commandKeys.listenAtWindow();
}

void KelpoAppWindow::visibilityChanged()
{
    // The window's keys work from the start, before anything has been clicked.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

namespace
{
    Levels levelsOf (juce::CommandID command)
    {
        // Only the two levels commands are passed here; any other ID would read as eachSample.
        return command == CommandIDs::levelsBankAsOne ? Levels::bankAsOne : Levels::eachSample;
    }
} // namespace

juce::PopupMenu KelpoAppWindow::createMenu()
{
    // What is ticked or greyed is the editor's, wherever the focus is.
    const CommandKeys::EditorAsTarget target (commandKeys);
    juce::PopupMenu menu;
    menu.addSectionHeader (ExportEstimate::describeBank (document.getContents()));
    // Their keys say when there is nothing to undo or redo; the menu greys them instead.
    addCommandItem (menu, commands, CommandIDs::undo, document.canUndo());
    addCommandItem (menu, commands, CommandIDs::redo, document.canRedo());
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::openBank);
    // Recent projects go right after Open.
    projects.addRecentTo (menu);
    addCommandItem (menu, commands, CommandIDs::saveBank);
    addCommandItem (menu, commands, CommandIDs::saveBankAs);
    addCommandItem (menu, commands, CommandIDs::openCard);
    addCommandItem (menu, commands, CommandIDs::exportBank);
    addCommandItem (menu, commands, CommandIDs::stopAll);
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::audioOutput);

    juce::PopupMenu thresholds;

    // One item for each entry of the thresholds table, with IDs running on from silenceThreshold1.
    for (size_t i = 0; i < CommandTable::silenceThresholds.size(); ++i)
        addCommandItem (thresholds, commands, CommandIDs::silenceThreshold1 + (int) i);

    menu.addSubMenu ("Silence threshold", thresholds);
    addCommandItem (menu, commands, CommandIDs::highQualityResampling);
    addCommandItem (menu, commands, CommandIDs::ditherTo16Bits);

    juce::PopupMenu levels;

    for (const auto command : { CommandIDs::levelsEachSample, CommandIDs::levelsBankAsOne })
        addCommandItem (levels, commands, command);

    menu.addSubMenu ("Levels", levels);
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::quit);
    return menu;
}

juce::ApplicationCommandTarget* KelpoAppWindow::getNextCommandTarget()
{
    // After this window, commands go to the nearest parent component that is a command target.
    return findFirstTargetParentComponent();
}

void KelpoAppWindow::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    // The per-slot play IDs are listed here too, so their keys work when no slot has the focus;
    // getCommandInfo and perform pass them on to the slot.
    for (int i = 0; i < numSlots; ++i)
        ids.add (CommandIDs::playSlot (i));

    for (int i = 0; i < numSlots; ++i)
        ids.add (CommandIDs::playSourceSlot (i));

    ids.addArray (std::initializer_list<juce::CommandID> {
        CommandIDs::stopAll, CommandIDs::undo, CommandIDs::redo, CommandIDs::openBank, CommandIDs::openCard,
        CommandIDs::exportBank, CommandIDs::audioOutput, CommandIDs::highQualityResampling, CommandIDs::ditherTo16Bits,
        CommandIDs::levelsEachSample, CommandIDs::levelsBankAsOne, CommandIDs::quit, CommandIDs::focusLeft,
        CommandIDs::focusRight, CommandIDs::focusUp, CommandIDs::focusDown });
    ids.addArray ({ CommandIDs::saveBank, CommandIDs::saveBankAs });
    ids.addArray ({ CommandIDs::showMenu, CommandIDs::focusWindow });

    for (size_t i = 0; i < CommandTable::silenceThresholds.size(); ++i)
        ids.add (CommandIDs::silenceThreshold1 + (int) i);
}

void KelpoAppWindow::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    // A slot's number key plays it wherever the focus is.
    if (CommandTable::isInRange (command, CommandIDs::playSlot (0), numSlots))
    {
        // For example, playSlot (0) + 3 goes to the fourth slot, which fills in the info itself.
        slots[(size_t) (command - CommandIDs::playSlot (0))].getCommandInfo (command, info);
        return;
    }

    if (CommandTable::isInRange (command, CommandIDs::playSourceSlot (0), numSlots))
    {
        slots[(size_t) (command - CommandIDs::playSourceSlot (0))].getCommandInfo (command, info);
        return;
    }

    CommandTable::describe (command, info);

    // Thresholds are stored as floats, so the tick compares the stored value approximately against
    // the table entry.
    if (CommandTable::isInRange (command, CommandIDs::silenceThreshold1, CommandTable::silenceThresholds.size()))
    {
        const auto level = CommandTable::silenceThresholds[(size_t) (command - CommandIDs::silenceThreshold1)];
        info.setTicked (juce::approximatelyEqual (settings.getSilenceThreshold(), level));
        return;
    }

    // Undo and redo are active with nothing to take back or do again: their keys say so.
    switch (command)
    {
        case CommandIDs::undo:
            // With something to undo, the undo description is appended after a space to the name
            // CommandTable gave.
            if (document.canUndo())
                info.shortName << " " << document.getUndoDescription();
            break;
        case CommandIDs::redo:
            if (document.canRedo())
                info.shortName << " " << document.getRedoDescription();
            break;
        // Greyed while an export runs.
        case CommandIDs::exportBank: info.setActive (! isExporting()); break;
        case CommandIDs::highQualityResampling:
            info.setTicked (settings.getResampler() == Resampler::highQuality);
            break;
        case CommandIDs::ditherTo16Bits: info.setTicked (settings.getDither()); break;
        case CommandIDs::levelsEachSample:
        case CommandIDs::levelsBankAsOne: info.setTicked (document.getContents().levels == levelsOf (command)); break;
        default: break;
    }
}

bool KelpoAppWindow::perform (const InvocationInfo& info)
{
    const auto command = info.commandID;

    // Play commands are the slot's to perform, whatever has the focus.
    if (CommandTable::isInRange (command, CommandIDs::playSlot (0), numSlots))
        return slots[(size_t) (command - CommandIDs::playSlot (0))].perform (info);

    if (CommandTable::isInRange (command, CommandIDs::playSourceSlot (0), numSlots))
        return slots[(size_t) (command - CommandIDs::playSourceSlot (0))].perform (info);

    if (CommandTable::isInRange (command, CommandIDs::silenceThreshold1, CommandTable::silenceThresholds.size()))
    {
        setSilenceThreshold (CommandTable::silenceThresholds[(size_t) (command - CommandIDs::silenceThreshold1)]);
        return true;
    }

    switch (command)
    {
        case CommandIDs::undo: undo(); break;
        case CommandIDs::redo: redo(); break;
        case CommandIDs::openBank: opener.chooseBank(); break;
        case CommandIDs::openCard: cardOpener.chooseCard(); break;
        case CommandIDs::exportBank: exportFlow.chooseFolder(); break;
        case CommandIDs::stopAll: stopAll(); break;
        case CommandIDs::audioOutput: showAudioOutputDialog(); break;
        case CommandIDs::quit: quit(); break;
        case CommandIDs::saveBank: projects.save(); break;
        case CommandIDs::saveBankAs: projects.chooseFileToSaveAs(); break;
        case CommandIDs::highQualityResampling:
            // Switches between the two resamplers. Any stored value other than highQuality turns
            // highQuality on.
            settings.setResampler (settings.getResampler() == Resampler::highQuality ? Resampler::lagrange
                                                                                     : Resampler::highQuality);
            break;
        case CommandIDs::ditherTo16Bits: settings.setDither (! settings.getDither()); break;
        case CommandIDs::levelsEachSample:
        case CommandIDs::levelsBankAsOne: document.setLevels (levelsOf (command)); break;
        case CommandIDs::focusLeft:
        case CommandIDs::focusRight:
        case CommandIDs::focusUp:
        case CommandIDs::focusDown: moveFocus (command); break;
        case CommandIDs::showMenu: showMenu (false); break;
        case CommandIDs::focusWindow: grabKeyboardFocus(); break;
        // Unknown IDs return false, so the manager can try the next target.
        default: return false;
    }

    return true;
}

void KelpoAppWindow::askToClose (std::function<void()> close)
{
    // While a question is open, another close request is ignored, so repeated clicks don't stack
    // dialogs.
    if (question != nullptr)
        return;

    // A bank without a sample, and no saved file behind it, holds nothing worth a question.
    const auto& bankSlots = document.getContents().slots;
    const auto holdsSamples = std::any_of (bankSlots.begin(), bankSlots.end(),
                                           [] (const BankSlot& slot)
                                           { return slot.isLoaded() || slot.getFile() != juce::File(); });

    // Closes without asking in three cases: an empty bank with no project file, no unsaved
    // changes, or no unexported changes. Only a bank that is both unsaved and unexported gets the
    // question.
    if ((! holdsSamples && projects.getFile() == juce::File()) || ! document.hasUnsavedChanges()
        || ! document.hasUnexportedChanges())
    {
        recovery.discard();
        close();
        return;
    }

    const auto& bank = document.getContents();
    // The bank is named after its project file when there is one, and otherwise by its number and
    // quoted name.
    const auto name = projects.getFile() != juce::File() ? projects.getFile().getFileName()
                                                         : "Bank " + bank.bankNumber + " \"" + bank.bankName + "\"";
    question = std::make_unique<juce::AlertWindow> ("Save changes to " + name + "?",
                                                    "The bank has changes that are neither saved nor exported.",
                                                    juce::MessageBoxIconType::QuestionIcon, this);
    question->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    // The platforms' own key for it (Cmd+D on macOS).
    question->addButton ("Don't save", 2, juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0));
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    question->enterModalState (true,
                               juce::ModalCallbackFunction::create (
                                   [safe = juce::Component::SafePointer<KelpoAppWindow> (this), close] (int answer)
                                   {
                                       if (safe == nullptr)
                                           return;

                                       // Moving the alert out releases it at the end of the
                                       // callback and frees question for the next request.
                                       const auto asked = std::move (safe->question);

                                       // Any answer other than 1 or 2, Cancel included, leaves the
                                       // window open.
                                       if (answer == 1)
                                       {
                                           // close waits for the save's callback. The recovery
                                           // file is discarded only if the window still exists by
                                           // then, and close is called either way.
                                           safe->projects.save (
                                               [safe, close]
                                               {
                                                   if (safe != nullptr)
                                                       safe->recovery.discard();

                                                   close();
                                               });
                                       }
                                       else if (answer == 2)
                                       {
                                           safe->recovery.discard();
                                           close();
                                       }
                                   }),
                               false);
}

void KelpoAppWindow::offerToRestore()
{
    const auto left = recovery.getLeftFile();

    // There is nothing to offer without a left file, and no offer is made while another question
    // is open.
    if (left == juce::File() || question != nullptr)
        return;

    question = std::make_unique<juce::AlertWindow> (
        "Restore the bank?",
        "The program stopped without quitting while a bank had changes that weren't saved. It was kept: restore it?",
        juce::MessageBoxIconType::QuestionIcon, this);
    question->addButton ("Restore", 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Discard", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    question->enterModalState (true,
                               juce::ModalCallbackFunction::create (
                                   [safe = juce::Component::SafePointer<KelpoAppWindow> (this), left] (int answer)
                                   {
                                       if (safe == nullptr)
                                           return;

                                       const auto asked = std::move (safe->question);
                                       // takeOver hands the recovery file to this run. It happens
                                       // at once when the offer is declined or restore returns
                                       // false; otherwise restore calls it later.
                                       const auto takeOver = [safe]
                                       {
                                           if (safe != nullptr)
                                               safe->recovery.takeOver();
                                       };

                                       // Until the kept bank's loads are done, its file stays as it was.
                                       if (answer != 1 || ! safe->projects.restore (left, takeOver))
                                           takeOver();
                                   }),
                               false);
}

void KelpoAppWindow::quit()
{
    // As the window's close button does, so that the program can see to what is still running.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void KelpoAppWindow::stopAll()
{
    // Stops every slot's preview and touches nothing else.
    for (auto& slot : slots)
        slot.getPreview().stop();
}

void KelpoAppWindow::moveFocus (juce::CommandID direction)
{
    // The slots stand in two columns: left and right move within a row, up and down between rows.
    auto focused = -1;

    // The last focused slot found wins, and -1 means none.
    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].hasKeyboardFocus (true))
            focused = i;

    auto next = 0;

    // For example, with slot 3 focused in the right column, left gives 2, right stays at 3, up
    // gives 1, and down gives 5 if slot 5 exists. With nothing focused, the first slot takes the
    // focus.
    if (focused >= 0)
    {
        const auto column = focused % 2;

        if (direction == CommandIDs::focusLeft)
            next = column == 1 ? focused - 1 : focused;
        else if (direction == CommandIDs::focusRight)
            next = column == 0 ? focused + 1 : focused;
        else if (direction == CommandIDs::focusUp)
            next = focused >= 2 ? focused - 2 : focused;
        else
            next = focused + 2 < numSlots ? focused + 2 : focused;
    }

    slots[(size_t) next].grabKeyboardFocus();
}

void KelpoAppWindow::undo()
{
    // The description is read before undoing, because afterwards it would name the next step.
    const auto what = document.getUndoDescription();

    if (document.undo())
        statusLine.show ("Undone: " + what, false);
    else
        statusLine.show ("Nothing to undo", false);
}

void KelpoAppWindow::redo()
{
    const auto what = document.getRedoDescription();

    // As with undo, the description is taken before redoing, since redo moves the history.
    if (document.redo())
        statusLine.show ("Redone: " + what, false);
    else
        statusLine.show ("Nothing to redo", false);
}

void KelpoAppWindow::setSilenceThreshold (float decibels)
{
    // Settings and every slot get the same value, so the ticked menu item and the slots agree.
    settings.setSilenceThreshold (decibels);

    for (auto& slot : slots)
        slot.setSilenceThreshold (decibels);
}

void KelpoAppWindow::filesDropped (const juce::StringArray& files, int x, int y)
{
    auto onSlot = -1;

    // When slot bounds overlap, the later slot wins. A drop outside all slots leaves onSlot at -1
    // for the opener.
    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].getBounds().contains (x, y))
            onSlot = i;

    // A folder that holds bank folders is a card: it opens in the card window.
    if (files.size() == 1 && CardOpener::isCard (juce::File (files[0])))
    {
        // Only a single dropped folder can be taken as a card; several files always go to the
        // opener.
        cardOpener.openCard (juce::File (files[0]));
        return;
    }

    opener.filesDropped (files, onSlot);
}

void KelpoAppWindow::bankDetailsChanged()
{
    const auto& contents = document.getContents();
    // dontSendNotification keeps these updates from calling onTextChange back into the document.
    bankNumberField.setText (contents.bankNumber, juce::dontSendNotification);
    bankNameField.setText (contents.bankName, juce::dontSendNotification);
    updateTitle();
}

void KelpoAppWindow::updateTitle()
{
    const auto from = document.getContents().reopenedFrom;
    // For example, a bank reopened from folder B inside folder C reads "B of C", and a project's
    // description replaces that. onOriginChanged fires only when the text differs from the last
    // one.
    auto cameFrom = from == juce::File() ? juce::String()
                                         : from.getFileName() + " of " + from.getParentDirectory().getFileName();

    if (const auto project = projects.describe(); project.isNotEmpty())
        cameFrom = project;

    if (std::exchange (origin, cameFrom) != cameFrom && onOriginChanged != nullptr)
        onOriginChanged (cameFrom);
}

void KelpoAppWindow::timerCallback()
{
    checkFilesOnDisk();
}

void KelpoAppWindow::checkFilesOnDisk()
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = document.getSlot (i);
        // A slot counts as missing only when it is loaded and its file is gone from disk; an
        // unloaded slot is never flagged.
        const auto missing = slot.isLoaded() && ! slot.getFile().existsAsFile();
        slots[(size_t) i].showFileMissing (missing);
        checks.setFileMissing (i, missing);
    }
}

void KelpoAppWindow::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // The audio callbacks only forward to the mixer, and the window mixes nothing itself.
    mixer.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void KelpoAppWindow::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    mixer.getNextAudioBlock (block);
}

void KelpoAppWindow::releaseResources()
{
    mixer.releaseResources();
}
} // namespace Vesk
