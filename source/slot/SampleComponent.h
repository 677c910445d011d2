#pragma once

#include "bank/document/BankDocument.h"
#include "slot/SampleNameField.h"
#include "slot/SlotCommands.h"
#include "slot/SlotLoader.h"
#include "slot/SlotPreview.h"
#include "slot/SlotWaveform.h"
#include "style/FolderLookAndFeel.h"
#include "style/Palette.h"
#include "style/TransportLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace Vesk
{
/** One of the bank's eight sample slots: the view of one slot of the bank document, laid out of parts that know
    nothing of it: the loading of its file (SlotLoader), its preview (SlotPreview), its waveform (SlotWaveform), its
    name field (SampleNameField) and its commands and menu (SlotCommands). It keeps them in step with the document,
    takes dropped files and other slots' samples, and tells the editor how its loads went.

    The framework finds drop targets and command targets by a dynamic_cast from outside: those bases are public. */
class SampleComponent : public juce::Component,
                        public juce::FileDragAndDropTarget,
                        public juce::DragAndDropTarget,
                        public juce::ApplicationCommandTarget,
                        private BankDocument::Listener
{
public:
    SampleComponent (BankDocument&, int slotIndex);
    ~SampleComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Another slot's waveform dragged here: the two swap, or with Ctrl held this slot takes a copy. */
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    int getSlotIndex() const noexcept { return slotIndex; }

    /** The slot's commands (CommandIDs): load, play or stop, rename, clear, swap, trim and the channel choice.
        Its keys and menu reach them through the command manager, on the focused slot; the rest go on to the
        editor. */
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    /** Set by the bank editor: the manager that holds the slots' commands and keys, which the menu is made of. */
    void setCommandManager (juce::ApplicationCommandManager& manager) noexcept { commands.setManager (manager); }

    /** Loads the file in the background; until it is done the slot keeps what it had. When loads overlap,
        the last one asked for wins. A file that can't be loaded leaves the slot as it was. */
    void loadFile (const juce::File& file);

    /** The same for a file with the user's choices (a name; a reopened bank's sample, which empties the slot
        when it can't be loaded), the slot taking it as part of a step of the user's (see BankDocument::Step),
        so that the loads of one drop are undone together. */
    void load (const SlotLoader::Request&);

    /** Stops the preview, drops any load under way and empties the slot, as it was at start. */
    void clear (const BankDocument::Step& = {});

    /** Makes the slot's sample of the source's left or right channel or their mix: measured afresh in the
        background (the gain follows the signal), and the waveform shows it. The typed name stays. */
    void setChannelChoice (ChannelChoice);

    /** What a slot's waveform carries while it is dragged onto another slot. */
    static inline const juce::String slotDragDescription { "slot" };

    /** Shows the black border of a slot that a drag would load into. */
    void setDropHighlight (bool shouldShow);

    /** Set by the bank editor, so that a drag of several files spreads over this slot and those after it.
        Without them, the slot takes a single file itself. */
    std::function<void (const juce::StringArray& files, bool hovering)> onFileDragHover;
    std::function<void (const juce::StringArray& files)> onFilesDropped;

    /** Told when the last load asked for has finished: a failure says why, naming the file, and a warning names
        the slot ("Slot 6: its left channel is silent"); both are empty when there is nothing to say. */
    std::function<void (const juce::String& failure, const juce::String& warning)> onLoadFinished;

    /** Told what the slot has to say about something the user asked of it: a failure, such as playing without
        an audio output, or a note, such as a silence trim that found nothing to trim. */
    std::function<void (const juce::String& text, bool isFailure)> onMessage;

    /** Set by the bank editor: what the slot's browse button and "Load file..." do, which is to open the file
        dialog in the folder last used. */
    std::function<void()> onBrowse;

    /** Told, while another slot's sample hovers over this one, what a drop does ("Swap with slot 4; Ctrl
        copies", "Copy to slot 4"), and with an empty text once it has left or landed. */
    std::function<void (const juce::String& whatADropDoes)> onDropHover;

    /** Told when "Locate file..." is chosen for the slot's missing file. */
    std::function<void()> onLocate;

    /** The slot's file, found elsewhere: loaded from there, keeping the slot's name, trim, channel and gain. */
    void relocate (const juce::File&);

    /** Moves the start just before the first sound and the end just after the last, in the background; the
        sound is what rises above the threshold set here (in dBFS). */
    void trimSilence();
    void setSilenceThreshold (float decibels) noexcept { silenceThreshold = decibels; }

    /** Fades the waveform behind "File missing" while the slot's file is gone from where it was loaded. */
    void showFileMissing (bool isMissing);

    static inline const juce::String noOutputText { "No audio output: choose one with Audio output..." };

    /** True while a load asked for has not finished. */
    bool isLoading() const noexcept { return loader.isLoading(); }

    /** The preview, which the editor mixes into the audio device's output. */
    SlotPreview& getPreview() noexcept { return preview; }

    /** The right-click menu as it shows now, made of the commands (with their keys) of the slot that has the
        focus: load, play or stop, rename, clear, swap, trim and the channel choice. */
    juce::PopupMenu createMenu();

    /** Borders the slot in the failure red while something in it stops the export: its name, its trim, its file
        gone, or a failure of the last export. */
    void showFault (bool isAtFault);
    bool showsFault() const noexcept { return atFault; }

    /** Told when a name typed into the slot's name field is entered: why the export would refuse it, or an empty
        text. */
    std::function<void (const juce::String& problem)> onNameEntered;

    /** Whether the border shows that a drag over the slot would load into it. */
    bool showsDropTarget() const noexcept { return borderColour != lineColour; }

    /** Where the waveform's strip is in the slot. */
    static inline const juce::Rectangle<int> thumbnailArea { 7, 27, 242, 60 };

private:
    // The waveform's presses come here too: a press anywhere but on a control focuses the slot.
    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void slotChanged (int index) override;

    /** Play, or stop when it plays: what the play button, the menu and the slot's number key do. */
    void togglePlayback (SlotPreview::Kind = SlotPreview::Kind::written);

    /** Takes the keyboard focus, so that the menu's commands are this slot's, and opens the menu at the mouse, as a
        right-click does, or in the middle of the slot. */
    void showMenu (bool atMouse);

    void setUpButtons();
    void setUpLabels();
    SlotCommands::Actions commandActions();
    void showDocumentSlot();
    void loadFinished (const SlotLoader::Request&, SlotLoad&&);
    void takeLoad (const SlotLoader::Request&, SlotLoad&&);
    void showFinished (SlotLoad&&);
    void showSample (const BankSlot&, std::unique_ptr<juce::AudioFormatReader> thumbnailReader, const FileIdentity&);
    void clearView();
    void browseForFile();
    void dragSample();
    void showFileDrag (const juce::StringArray& files, bool hovering);
    void tellDropHover (bool hovering);
    void finishTrimSilence (const FileIdentity& trimmed, std::optional<juce::Range<juce::int64>> sound);

    BankDocument& document;
    const int slotIndex;

    TransportLookAndFeel transportLookAndFeel;
    FolderLookAndFeel folderLookAndFeel;

    SlotPreview preview { document, slotIndex };
    SlotLoader loader;
    SlotWaveform waveform { document, slotIndex, preview, loader };
    juce::TextButton playButton;
    juce::TextButton browseButton;
    SampleNameField nameField { document, slotIndex };
    juce::Label nameCaptionLabel;
    juce::Label slotNumberLabel;
    juce::Label gainLabel;   // the slot's gain, while it isn't 0 dB
    juce::Label sourceLabel; // while the source plays instead of the written sample

    juce::Colour borderColour { lineColour };
    bool atFault = false;
    float silenceThreshold = -60.0f;

    SlotCommands commands { document, slotIndex, preview, loader, commandActions() };

    // The file the view shows and plays, as it was when loaded, and which of its signals.
    FileIdentity shownFile;
    ChannelChoice shownChannel = ChannelChoice::left;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleComponent)
};
} // namespace Vesk
