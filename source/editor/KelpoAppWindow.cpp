#include "editor/KelpoAppWindow.h"

#include "bank/writing/BankFolder.h"
#include "bank/reading/SampleLoader.h"
#include "style/EmbeddedFont.h"
#include "style/Palette.h"

namespace Vesk
{
KelpoAppWindow::KelpoAppWindow()
{
    setSize (532, 719);
    setLookAndFeel (&mainLookAndFeel);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];
        slot.setComponentID ("slot" + juce::String (i + 1));
        slot.onFileDragHover = [this, i] (const juce::StringArray& files, bool hovering) { highlightDropTargets (i, files, hovering); };
        slot.onFilesDropped = [this, i] (const juce::StringArray& files) { loadFilesFrom (i, files); };
        addAndMakeVisible (slot);
    }

    addAndMakeVisible (tooltipWindow);

    exportButton.setComponentID ("export");
    exportButton.setButtonText ("Export");
    exportButton.setTooltip ("Browse for export location");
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

    // A failure that names several slots is squeezed to fit, and whole in the tooltip.
    statusLabel.setComponentID ("status");
    statusLabel.setMinimumHorizontalScale (0.3f);
    addAndMakeVisible (statusLabel);

    document.addListener (this);
}

KelpoAppWindow::~KelpoAppWindow()
{
    // The audio device goes first: a callback must never find a slot's preview half released.
    shutdownAudio();
    runningExport.reset();
    document.removeListener (this);

    setLookAndFeel (nullptr);
    bankNameField.setLookAndFeel (nullptr);
    bankNumberField.setLookAndFeel (nullptr);
}

void KelpoAppWindow::openAudioOutput()
{
    // Without an output device the error is ignored: everything but the preview still works.
    setAudioChannels (0, 2);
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

void KelpoAppWindow::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    menu.addItem ("Open bank...", [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->chooseBankToOpen();
                  });

    const auto highQuality = settings.getResampler() == Resampler::highQuality;
    menu.addItem ("High-quality resampling", true, highQuality,
                  [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this), highQuality]
                  {
                      if (safeThis != nullptr)
                          safeThis->settings.setResampler (highQuality ? Resampler::lagrange : Resampler::highQuality);
                  });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void KelpoAppWindow::chooseBankToOpen()
{
    bankChooser = std::make_unique<juce::FileChooser> ("Select a bank folder to open...",
                                                       juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                       "", true);
    bankChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr && chooser.getResult() != juce::File())
                                      safeThis->openBank (chooser.getResult());
                              });
}

void KelpoAppWindow::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() == 1)
        openBank (juce::File (files[0]));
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
    for (int i = firstSlot; i < numSlots && i - firstSlot < files.size(); ++i)
    {
        const auto& path = files[i - firstSlot];

        if (isLoadable (path))
            slots[(size_t) i].loadFile (juce::File (path));
    }
}

bool KelpoAppWindow::openBank (const juce::File& folder)
{
    const auto bank = BankFolder::read (folder);

    if (! bank)
        return false;

    document.setBankNumber (bank->bankNumber);
    document.setBankName (bank->bankName);
    document.setReopenedFrom (folder);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (const auto& sample = bank->samples[(size_t) i])
            slot.loadFile (sample->file, sample->name, SampleComponent::Origin::reopenedBank);
        else
            slot.clear();
    }

    // A bank that opened whole clears what an earlier one said; a running export keeps the line for itself.
    if (! isExporting())
        showStatus (bank->problems.joinIntoString (". "), juce::Colours::red);

    return true;
}

void KelpoAppWindow::openFiles (const juce::StringArray& paths)
{
    if (paths.size() == 1 && openBank (juce::File (paths[0])))
        return;

    juce::StringArray files;

    for (const auto& path : paths)
        if (isLoadable (path) && juce::File (path).existsAsFile())
            files.add (path);

    loadFilesFrom (0, files);
}

void KelpoAppWindow::bankDetailsChanged()
{
    const auto& contents = document.getContents();
    bankNumberField.setText (contents.bankNumber, juce::dontSendNotification);
    bankNameField.setText (contents.bankName, juce::dontSendNotification);
}

void KelpoAppWindow::showStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setTooltip (text);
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
                                        safeThis->exportBankTo (chooser.getResult());
                                });
}

void KelpoAppWindow::exportBankTo (const juce::File& exportFolder)
{
    // A cancelled chooser is no failure: nothing is written and the status stays.
    if (exportFolder.getFullPathName().isEmpty() || isExporting())
        return;

    exportedContents = document.getContents();
    const auto problem = BankExporter::check (exportFolder, exportedContents);

    if (problem.isNotEmpty())
    {
        showStatus (problem, juce::Colours::red);
        return;
    }

    exportButton.setEnabled (false);
    showStatus ("Exporting... 0%", mutedTextColour);

    runningExport = std::make_unique<BackgroundExport> (
        exportFolder, exportedContents, settings.getResampler(),
        [safeThis = juce::Component::SafePointer<KelpoAppWindow> (this)] (const BankExporter::Result& result)
        {
            if (safeThis != nullptr)
                safeThis->exportFinished (result);
        });

    startTimer (progressPeriodMs);
}

void KelpoAppWindow::timerCallback()
{
    if (runningExport != nullptr)
        showStatus ("Exporting... " + juce::String (juce::roundToInt (runningExport->getProgress() * 100.0)) + "%",
                    mutedTextColour);
}

void KelpoAppWindow::exportFinished (const BankExporter::Result& result)
{
    stopTimer();
    runningExport.reset();
    exportButton.setEnabled (true);

    if (result.status.isNotEmpty())
        showStatus (result.status, juce::Colours::red);
    else
        showStatus (result.notice, mutedTextColour);

    // A file that changed on disk was exported as it is now: the slot takes it too, unless it has been
    // given another file meanwhile.
    for (int i = 0; i < numSlots; ++i)
        if (const auto& refreshed = result.refreshedSlots[(size_t) i])
            if (document.getSlot (i).source == exportedContents.slots[(size_t) i].source)
                document.refreshSlot (i, *refreshed);
}

void KelpoAppWindow::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i].preparePreview (samplesPerBlockExpected, sampleRate);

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
            slots[i].renderPreview (piece);

            for (int channel = 0; channel < outputChannels; ++channel)
                block.buffer->addFrom (channel, block.startSample + done, mix, channel, 0, length, 0.5f);
        }
    }
}

void KelpoAppWindow::releaseResources()
{
    for (auto& slot : slots)
        slot.releasePreview();
}
} // namespace Vesk
