#pragma once

#include "bank/document/BankDocument.h"
#include "editor/AudioOutputs.h"
#include "editor/BankChecks.h"
#include "editor/BankOpener.h"
#include "editor/CardOpener.h"
#include "editor/CommandKeys.h"
#include "editor/ExportFlow.h"
#include "editor/PreviewMixer.h"
#include "editor/ProjectFlow.h"
#include "editor/RecoveryFile.h"
#include "editor/UserSettings.h"
#include "slot/SampleComponent.h"
#include "style/KelpoLookAndFeel.h"
#include "style/MessageBanner.h"
#include "style/StatusLine.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <utility>
#include <vector>

namespace Vesk
{
/** The bank editor: the view of a bank document. Eight slots, the bank number and name, the status line
    and Export, laid out of parts that know nothing of it: the ways files reach the slots (BankOpener), the export
    (ExportFlow), the preview's mix (PreviewMixer) and the window's keys (CommandKeys). It is the audio source that
    plays the mix, and the commands' target after the focused slot. */
class KelpoAppWindow : public juce::AudioAppComponent,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ApplicationCommandTarget,
                       private juce::Timer,
                       private BankDocument::Listener
{
public:
    /** The editor with the user's own settings. */
    KelpoAppWindow();

    /** The editor with the settings kept in the given folder instead, e.g. a temporary one in a test. */
    explicit KelpoAppWindow (const juce::File& settingsFolder);
    ~KelpoAppWindow() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The editor's commands (CommandIDs), which the focused slot's pass on to: play or stop a slot (each
        passed to its slot), stop all, undo, redo, open a bank, export, audio output, the silence threshold,
        high-quality resampling, quit, and moving the focus from slot to slot. */
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    /** The one manager of the window's commands: the editor's and the slots'. The window's keys go to them
        through its key mappings, when no text field takes them; the menus are made of them. */
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commands; }

    /** The background's right-click menu as it shows now, made of the editor's commands with their keys. */
    juce::PopupMenu createMenu();

    /** Takes back the bank's last step, or does again the last one taken back; what it was is said in the
        status line ("Undone: Clear slot 3"). */
    void undo();
    void redo();

    /** The window takes every drag, so that a drop no slot wants is still seen through: a bank folder
        dropped anywhere reopens it, and a folder that holds bank folders opens in the card window; files that landed on a slot are loaded from it on, so that what can't be
        loaded is named in the status line; anything else is answered there too. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Loads the files into the slots from the given one on, as a drop of several files does (BankOpener). */
    void loadFilesFrom (int firstSlot, const juce::StringArray& files) { opener.loadFilesFrom (firstSlot, files); }

    /** Told when what the window's title says of the bank changes: the project file it belongs to, with a "*"
        while it has unsaved changes ("Drums.kelpo*"), or else the card position it came from ("Bank 7 of
        SAMPLER" for a bank reopened from its folder); empty for neither. */
    std::function<void (const juce::String& origin)> onOriginChanged;

    /** Writes the bank to a project file, which it then belongs to, as "Save bank as..." does once a file is
        chosen; a failure says why, in the status line too. */
    juce::Result saveProject (const juce::File& file) { return projects.saveTo (file); }

    /** Opens a project file, as "Open..." does once it is chosen; false (and nothing changes) when it is damaged
        or of a newer version, which the status line says. */
    bool openProject (const juce::File& file) { return projects.open (file); }

    /** The project file the bank belongs to, if any. */
    const juce::File& getProjectFile() const noexcept { return projects.getFile(); }

    /** What the program does before it ends (the close button, Ctrl+Q): when the bank has changes neither saved
        nor exported, it asks "Save changes to ...?" (Save, Don't save, Cancel); close is told once the bank may
        go. */
    void askToClose (std::function<void()> close);

    /** At the start: a bank kept by a program that stopped without quitting is offered back (Restore, Discard). */
    void offerToRestore();

    /** The file the bank is kept in while it has unsaved changes. */
    const juce::File& getRecoveryFile() const noexcept { return recovery.getFile(); }

    /** The card window, while "Open card..." has one open; nullptr otherwise. */
    CardWindow* getCardWindow() noexcept { return cardOpener.getWindow(); }

    /** Shows the card in the card window, as "Open card..." does once a folder is chosen. */
    void openCard (const juce::File& card) { cardOpener.openCard (card); }

    /** Replaces the whole bank with one an earlier export wrote; false (and nothing changes) when the
        folder isn't a bank. */
    bool openBank (const juce::File& bankFolder) { return opener.openBank (bankFolder); }

    /** The slot's missing file, found where it is now (as "Locate file..." does once a file is picked). */
    void locateFile (int slotIndex, const juce::File& found) { opener.locate (slotIndex, found); }

    /** What the program does with the files it is started with: a bank folder is reopened; audio files
        are loaded from slot 1 on; anything else is named in the status line. */
    void openFiles (const juce::StringArray& paths) { opener.openFiles (paths); }

    /** Starts the preview's output on the device the user chose last ("Audio output..."), or on the device
        manager's default device: that of the machine, unless a device type was added to deviceManager before.
        A remembered output that isn't there is named on the status line. Until then the editor plays nothing. */
    void openAudioOutput();

    /** "Audio output...": the device selector, in a dialog of its own. */
    void showAudioOutputDialog();

    /** The kinds of output the device manager offers; a test may offer its own before openAudioOutput. */
    AudioOutputs& getAudioOutputs() noexcept { return outputs; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void releaseResources() override;

    /** Starts the export into the folder in the background, as the folder chooser does; an empty folder
        (a cancelled chooser) changes nothing. */
    void exportBankTo (const juce::File& exportFolder) { exportFlow.exportTo (exportFolder); }

    bool isExporting() const noexcept { return exportFlow.isExporting(); }

    /** True while Export's folder chooser is open. */
    bool isChoosingExportFolder() const noexcept { return exportFlow.isChoosingFolder(); }

    BankDocument& getDocument() noexcept { return document; }

    /** What the slots' "Trim silence" takes for silence from now on, remembered with the settings. */
    void setSilenceThreshold (float decibels);

    /** Looks for the slots' files on disk now, as the editor does every second: a slot whose file is gone
        shows it until the file is back or replaced. */
    void checkFilesOnDisk();

    static constexpr int numSlots = BankDocument::numSlots;
    static constexpr int fileCheckPeriodMs = 1000;

private:
    using Slots = BankOpener::Slots;

    void mouseDown (const juce::MouseEvent&) override;
    void showMenu (bool atMouse);
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void timerCallback() override;
    void slotChanged (int) override { updateTitle(); }
    void bankDetailsChanged() override;
    void updateTitle();

    void setUpSlot (int index);
    void setUpExport();
    void stopAll();
    void quit();
    void moveFocus (juce::CommandID direction);
    void setUpBankField (juce::Label& field, const juce::String& tooltip, int maxLength,
                         const juce::String& allowedCharacters);
    void setUpCaption (juce::Label& caption);

    template <size_t... index>
    static Slots makeSlots (BankDocument& bank, std::index_sequence<index...>)
    {
        return { SampleComponent (bank, (int) index)... };
    }

    static std::vector<juce::AudioSource*> previewsOf (Slots&);

    BankDocument document;
    UserSettings settings;
    juce::ApplicationCommandManager commands;

    TextFieldLookAndFeel textFieldLookAndFeel;
    KelpoLookAndFeel mainLookAndFeel;

    StatusLine statusLine;
    juce::Label bankNameLabel { "lBN", "Bank name:" };
    juce::Label bankNameField { "bankname", BankContents::defaultBankName };
    juce::Label bankNumberLabel { "lBN2", "Bank number:" };
    juce::Label bankNumberField { "banknumber", BankContents::defaultBankNumber };
    Slots slots { makeSlots (document, std::make_index_sequence<numSlots>()) };
    juce::TextButton exportButton;
    juce::TooltipWindow tooltipWindow;

    PreviewMixer mixer { previewsOf (slots) };
    ExportFlow exportFlow { document, settings, statusLine, exportButton };
    BankOpener opener { document, settings, statusLine, slots, exportFlow };
    CardOpener cardOpener { settings, statusLine, commands, document,
                            [this] (const juce::File& bank) { return opener.openBank (bank); } };
    ProjectFlow projects { document, settings, statusLine, opener };
    juce::String origin; // "Drums.kelpo*" for a project, or "Bank 7 of card" for a reopened bank
    CommandKeys commandKeys { commands, *this, *this };
    juce::Component::SafePointer<juce::DialogWindow> audioOutputDialog;
    MessageBanner banner; // the status line's long form, over the slots
    BankChecks checks { document, statusLine, slots, bankNumberField, bankNameField };
    RecoveryFile recovery { document, settings.getFile().getSiblingFile ("Recovery" + BankProject::fileExtension) };
    std::unique_ptr<juce::AlertWindow> question; // whether to restore a kept bank, or to save before closing
    AudioOutputs outputs { deviceManager };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelpoAppWindow)
};
} // namespace Vesk
