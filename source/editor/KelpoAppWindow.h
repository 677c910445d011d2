#pragma once

#include "bank/BankExporter.h"
#include "slot/SampleComponent.h"
#include "style/KelpoLookAndFeel.h"
#include "style/TextFieldLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

namespace Vesk
{
/** The bank editor: eight slots, the bank number and name, the status line and Export.
    It is also the audio source that mixes the playing slots for preview. */
class KelpoAppWindow : public juce::AudioAppComponent
{
public:
    KelpoAppWindow();
    ~KelpoAppWindow() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;
    void releaseResources() override;

    /** Runs the export into the chooser's result; a cancelled chooser gives an empty folder. */
    void exportBank (const juce::FileChooser& chooser);
    void exportBankTo (const juce::File& exportFolder);

    static constexpr int numSlots = BankExporter::numSlots;

    std::array<juce::AudioBuffer<float>, numSlots> mixBuffers;
    juce::Label statusLabel;
    juce::Label bankNameLabel { "lBN", "Bank name:" };
    juce::Label bankNameField { "bankname", "BankName" };
    juce::Label bankNumberLabel { "lBN2", "Bank number:" };
    juce::Label bankNumberField { "banknumber", "1" };
    std::array<SampleComponent, numSlots> slots;
    juce::TextButton exportButton;

private:
    TextFieldLookAndFeel textFieldLookAndFeel;
    KelpoLookAndFeel mainLookAndFeel;
    std::unique_ptr<juce::FileChooser> exportChooser;
    juce::TooltipWindow tooltipWindow;

    void chooseExportFolder();
    void setUpBankField (juce::Label& field, const juce::String& tooltip, int maxLength,
                         const juce::String& allowedCharacters);
    void setUpCaption (juce::Label& caption);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelpoAppWindow)
};
} // namespace Vesk
