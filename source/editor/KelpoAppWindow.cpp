#include "editor/KelpoAppWindow.h"

#include "editor/AudioOutputPanel.h"

#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"
#include "bank/writing/BankFolder.h"
#include "slot/CommandTable.h"
#include "style/CommandMenuItem.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace Vesk
{
KelpoAppWindow::KelpoAppWindow()
    : KelpoAppWindow (juce::File())
{
}

KelpoAppWindow::KelpoAppWindow (const juce::File& settingsFolder)
    : settings (settingsFolder == juce::File() ? UserSettings() : UserSettings (settingsFolder))
{
    setSize (532, 719);
    setLookAndFeel (&mainLookAndFeel);
    setWantsKeyboardFocus (true);
    setTitle ("Bank editor");

    for (int i = 0; i < numSlots; ++i)
        setUpSlot (i);

    addAndMakeVisible (tooltipWindow);

    exportButton.setComponentID ("export");
    exportButton.setButtonText ("Export");
    exportButton.setTooltip ("Browse for export location");
    exportButton.setMouseClickGrabsKeyboardFocus (false);
    exportButton.onClick = [this] { chooseExportFolder(); };
    addAndMakeVisible (exportButton);

    bankNameLabel.setComponentID ("bankNameCaption");
    bankNameField.setComponentID ("bankName");
    bankNumberLabel.setComponentID ("bankNumberCaption");
    bankNumberField.setComponentID ("bankNumber");

    setUpCaption (bankNameLabel);
    setUpBankField (bankNameField, "Name the bank", 8, {});
    bankNameField.onTextChange = [this] { document.setBankName (bankNameField.getText()); };
    setUpCaption (bankNumberLabel);
    setUpBankField (bankNumberField, "This should be a number between 1 and 99", 2, "0123456789");
    bankNumberField.onTextChange = [this] { document.setBankNumber (bankNumberField.getText()); };

    addAndMakeVisible (statusLine);

    commands.registerAllCommandsForTarget (this);

    for (auto& slot : slots)
        commands.registerAllCommandsForTarget (&slot);

    document.addListener (this);
    startTimer (fileCheck, fileCheckPeriodMs);
}

void KelpoAppWindow::setUpSlot (int i)
{
    auto& slot = slots[(size_t) i];
    slot.setComponentID ("slot" + juce::String (i + 1));
    slot.onFileDragHover = [this, i] (const juce::StringArray& files, bool hovering)
    { highlightDropTargets (i, files, hovering); };
    slot.onFilesDropped = [this, i] (const juce::StringArray& files) { loadFilesFrom (i, files); };
    slot.onLoadFinished = [this, i] (const juce::String& failure, const juce::String& warning)
    { reportLoad (i, failure, warning); };
    slot.onMessage = [this] (const juce::String& text, bool isFailure) { statusLine.show (text, isFailure); };
    slot.setSilenceThreshold (settings.getSilenceThreshold());
    slot.onBrowse = [this, i] { chooseFileFor (i); };
    slot.setCommandManager (commands);
    addAndMakeVisible (slot);
}

KelpoAppWindow::~KelpoAppWindow()
{
    // The dialog goes before the device manager it shows, and the audio device goes next: a callback must
    // never find a slot's preview half released.
    if (audioOutputDialog != nullptr)
        delete audioOutputDialog.getComponent();

    if (keysWindow != nullptr)
        keysWindow->removeKeyListener (&commandKeys);

    commands.setFirstCommandTarget (nullptr);
    shutdownAudio();
    runningExport.reset();
    document.removeListener (this);

    setLookAndFeel (nullptr);
    bankNameField.setLookAndFeel (nullptr);
    bankNumberField.setLookAndFeel (nullptr);
}

void KelpoAppWindow::openAudioOutput()
{
    // Without an output device the error is ignored: everything but the preview still works, and Play says so.
    const auto chosen = settings.getAudioOutput();
    setAudioChannels (0, 2, chosen.get());

    // The device chosen before is gone (unplugged, or another machine): the default one rather than none.
    if (chosen != nullptr && deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialiseWithDefaultDevices (0, 2);
}

void KelpoAppWindow::showAudioOutputDialog()
{
    if (audioOutputDialog != nullptr)
    {
        audioOutputDialog->toFront (true);
        return;
    }

    audioOutputDialog = AudioOutputPanel::showDialog (deviceManager, settings, *this);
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

    for (int y = 8, row = 0; y < 656 && row < numSlots / 2; y += 162, ++row)
    {
        slots[(size_t) (2 * row)].setBounds (8, y, 254, 154);
        slots[(size_t) (2 * row + 1)].setBounds (w / 2 + 4, y, 254, 154);
    }

    bankNumberLabel.setBounds (8, h - 63, 160, 20);
    bankNumberField.setBounds (8, h - 43, 160, 35);
    bankNameLabel.setBounds (173, h - 63, 160, 20);
    bankNameField.setBounds (173, h - 43, 160, 35);
    statusLine.setBounds (w - 168, h - 63, 160, 20);
    exportButton.setBounds (w - 168, h - 43, 160, 35);
}

void KelpoAppWindow::mouseDown (const juce::MouseEvent& event)
{
    // A click on the background takes the focus out of a text field, so that the keys work again.
    grabKeyboardFocus();

    if (event.mods.isPopupMenu())
    {
        // Drawn as the window is, whatever the program's default look.
        auto menu = createMenu();
        menu.setLookAndFeel (&getLookAndFeel());
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
    }
}

void KelpoAppWindow::parentHierarchyChanged()
{
    // The keys are heard where they all arrive: at the window, the editor itself when it has none.
    auto* window = getTopLevelComponent();

    if (window == keysWindow.getComponent())
        return;

    if (keysWindow != nullptr)
        keysWindow->removeKeyListener (&commandKeys);

    keysWindow = window;
    keysWindow->addKeyListener (&commandKeys);
}

KelpoAppWindow::TargetWhileUnfocused::TargetWhileUnfocused (KelpoAppWindow& e)
    : editor (e),
      unfocused (! e.hasKeyboardFocus (true))
{
    // Nothing in the editor has the focus: the manager would look for the commands outside it.
    if (unfocused)
        editor.commands.setFirstCommandTarget (&editor);
}

KelpoAppWindow::TargetWhileUnfocused::~TargetWhileUnfocused()
{
    if (unfocused)
        editor.commands.setFirstCommandTarget (nullptr);
}

bool KelpoAppWindow::CommandKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const TargetWhileUnfocused target (editor);

    // Without a component to tell, a key whose command can't be done now passes on quietly, with no alert sound.
    return editor.commands.getKeyMappings()->keyPressed (key, nullptr);
}

void KelpoAppWindow::visibilityChanged()
{
    // The window's keys work from the start, before anything has been clicked.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

juce::PopupMenu KelpoAppWindow::createMenu()
{
    // What is ticked or greyed is the editor's, wherever the focus is.
    const TargetWhileUnfocused target (*this);
    juce::PopupMenu menu;
    // Their keys say when there is nothing to undo or redo; the menu greys them instead.
    addCommandItem (menu, commands, CommandIDs::undo, document.canUndo());
    addCommandItem (menu, commands, CommandIDs::redo, document.canRedo());
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::openBank);
    addCommandItem (menu, commands, CommandIDs::exportBank);
    addCommandItem (menu, commands, CommandIDs::stopAll);
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::audioOutput);

    juce::PopupMenu thresholds;

    for (size_t i = 0; i < CommandTable::silenceThresholds.size(); ++i)
        addCommandItem (thresholds, commands, CommandIDs::silenceThreshold1 + (int) i);

    menu.addSubMenu ("Silence threshold", thresholds);
    addCommandItem (menu, commands, CommandIDs::highQualityResampling);
    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::quit);
    return menu;
}

juce::ApplicationCommandTarget* KelpoAppWindow::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void KelpoAppWindow::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (int i = 0; i < numSlots; ++i)
        ids.add (CommandIDs::playSlot (i));

    ids.addArray (std::initializer_list<juce::CommandID> {
        CommandIDs::stopAll, CommandIDs::undo, CommandIDs::redo, CommandIDs::openBank, CommandIDs::exportBank,
        CommandIDs::audioOutput, CommandIDs::highQualityResampling, CommandIDs::quit, CommandIDs::focusLeft,
        CommandIDs::focusRight, CommandIDs::focusUp, CommandIDs::focusDown });

    for (size_t i = 0; i < CommandTable::silenceThresholds.size(); ++i)
        ids.add (CommandIDs::silenceThreshold1 + (int) i);
}

void KelpoAppWindow::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    // A slot's number key plays it wherever the focus is.
    if (CommandTable::isInRange (command, CommandIDs::playSlot (0), numSlots))
    {
        slots[(size_t) (command - CommandIDs::playSlot (0))].getCommandInfo (command, info);
        return;
    }

    CommandTable::describe (command, info);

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
            if (document.canUndo())
                info.shortName << " " << document.getUndoDescription();
            break;
        case CommandIDs::redo:
            if (document.canRedo())
                info.shortName << " " << document.getRedoDescription();
            break;
        case CommandIDs::exportBank: info.setActive (! isExporting()); break;
        case CommandIDs::highQualityResampling:
            info.setTicked (settings.getResampler() == Resampler::highQuality);
            break;
        default: break;
    }
}

bool KelpoAppWindow::perform (const InvocationInfo& info)
{
    const auto command = info.commandID;

    if (CommandTable::isInRange (command, CommandIDs::playSlot (0), numSlots))
        return slots[(size_t) (command - CommandIDs::playSlot (0))].perform (info);

    if (CommandTable::isInRange (command, CommandIDs::silenceThreshold1, CommandTable::silenceThresholds.size()))
    {
        setSilenceThreshold (CommandTable::silenceThresholds[(size_t) (command - CommandIDs::silenceThreshold1)]);
        return true;
    }

    switch (command)
    {
        case CommandIDs::undo: undo(); break;
        case CommandIDs::redo: redo(); break;
        case CommandIDs::openBank: chooseBankToOpen(); break;
        case CommandIDs::exportBank: chooseExportFolder(); break;
        case CommandIDs::stopAll: stopAll(); break;
        case CommandIDs::audioOutput: showAudioOutputDialog(); break;
        case CommandIDs::quit: quit(); break;
        case CommandIDs::highQualityResampling:
            settings.setResampler (settings.getResampler() == Resampler::highQuality ? Resampler::lagrange
                                                                                     : Resampler::highQuality);
            break;
        case CommandIDs::focusLeft:
        case CommandIDs::focusRight:
        case CommandIDs::focusUp:
        case CommandIDs::focusDown: moveFocus (command); break;
        default: return false;
    }

    return true;
}

void KelpoAppWindow::quit()
{
    // As the window's close button does, so that the program can see to what is still running.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void KelpoAppWindow::stopAll()
{
    for (auto& slot : slots)
        slot.getPreview().stop();
}

void KelpoAppWindow::moveFocus (juce::CommandID direction)
{
    // The slots stand in two columns: left and right move within a row, up and down between rows.
    auto focused = -1;

    for (int i = 0; i < numSlots; ++i)
        if (slots[(size_t) i].hasKeyboardFocus (true))
            focused = i;

    auto next = 0;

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
    const auto what = document.getUndoDescription();

    if (document.undo())
        statusLine.show ("Undone: " + what, false);
    else
        statusLine.show ("Nothing to undo", false);
}

void KelpoAppWindow::redo()
{
    const auto what = document.getRedoDescription();

    if (document.redo())
        statusLine.show ("Redone: " + what, false);
    else
        statusLine.show ("Nothing to redo", false);
}

void KelpoAppWindow::setSilenceThreshold (float decibels)
{
    settings.setSilenceThreshold (decibels);

    for (auto& slot : slots)
        slot.setSilenceThreshold (decibels);
}

void KelpoAppWindow::chooseBankToOpen()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    bankChooser = std::make_unique<juce::FileChooser> (
        "Select a bank folder to open...", settings.getFolder (UserSettings::Folder::banks, documents), "", true);
    bankChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const juce::FileChooser& chooser)
        {
            const auto folder = chooser.getResult();

            if (safeThis == nullptr || folder == juce::File())
                return;

            safeThis->settings.setFolder (UserSettings::Folder::banks, folder.getParentDirectory());

            if (! safeThis->openBank (folder))
                safeThis->statusLine.show ("Not a bank folder: " + folder.getFullPathName(), true);
        });
}

void KelpoAppWindow::chooseFileFor (int slotIndex)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    sampleChooser = std::make_unique<juce::FileChooser> (
        "Select a " + InputFormats::titleNames() + " file to play...",
        settings.getFolder (UserSettings::Folder::samples, music.isDirectory() ? music : juce::File()),
        InputFormats::browsePatterns(), true, false, nullptr);

    sampleChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this), slotIndex] (const juce::FileChooser& chooser)
        {
            const auto file = chooser.getResult();

            if (safeThis == nullptr || file == juce::File())
                return;

            safeThis->settings.setFolder (UserSettings::Folder::samples, file.getParentDirectory());
            safeThis->loadFilesFrom (slotIndex, { file.getFullPathName() });
        });
}

void KelpoAppWindow::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (files.size() == 1 && juce::File (files[0]).isDirectory())
    {
        if (! openBank (juce::File (files[0])))
            statusLine.show ("Not a bank folder: " + files[0], true);

        return;
    }

    // Files that no slot took, though they landed on one: it says why they can't be loaded.
    for (int i = 0; i < numSlots; ++i)
    {
        if (slots[(size_t) i].getBounds().contains (x, y))
        {
            loadFilesFrom (i, files);
            return;
        }
    }

    statusLine.show (misplacedDropText, true);
}

namespace
{
    bool isLoadable (const juce::String& path)
    {
        const juce::File file (path);
        return SampleLoader::hasAcceptedExtension (file) && ! file.isDirectory();
    }
}

void KelpoAppWindow::highlightDropTargets (int firstSlot, const juce::StringArray& files, bool hovering)
{
    for (int i = firstSlot; i < numSlots; ++i)
    {
        const auto fileIndex = i - firstSlot;
        slots[(size_t) i].setDropHighlight (hovering && fileIndex < files.size() && isLoadable (files[fileIndex]));
    }
}

void KelpoAppWindow::loadFilesFrom (int firstSlot, const juce::StringArray& files)
{
    startAction();
    loadGathered (firstSlot, files);
}

void KelpoAppWindow::startAction()
{
    statusLine.startGathering();
    awaitingLoad.fill (false);
}

void KelpoAppWindow::loadGathered (int firstSlot, const juce::StringArray& files)
{
    // The loads of one drop finish one by one, yet are undone together.
    const auto taken = juce::jmin (files.size(), numSlots - firstSlot);
    const auto step = document.beginStep (taken == 1 ? "Load slot " + juce::String (firstSlot + 1)
                                                     : "Load " + juce::String (taken) + " files");

    for (int i = firstSlot; i < numSlots && i - firstSlot < files.size(); ++i)
    {
        const juce::File file (files[i - firstSlot]);

        if (isLoadable (file.getFullPathName()))
            loadInto (i, file, step);
        else
            statusLine.add (file.getFileName() + ": " + SampleLoader::whyNotLoadable (file), true);
    }

    if (const auto leftOut = files.size() - (numSlots - firstSlot); leftOut > 0)
        statusLine.add (juce::String (leftOut) + (leftOut == 1 ? " file" : " files") + " left out: the bank has "
                            + juce::String (numSlots) + " slots",
                        true);
}

void KelpoAppWindow::loadInto (int slotIndex, const juce::File& file, const BankDocument::Step& step)
{
    awaitingLoad[(size_t) slotIndex] = true;
    slots[(size_t) slotIndex].load ({ .file = SlotRequest (file), .step = step });
}

void KelpoAppWindow::reportLoad (int slotIndex, const juce::String& failure, const juce::String& warning)
{
    const auto awaited = std::exchange (awaitingLoad[(size_t) slotIndex], false);

    // A load with nothing to say leaves the line as it is: a slot reloading the file that an export found
    // changed must not wipe out what the export said.
    if (failure.isEmpty() && warning.isEmpty())
        return;

    // A load the user asked for on its own (a channel choice) is an action of its own.
    if (! awaited)
        startAction();

    // A running export keeps the line for its progress.
    if (isExporting())
        return;

    statusLine.add (failure, true);
    statusLine.add (warning, false);
}

bool KelpoAppWindow::openBank (const juce::File& folder)
{
    const auto bank = BankFolder::read (folder);

    if (! bank)
        return false;

    // A bank that opened whole clears what an earlier one said.
    startAction();

    for (const auto& problem : bank->problems)
        statusLine.add (problem, true);

    // One step, for the details and every slot's load.
    const auto step = document.beginStep ("Open bank " + bank->bankNumber);
    document.setBankNumber (bank->bankNumber, step);
    document.setBankName (bank->bankName, step);
    document.setReopenedFrom (folder, step);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (const auto& sample = bank->samples[(size_t) i])
        {
            SlotRequest request (sample->file);
            request.origin = SlotRequest::Origin::reopenedBank;
            request.sampleName = sample->name;
            awaitingLoad[(size_t) i] = true;
            slot.load ({ .file = request, .step = step });
        }
        else
        {
            slot.clear (step);
        }
    }

    return true;
}

void KelpoAppWindow::openFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;

    if (paths.size() == 1 && juce::File (paths[0]).isDirectory())
    {
        if (! openBank (juce::File (paths[0])))
            statusLine.show ("Not a bank folder: " + paths[0], true);

        return;
    }

    // What can't be loaded doesn't take a slot: the rest fill the slots from the first on.
    startAction();
    juce::StringArray files;

    for (const auto& path : paths)
    {
        const juce::File file (path);

        if (isLoadable (path) && file.existsAsFile())
            files.add (path);
        else
            statusLine.add (file.getFileName() + ": " + SampleLoader::whyNotLoadable (file), true);
    }

    loadGathered (0, files);
}

void KelpoAppWindow::bankDetailsChanged()
{
    const auto& contents = document.getContents();
    bankNumberField.setText (contents.bankNumber, juce::dontSendNotification);
    bankNameField.setText (contents.bankName, juce::dontSendNotification);
}

void KelpoAppWindow::chooseExportFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    exportChooser = std::make_unique<juce::FileChooser> (
        "Select export location...", settings.getFolder (UserSettings::Folder::export_, documents), "", true);
    exportChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
            | juce::FileBrowserComponent::warnAboutOverwriting,
        [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const juce::FileChooser& chooser)
        {
            if (safeThis == nullptr)
                return;

            safeThis->settings.setFolder (UserSettings::Folder::export_, chooser.getResult());
            safeThis->exportBankTo (chooser.getResult());
        });
}

void KelpoAppWindow::exportBankTo (const juce::File& exportFolder)
{
    // A cancelled chooser is no failure: nothing is written and the status stays.
    if (exportFolder.getFullPathName().isEmpty() || isExporting())
        return;

    exportedContents = document.getContents();
    exportedFolder = exportFolder;
    const auto problems = BankExporter::check (exportFolder, exportedContents);

    if (! problems.isEmpty())
    {
        showExportFailures (problems);
        return;
    }

    exportButton.setEnabled (false);
    statusLine.show ("Exporting...", false);
    statusLine.showProgress ("Exporting... 0%");

    runningExport = std::make_unique<BackgroundExport> (
        exportFolder, exportedContents, settings.getResampler(),
        [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const BankExporter::Result& result)
        {
            if (safeThis != nullptr)
                safeThis->exportFinished (result);
        });

    startTimer (exportProgress, progressPeriodMs);
}

void KelpoAppWindow::timerCallback (int timerId)
{
    if (timerId == fileCheck)
        checkFilesOnDisk();
    else if (runningExport != nullptr)
        statusLine.showProgress ("Exporting... "
                                 + juce::String (juce::roundToInt (runningExport->getProgress() * 100.0)) + "%");
}

void KelpoAppWindow::checkFilesOnDisk()
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = document.getSlot (i);
        slots[(size_t) i].showFileMissing (slot.isLoaded() && ! slot.getFile().existsAsFile());
    }
}

void KelpoAppWindow::showExportFailures (const juce::StringArray& failures)
{
    const auto text = BankExporter::describeFailures (failures);
    statusLine.show (text, true,
                     failures.size() > 1 ? BankExporter::failText + ":\n" + failures.joinIntoString ("\n") : text);
}

void KelpoAppWindow::exportFinished (const BankExporter::Result& result)
{
    stopTimer (exportProgress);
    runningExport.reset();
    exportButton.setEnabled (true);

    if (! result.failures.isEmpty())
    {
        showExportFailures (result.failures);
    }
    else if (result.cancelled)
    {
        statusLine.show (result.status, true);
    }
    else
    {
        auto written = 0;

        for (const auto& slot : exportedContents.slots)
            written += slot.isLoaded() ? 1 : 0;

        juce::StringArray lines;
        lines.add ("Bank " + exportedContents.bankNumber + " written: "
                   + (written == 0 ? juce::String ("no samples")
                                   : juce::String (written) + (written == 1 ? " sample" : " samples")));
        lines.addArray (result.notices);

        statusLine.show (lines.joinIntoString (". "), false,
                         BankExporter::bankFolder (exportedFolder, exportedContents.bankNumber).getFullPathName() + "\n"
                             + lines.joinIntoString ("\n"));
    }

    // A file that changed on disk was exported as it is now: the slot takes it too, unless it has been
    // given another file meanwhile.
    for (int i = 0; i < numSlots; ++i)
        if (const auto& refreshed = result.refreshedSlots[(size_t) i])
            if (document.getSlot (i).source == exportedContents.slots[(size_t) i].source)
                document.refreshSlot (i, *refreshed);

    checkFilesOnDisk();
}

void KelpoAppWindow::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i].getPreview().prepareToPlay (samplesPerBlockExpected, sampleRate);

        auto& buffer = mixBuffers[i];

        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != samplesPerBlockExpected)
            buffer.setSize (2, samplesPerBlockExpected, false, true, true);
    }
}

void KelpoAppWindow::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    // Audio thread: no allocation, no lock of ours. A block longer than the buffers is mixed in pieces.
    block.clearActiveBufferRegion();

    const auto outputChannels = juce::jmin (block.buffer->getNumChannels(), 2);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& mix = mixBuffers[i];
        const auto pieceLength = mix.getNumSamples();

        if (pieceLength <= 0)
            continue;

        for (int done = 0; done < block.numSamples; done += pieceLength)
        {
            const auto length = juce::jmin (pieceLength, block.numSamples - done);
            juce::AudioSourceChannelInfo piece (&mix, 0, length);
            piece.clearActiveBufferRegion();
            slots[i].getPreview().getNextAudioBlock (piece);

            for (int channel = 0; channel < outputChannels; ++channel)
                block.buffer->addFrom (channel, block.startSample + done, mix, channel, 0, length, 0.5f);
        }
    }
}

void KelpoAppWindow::releaseResources()
{
    for (auto& slot : slots)
        slot.getPreview().releaseResources();
}
} // namespace Vesk
