#include "editor/KelpoAppWindow.h"

#include "style/EmbeddedFont.h"

namespace Vesk
{
KelpoAppWindow::KelpoAppWindow()
{
    // Without an output device the error is ignored: everything but the preview still works.
    setAudioChannels (0, 2);
    setSize (532, 719);
    setLookAndFeel (&mainLookAndFeel);

    for (int i = 0; i < numSlots; ++i)
    {
        addAndMakeVisible (slots[(size_t) i]);
        slots[(size_t) i].setSlotNumber (i + 1);
    }

    addAndMakeVisible (tooltipWindow);

    exportButton.setButtonText ("Export");
    exportButton.setTooltip ("Browse for export location");
    exportButton.onClick = [this] { chooseExportFolder(); };
    addAndMakeVisible (exportButton);

    setUpCaption (bankNameLabel);
    setUpBankField (bankNameField, "Name the bank", 8, {});
    setUpCaption (bankNumberLabel);
    setUpBankField (bankNumberField, "This should be a number between 1 and 99", 2, "0123456789");

    addAndMakeVisible (statusLabel);
}

KelpoAppWindow::~KelpoAppWindow()
{
    for (auto& slot : slots)
        slot.transportSource.releaseResources();

    shutdownAudio();
    setLookAndFeel (nullptr);
    bankNameField.setLookAndFeel (nullptr);
    bankNumberField.setLookAndFeel (nullptr);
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
    statusLabel.setBounds (w - 168, h - 63, 160, 20);
    exportButton.setBounds (w - 168, h - 43, 160, 35);
}

void KelpoAppWindow::chooseExportFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    exportChooser = std::make_unique<juce::FileChooser> ("Select export location...", documents, "", true);
    exportChooser->launchAsync (juce::FileBrowserComponent::openMode
                                    | juce::FileBrowserComponent::canSelectDirectories
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->exportBank (chooser);
                                });
}

void KelpoAppWindow::exportBank (const juce::FileChooser& chooser)
{
    exportBankTo (chooser.getResult());
}

void KelpoAppWindow::exportBankTo (const juce::File& exportFolder)
{
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::red);
    statusLabel.setText (BankExporter::failText, juce::sendNotification);

    BankExporter::Slots exports;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        auto& out = exports[i];
        out.sampleName = slot.nameLabel.getText();

        if (slot.readerSource != nullptr)
        {
            out.sourceFile = slot.getLoadedFile();
            out.sampleRate = slot.fileSampleRate;
            out.gain = slot.transportSource.getGain();
            out.metadata = slot.fileMetadata;
        }
    }

    BankExporter exporter;
    statusLabel.setText (exporter.exportBank (exportFolder, bankNumberField.getText(), bankNameField.getText(), exports),
                         juce::sendNotification);
}

void KelpoAppWindow::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i].transportSource.prepareToPlay (samplesPerBlockExpected, sampleRate);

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
            slots[i].transportSource.getNextAudioBlock (piece);

            for (int channel = 0; channel < outputChannels; ++channel)
                block.buffer->addFrom (channel, block.startSample + done, mix, channel, 0, length, 0.5f);
        }
    }
}

void KelpoAppWindow::releaseResources()
{
    for (auto& slot : slots)
        slot.transportSource.releaseResources();
}
} // namespace Vesk
