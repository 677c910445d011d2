#pragma once

#include "bank/BackgroundExport.h"
#include "bank/BankDocument.h"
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
                       private juce::Timer,
                       private BankDocument::Listener
{
public:
    KelpoAppWindow();
    ~KelpoAppWindow() override;

    void paint (juce::Graphics&) override;
    void resized() override;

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
    std::unique_ptr<BackgroundExport> runningExport;
    BankContents exportedContents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelpoAppWindow)
};
} // namespace Vesk
