#include "slot/SampleComponent.h"

#include "bank/SampleLoader.h"
#include "style/EmbeddedFont.h"

namespace Vesk
{
SampleComponent::SampleComponent()
{
    playButton.setLookAndFeel (&transportLookAndFeel);
    playButton.onClick = [this] { togglePlayback(); };
    playButton.setEnabled (false);
    addAndMakeVisible (playButton);

    browseButton.setLookAndFeel (&folderLookAndFeel);
    browseButton.onClick = [this] { browseForFile(); };
    browseButton.setTooltip ("Select a .wav/.aif/.mp3 file");
    addAndMakeVisible (browseButton);

    nameLabel.setLookAndFeel (&textFieldLookAndFeel);
    nameLabel.setText ("ERROR", juce::dontSendNotification);
    nameLabel.setFont (getEmbeddedFont().withPointHeight (14.0f));
    nameLabel.setJustificationType (juce::Justification::left);
    nameLabel.setEditable (true, false, false);
    nameLabel.setTooltip ("Name the sample");
    nameLabel.setColour (juce::Label::textColourId, lineColour);
    nameLabel.onEditorShow = [this]
    {
        nameLabel.setColour (juce::Label::textColourId, mutedTextColour);

        if (auto* editor = nameLabel.getCurrentTextEditor())
        {
            editor->setIndents (8, 7);
            editor->setInputRestrictions (SampleLoader::maxNameLength, {});
        }
    };
    addAndMakeVisible (nameLabel);

    nameCaptionLabel.setText ("Name:", juce::dontSendNotification);
    nameCaptionLabel.setFont (getEmbeddedFont().withPointHeight (10.0f));
    nameCaptionLabel.setJustificationType (juce::Justification::left);
    nameCaptionLabel.setEditable (false, false, false);
    addAndMakeVisible (nameCaptionLabel);

    slotNumberLabel.setText ("Name:", juce::dontSendNotification);
    slotNumberLabel.setFont (getEmbeddedFont().withPointHeight (14.0f));
    slotNumberLabel.setJustificationType (juce::Justification::left);
    slotNumberLabel.setEditable (false, false, false);
    slotNumberLabel.setAlwaysOnTop (true);
    addAndMakeVisible (slotNumberLabel);

    SampleLoader::registerFormats (formatManager);
    transportSource.addChangeListener (this);
    thumbnail.addChangeListener (this);
    startTimer (repaintPeriodMs);
}

SampleComponent::~SampleComponent()
{
    stopTimer();
    thumbnail.clear();
    transportSource.removeChangeListener (this);
    thumbnail.removeChangeListener (this);
    transportSource.setSource (nullptr);

    // The look-and-feels go before some of the controls that use them.
    playButton.setLookAndFeel (nullptr);
    browseButton.setLookAndFeel (nullptr);
    nameLabel.setLookAndFeel (nullptr);
}

void SampleComponent::resized()
{
    slotNumberLabel.setBounds (7, 7, 160, 20);
    nameCaptionLabel.setBounds (7, 92, 160, 20);
    nameLabel.setBounds (7, 112, 160, 35);
    playButton.setBounds (172, 112, 35, 35);
    browseButton.setBounds (212, 112, 35, 35);
}

void SampleComponent::paint (juce::Graphics& g)
{
    g.setColour (borderColour);
    g.drawRoundedRectangle ({ 2.0f, 2.0f, (float) (getWidth() - 4), (float) (getHeight() - 4) }, 8.0f, 2.0f);

    g.setColour (accentColour);

    if (thumbnail.getNumChannels() > 0)
    {
        const auto totalLength = thumbnail.getTotalLength();

        // A file with channels but no samples has no waveform; its line stays at the start.
        if (totalLength > 0.0)
            thumbnail.drawChannel (g, thumbnailArea, 0.0, totalLength, 0, 1.0f);

        g.setColour (juce::Colours::red);
        const auto position = (float) transportSource.getCurrentPosition();
        const auto x = totalLength > 0.0
                           ? (float) (thumbnailArea.getX() + thumbnailArea.getWidth() * (double) position / totalLength)
                           : (float) thumbnailArea.getX();
        g.drawLine (x, (float) thumbnailArea.getY(), x, (float) thumbnailArea.getBottom(), 2.0f);
    }
    else
    {
        g.setFont (getEmbeddedFont().withPointHeight (14.0f));
        g.drawFittedText ("Empty", thumbnailArea, juce::Justification::centred, 1, 0.0f);
    }
}

SampleComponent::ShownState SampleComponent::currentShownState() const
{
    return { borderColour, transportSource.getCurrentPosition(), thumbnail.getNumSamplesFinished(),
             thumbnail.getNumChannels(), loadCount };
}

bool SampleComponent::needsRepaint() const
{
    return ! (currentShownState() == lastShown);
}

void SampleComponent::timerCallback()
{
    // Skipping a repaint that would draw the same pixels keeps an idle window nearly free.
    // What was asked for is noted here, not in paint: a paint clipped to a child's repaint
    // runs paint too, yet leaves the waveform and border on screen as they were.
    const auto shown = currentShownState();

    if (shown == lastShown)
    {
        // Nothing moves on an idle slot: let the timer rest until something wakes it.
        if (++idleTicks >= idleTicksBeforeRest && ! transportSource.isPlaying())
            stopTimer();

        return;
    }

    idleTicks = 0;
    lastShown = shown;
    repaint();
}

void SampleComponent::wakeRepaintTimer()
{
    idleTicks = 0;

    if (! isTimerRunning())
        startTimer (repaintPeriodMs);
}

void SampleComponent::setSlotNumber (int number)
{
    nameLabel.setText ("Chan " + juce::String (number), juce::sendNotification);
    slotNumberLabel.setText (juce::String (number) + ":", juce::sendNotification);
}

void SampleComponent::loadFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    auto loaded = SampleLoader::load (file, formatManager);

    if (! loaded)
        return;

    fileMetadata = loaded->metadata;
    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (loaded->reader.release(), true);
    fileSampleRate = loaded->sampleRate;

    // setSource stops the transport without a change message; follow it back to stopped. No rewind: the new
    // source starts at 0, and the audio thread may still pull it for one last block, so leave it alone.
    transportSource.setSource (newSource.get(), 0, nullptr, fileSampleRate);
    transportSource.setGain (loaded->gain);
    playState = stopped;

    // A checked reader of its own: left to itself, the thumbnail would try every format on the file's bytes
    // and believe the header of whichever took it. The cache knows a file by its path alone.
    thumbnail.setReader (SampleLoader::createReader (file, formatManager).release(), (juce::int64) file.hashCode());
    playButton.setEnabled (true);

    readerSource = std::move (newSource);
    loadedFile = file;
    ++loadCount;
    wakeRepaintTimer();

    nameLabel.setText (loaded->name, juce::sendNotification);
    nameLabel.setColour (juce::Label::textColourId, mutedTextColour);
}

void SampleComponent::togglePlayback()
{
    if (playState == stopped || playState == stopping)
        changeState (starting);
    else
        changeState (stopping);
}

void SampleComponent::changeState (PlayState newState)
{
    if (playState == newState)
        return;

    playState = newState;
    wakeRepaintTimer();

    switch (playState)
    {
        case stopped:  transportSource.setPosition (0.0); break;
        case starting: transportSource.start(); break;
        case playing:  break;
        case stopping: transportSource.stop(); break;
    }
}

void SampleComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The thumbnail says when more of the waveform is ready to be drawn.
    if (source == &thumbnail)
        wakeRepaintTimer();

    if (source != &transportSource)
        return;

    wakeRepaintTimer();

    if (transportSource.isPlaying())
        changeState (playing);
    else
        changeState (stopped);
}

bool SampleComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && SampleLoader::hasAcceptedExtension (juce::File (files[0]));
}

void SampleComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
    {
        borderColour = juce::Colours::black;
        wakeRepaintTimer();
    }
}

void SampleComponent::fileDragExit (const juce::StringArray&)
{
    borderColour = lineColour;
    wakeRepaintTimer();
}

void SampleComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        loadFile (juce::File (files[0]));

    borderColour = lineColour;
    wakeRepaintTimer();
}

void SampleComponent::browseForFile()
{
    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    browseChooser = std::make_unique<juce::FileChooser> ("Select a Wave/AIF/MP3 file to play...",
                                                         musicFolder.isDirectory() ? musicFolder : juce::File(),
                                                         "*.wav;*.aif;*.mp3", true, false, nullptr);

    browseChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeThis = juce::Component::SafePointer<SampleComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->loadFile (chooser.getResult());
                                });
}
} // namespace Vesk
