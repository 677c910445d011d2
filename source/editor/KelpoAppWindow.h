#pragma once

#include "bank/document/BankDocument.h"
#include "bank/jobs/BackgroundExport.h"
#include "editor/StatusLine.h"
#include "editor/UserSettings.h"
#include "slot/SampleComponent.h"
#include "style/KelpoLookAndFeel.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <utility>

namespace Vesk
{
/** The bank editor: the view of a bank document. Eight slots, the bank number and name, the status line
    and Export. It is also the audio source that mixes the playing slots for preview. */
class KelpoAppWindow : public juce::AudioAppComponent,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ApplicationCommandTarget,
                       private juce::MultiTimer,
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
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The editor's commands (CommandIDs), which the focused slot's pass on to: play or stop a slot (each
        passed to its slot), stop all, undo, redo, open a bank, export, audio output, the silence threshold,
        high-quality resampling, quit, and moving the focus from slot to slot. */
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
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
        dropped anywhere reopens it; files that landed on a slot are loaded from it on, so that what can't be
        loaded is named in the status line; anything else is answered there too. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Loads the files into the slots from the given one on, in order, as a drop of several files does;
        files past slot 8 are left out. A file that can't be loaded leaves its slot as it was. The status line
        gathers what went wrong. */
    void loadFilesFrom (int firstSlot, const juce::StringArray& files);

    /** Replaces the whole bank with one an earlier export wrote; false (and nothing changes) when the
        folder isn't a bank. */
    bool openBank (const juce::File& bankFolder);

    /** What the program does with the files it is started with: a bank folder is reopened; audio files
        are loaded from slot 1 on; anything else is named in the status line. */
    void openFiles (const juce::StringArray& paths);

    /** Starts the preview's output on the device the user chose last ("Audio output..."), or on the device
        manager's default device: that of the machine, unless a device type was added to deviceManager before.
        Until then the editor plays nothing. */
    void openAudioOutput();

    /** "Audio output...": the device selector, in a dialog of its own. */
    void showAudioOutputDialog();

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void releaseResources() override;

    /** Starts the export into the folder in the background, as the folder chooser does; an empty folder
        (a cancelled chooser) changes nothing. */
    void exportBankTo (const juce::File& exportFolder);

    bool isExporting() const noexcept { return runningExport != nullptr; }

    BankDocument& getDocument() noexcept { return document; }

    /** What the slots' "Trim silence" takes for silence from now on, remembered with the settings. */
    void setSilenceThreshold (float decibels);

    /** Looks for the slots' files on disk now, as the editor does every second: a slot whose file is gone
        shows it until the file is back or replaced. */
    void checkFilesOnDisk();

    static constexpr int numSlots = BankDocument::numSlots;
    static constexpr int progressPeriodMs = 250;
    static constexpr int fileCheckPeriodMs = 1000;
    static inline const juce::String misplacedDropText { "Drop audio files on a slot, or a bank folder anywhere" };

private:
    enum TimerId
    {
        exportProgress,
        fileCheck
    };

    void timerCallback (int timerId) override;
    void slotChanged (int) override {}
    void bankDetailsChanged() override;

    void setUpSlot (int index);
    void stopAll();
    void quit();
    void moveFocus (juce::CommandID direction);
    void chooseExportFolder();
    void chooseBankToOpen();
    void chooseFileFor (int slotIndex);
    void highlightDropTargets (int firstSlot, const juce::StringArray& files, bool hovering);
    void startAction();
    void loadGathered (int firstSlot, const juce::StringArray& files);
    void loadInto (int slotIndex, const juce::File&, const BankDocument::Step&);
    void reportLoad (int slotIndex, const juce::String& failure, const juce::String& warning);
    void exportFinished (const BankExporter::Result&);
    void showExportFailures (const juce::StringArray& failures);
    void setUpBankField (juce::Label& field, const juce::String& tooltip, int maxLength,
                         const juce::String& allowedCharacters);
    void setUpCaption (juce::Label& caption);

    template <size_t... index>
    static std::array<SampleComponent, sizeof...(index)> makeSlots (BankDocument& bank, std::index_sequence<index...>)
    {
        return { SampleComponent (bank, (int) index)... };
    }

    BankDocument document;
    UserSettings settings;
    juce::ApplicationCommandManager commands;

    // The slots whose load belongs to the action the status line is gathering the outcomes of.
    std::array<bool, BankDocument::numSlots> awaitingLoad {};

    TextFieldLookAndFeel textFieldLookAndFeel;
    KelpoLookAndFeel mainLookAndFeel;

    std::array<juce::AudioBuffer<float>, numSlots> mixBuffers;
    StatusLine statusLine;
    juce::Label bankNameLabel { "lBN", "Bank name:" };
    juce::Label bankNameField { "bankname", BankContents::defaultBankName };
    juce::Label bankNumberLabel { "lBN2", "Bank number:" };
    juce::Label bankNumberField { "banknumber", BankContents::defaultBankNumber };
    std::array<SampleComponent, numSlots> slots { makeSlots (document, std::make_index_sequence<numSlots>()) };
    juce::TextButton exportButton;
    juce::TooltipWindow tooltipWindow;

    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<juce::FileChooser> bankChooser;
    std::unique_ptr<juce::FileChooser> sampleChooser;
    juce::Component::SafePointer<juce::DialogWindow> audioOutputDialog;
    std::unique_ptr<BackgroundExport> runningExport;

    // The window's keys, given to the commands' key mappings. Those that reach the window while nothing in the
    // editor has the focus (before the first click, when the window manager gave the window no focus event)
    // go to the editor's commands.
    // The editor as the commands' first target while nothing in it has the focus.
    struct TargetWhileUnfocused
    {
        explicit TargetWhileUnfocused (KelpoAppWindow&);
        ~TargetWhileUnfocused();
        KelpoAppWindow& editor;
        const bool unfocused;
    };

    struct CommandKeys : juce::KeyListener
    {
        explicit CommandKeys (KelpoAppWindow& e)
            : editor (e)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        KelpoAppWindow& editor;
    };

    CommandKeys commandKeys { *this };
    juce::Component::SafePointer<juce::Component> keysWindow;
    BankContents exportedContents;
    juce::File exportedFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelpoAppWindow)
};
} // namespace Vesk
