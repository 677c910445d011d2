#pragma once

#include "editor/UserSettings.h"
#include "bank/jobs/BackgroundExport.h"
#include "bank/document/BankDocument.h"
#include "slot/SampleComponent.h"
#include "style/KelpoLookAndFeel.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

namespace Vesk
{
/** The bank editor: the view of a bank document. Eight slots, the bank number and name, the status line
    and Export. It is also the audio source that mixes the playing slots for preview. */
class KelpoAppWindow : public juce::AudioAppComponent,
                       public juce::FileDragAndDropTarget,
                       private juce::Timer,
                       private BankDocument::Listener
{
public:
    KelpoAppWindow();
    ~KelpoAppWindow() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The window takes every drag, so that a drop no slot wants is still seen through: a bank folder
        dropped anywhere reopens it, anything else is ignored. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Loads the files into the slots from the given one on, in order, as a drop of several files does;
        files past slot 8 are left out. A file that can't be loaded leaves its slot as it was. */
    void loadFilesFrom (int firstSlot, const juce::StringArray& files);

    /** Replaces the whole bank with one an earlier export wrote; false (and nothing changes) when the
        folder isn't a bank. */
    bool openBank (const juce::File& bankFolder);

    /** What the program does with the files it is started with: a bank folder is reopened; audio files
        are loaded from slot 1 on; anything else is left out. */
    void openFiles (const juce::StringArray& paths);

    /** Starts the preview's output on the device manager's default device: that of the machine, unless a
        device type was added to deviceManager before. Until then the editor plays nothing. */
    void openAudioOutput();

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void releaseResources() override;

    /** Starts the export into the folder in the background, as the folder chooser does; an empty folder
        (a cancelled chooser) changes nothing. */
    void exportBankTo (const juce::File& exportFolder);

    bool isExporting() const noexcept { return runningExport != nullptr; }

    BankDocument& getDocument() noexcept { return document; }

    static constexpr int numSlots = BankDocument::numSlots;
    static constexpr int progressPeriodMs = 250;

private:
    void timerCallback() override;
    void slotChanged (int) override {}
    void bankDetailsChanged() override;

    void chooseExportFolder();
    void chooseBankToOpen();
    void highlightDropTargets (int firstSlot, const juce::StringArray& files, bool hovering);
    void exportFinished (const BankExporter::Result&);
    void showStatus (const juce::String& text, juce::Colour colour);
    void setUpBankField (juce::Label& field, const juce::String& tooltip, int maxLength,
                         const juce::String& allowedCharacters);
    void setUpCaption (juce::Label& caption);

    template <size_t... index>
    static std::array<SampleComponent, sizeof... (index)> makeSlots (BankDocument& bank, std::index_sequence<index...>)
    {
        return { SampleComponent (bank, (int) index)... };
    }

    BankDocument document;
    UserSettings settings;

    TextFieldLookAndFeel textFieldLookAndFeel;
    KelpoLookAndFeel mainLookAndFeel;

    std::array<juce::AudioBuffer<float>, numSlots> mixBuffers;
    juce::Label statusLabel;
    juce::Label bankNameLabel { "lBN", "Bank name:" };
    juce::Label bankNameField { "bankname", BankContents::defaultBankName };
    juce::Label bankNumberLabel { "lBN2", "Bank number:" };
    juce::Label bankNumberField { "banknumber", BankContents::defaultBankNumber };
    std::array<SampleComponent, numSlots> slots { makeSlots (document, std::make_index_sequence<numSlots>()) };
    juce::TextButton exportButton;
    juce::TooltipWindow tooltipWindow;

    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<juce::FileChooser> bankChooser;
    std::unique_ptr<BackgroundExport> runningExport;
    BankContents exportedContents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelpoAppWindow)
};
} // namespace Vesk
