#include "slot/SampleComponent.h"

#include "bank/conversion/MonoViewReader.h"
#include "bank/reading/SampleLoader.h"
#include "style/EmbeddedFont.h"

#include <cmath>

namespace Vesk
{
SampleComponent::SampleComponent (BankDocument& bank, int index)
    : document (bank),
      slotIndex (index)
{
    playButton.setComponentID ("play");
    playButton.setLookAndFeel (&transportLookAndFeel);
    playButton.onClick = [this] { togglePlayback(); };
    playButton.setEnabled (false);
    addAndMakeVisible (playButton);

    browseButton.setComponentID ("browse");
    browseButton.setLookAndFeel (&folderLookAndFeel);
    browseButton.onClick = [this] { browseForFile(); };
    browseButton.setTooltip ("Select a .wav/.aif/.mp3 file");
    addAndMakeVisible (browseButton);

    nameLabel.setComponentID ("name");
    nameLabel.setLookAndFeel (&textFieldLookAndFeel);
    nameLabel.setText (document.getSlot (slotIndex).sampleName, juce::dontSendNotification);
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
    nameLabel.onTextChange = [this] { document.setSampleName (slotIndex, nameLabel.getText()); };
    addAndMakeVisible (nameLabel);

    nameCaptionLabel.setComponentID ("caption");
    nameCaptionLabel.setText ("Name:", juce::dontSendNotification);
    nameCaptionLabel.setFont (getEmbeddedFont().withPointHeight (10.0f));
    nameCaptionLabel.setJustificationType (juce::Justification::left);
    nameCaptionLabel.setEditable (false, false, false);
    addAndMakeVisible (nameCaptionLabel);

    slotNumberLabel.setComponentID ("number");
    slotNumberLabel.setText (juce::String (slotIndex + 1) + ":", juce::dontSendNotification);
    slotNumberLabel.setFont (getEmbeddedFont().withPointHeight (14.0f));
    slotNumberLabel.setJustificationType (juce::Justification::left);
    slotNumberLabel.setEditable (false, false, false);
    slotNumberLabel.setAlwaysOnTop (true);
    addAndMakeVisible (slotNumberLabel);

    SampleLoader::registerFormats (formatManager);
    transportSource.addChangeListener (this);
    thumbnail.addChangeListener (this);
    document.addListener (this);
    startTimer (repaintPeriodMs);
}

SampleComponent::~SampleComponent()
{
    document.removeListener (this);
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
    g.setFont (getEmbeddedFont().withPointHeight (14.0f));

    if (thumbnail.getNumChannels() > 0)
    {
        const auto totalLength = thumbnail.getTotalLength();
        const auto note = isLoading() ? "Loading..." : fileMissing ? "File missing" : nullptr;

        // While another file loads, or while the file is gone, the waveform stays, faded behind the word.
        if (note != nullptr)
            g.setColour (accentColour.withAlpha (0.25f));

        // A file with channels but no samples has no waveform; its line stays at the start.
        if (totalLength > 0.0)
            thumbnail.drawChannel (g, thumbnailArea, 0.0, totalLength, 0, 1.0f);

        const auto& slot = document.getSlot (slotIndex);
        const auto [startX, endX] = getHandlePositions();
        const auto top = (float) thumbnailArea.getY();
        const auto height = (float) thumbnailArea.getHeight();

        // What the trim leaves out is shaded; the handles stand at the kept part's ends.
        if (slot.isTrimmed())
        {
            g.setColour (juce::Colours::white.withAlpha (0.75f));
            g.fillRect (juce::Rectangle<float> ((float) thumbnailArea.getX(), top, startX - (float) thumbnailArea.getX(), height));
            g.fillRect (juce::Rectangle<float> (endX, top, (float) thumbnailArea.getRight() - endX, height));
        }

        // Only a whole waveform that can be trimmed has handles: not one that loads or is missing.
        if (slot.isLoaded() && slot.lengthInSamples > 0 && note == nullptr)
        {
            g.setColour (accentColour);

            for (const auto& [x, inward] : { std::pair { startX, 1.0f }, std::pair { endX, -1.0f } })
            {
                g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, height));
                g.fillRect (juce::Rectangle<float> (inward > 0.0f ? x - 1.0f : x - 3.0f, top, 4.0f, 6.0f));
            }
        }

        // The play line runs over the kept part only.
        g.setColour (juce::Colours::red);
        // Until it plays, a trim moved since the last stop leaves the source's position behind the kept part.
        const auto played = juce::jmax (0.0, transportSource.getCurrentPosition() * (slot.sampleRate > 0.0 ? slot.sampleRate : 0.0));
        const auto x = totalLength > 0.0 && slot.isLoaded() ? xForSample ((double) slot.keptRange().getStart() + played)
                                                            : (float) thumbnailArea.getX();
        g.drawLine (x, (float) thumbnailArea.getY(), x, (float) thumbnailArea.getBottom(), 2.0f);

        if (note != nullptr)
        {
            g.setColour (accentColour);
            g.drawFittedText (note, thumbnailArea, juce::Justification::centred, 1, 0.0f);
        }
    }
    else
    {
        g.drawFittedText (isLoading() ? "Loading..." : "Empty", thumbnailArea, juce::Justification::centred, 1, 0.0f);
    }
}

SampleComponent::ShownState SampleComponent::currentShownState() const
{
    return { borderColour, transportSource.getCurrentPosition(), thumbnail.getNumSamplesFinished(),
             thumbnail.getNumChannels(), loadCount, isLoading(), fileMissing, playState };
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

void SampleComponent::loadFile (const juce::File& file)
{
    startLoad (file, std::nullopt, Origin::file);
}

void SampleComponent::loadFile (const juce::File& file, const juce::String& sampleName, Origin origin)
{
    startLoad (file, sampleName, origin);
}

void SampleComponent::setChannelChoice (ChannelChoice choice)
{
    const auto& slot = document.getSlot (slotIndex);

    if (slot.isLoaded() && slot.numChannels >= 2 && slot.channel != choice)
        startLoad (slot.getFile(), slot.sampleName, Origin::file, choice, slot.decodeIndex, true);
}

void SampleComponent::startLoad (const juce::File& file, std::optional<juce::String> sampleName, Origin origin,
                                 ChannelChoice choice, std::shared_ptr<const DecodeIndex> index, bool keepsTrim)
{
    if (file.getFullPathName().isEmpty())
        return;

    const auto request = ++requestedLoad;
    requestedName = std::move (sampleName);
    requestedOrigin = origin;
    keepTrimOfRequest = keepsTrim;
    wakeRepaintTimer();

    loadPool->addJob ([file, request, choice, index = std::move (index),
                       safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                      {
                          auto loaded = std::make_shared<SlotLoad> (SlotLoad::run (file, choice, index));

                          juce::MessageManager::callAsync ([safeThis, request, loaded]
                                                           {
                                                               if (safeThis != nullptr)
                                                                   safeThis->finishLoad (request, std::move (*loaded));
                                                           });
                      });
}

void SampleComponent::finishLoad (int request, SlotLoad&& loaded)
{
    // A later load was asked for: this one is dropped without being shown.
    if (request != requestedLoad)
        return;

    finishedLoad = request;
    wakeRepaintTimer();

    if (! loaded.succeeded())
    {
        if (requestedOrigin == Origin::reopenedBank)
            clear();

        if (onLoadFinished != nullptr)
            onLoadFinished (loaded.problem, {});

        return;
    }

    auto& sample = *loaded.sample;

    if (requestedOrigin == Origin::reopenedBank)
        SampleLoader::takeAsWritten (sample);

    auto slot = BankSlot::fromLoad (loaded.identity, sample);

    if (requestedName)
        slot.sampleName = *requestedName;

    // The same file measured afresh (another channel, or changed on disk) keeps its trim; a new file starts whole.
    if (const auto& before = document.getSlot (slotIndex); keepTrimOfRequest && before.getFile() == slot.getFile())
    {
        slot.trimStart = before.trimStart;
        slot.trimEnd = before.trimEnd;
    }

    // The preview plays what the export writes of a stereo source, at the gain measured for it: a right
    // channel or a mix is heard as that, not as both channels at a gain that may be far too loud for one.
    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (
        MonoViewReader::wrap (std::move (sample.reader), sample.channel).release(), true);
    auto newKeptPart = std::make_unique<KeptPartSource> (*newSource);
    newKeptPart->setRange (slot.keptRange());

    // setSource stops the transport without a change message; follow it back to stopped. No rewind: the new
    // source starts at 0, and the audio thread may still pull it for one last block, so leave it alone.
    transportSource.setSource (newKeptPart.get(), 0, nullptr, sample.sampleRate);
    transportSource.setGain (sample.gain);
    playState = stopped;
    playButton.setToggleState (false, juce::dontSendNotification);

    // The cache knows a file by its identity and what is drawn of it: a file changed on disk is summarised afresh.
    thumbnail.setReader (loaded.thumbnailReader.release(), loaded.identity.hash() ^ (juce::int64) sample.channel);
    playButton.setEnabled (true);

    // The kept part goes first: it reads from the source.
    keptPart = std::move (newKeptPart);
    readerSource = std::move (newSource);
    shownFile = loaded.identity;
    ++loadCount;

    nameLabel.setColour (juce::Label::textColourId, mutedTextColour);
    fileMissing = false;
    document.setSlot (slotIndex, slot);

    if (onLoadFinished != nullptr)
    {
        const auto warning = slot.levelWarning();
        onLoadFinished ({}, warning.isEmpty() ? juce::String() : "Slot " + juce::String (slotIndex + 1) + ": " + warning);
    }
}

void SampleComponent::clear()
{
    // A load still under way must not fill the slot once it is done: it is no longer the last one asked for.
    finishedLoad = ++requestedLoad;
    wakeRepaintTimer();

    // The document tells the view, which lets the file go.
    document.clearSlot (slotIndex);
}

void SampleComponent::clearView()
{
    transportSource.setSource (nullptr);
    keptPart.reset();
    readerSource.reset();
    thumbnail.clear();
    shownFile = {};
    fileMissing = false;
    playState = stopped;
    playButton.setEnabled (false);
    playButton.setToggleState (false, juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, lineColour);
    ++loadCount;
    wakeRepaintTimer();
}

void SampleComponent::slotChanged (int index)
{
    if (index != slotIndex)
        return;

    const auto& slot = document.getSlot (slotIndex);
    nameLabel.setText (slot.sampleName, juce::dontSendNotification);

    // A trim moved: the preview follows at once, and only this slot is drawn again. No file is read.
    if (keptPart != nullptr && slot.source == shownFile)
    {
        keptPart->setRange (slot.keptRange());
        repaint (thumbnailArea.expanded (handleGrabWidth, 0));
    }

    if (! slot.isLoaded())
    {
        if (! shownFile.isEmpty())
            clearView();
    }
    else if (slot.source != shownFile && ! isLoading())
    {
        // The document took a file that the view doesn't show yet (it changed on disk): show it, keeping the
        // name and the channel choice.
        startLoad (slot.getFile(), slot.sampleName, Origin::file, slot.channel, slot.decodeIndex, true);
    }
}

void SampleComponent::preparePreview (int samplesPerBlockExpected, double sampleRate)
{
    transportSource.prepareToPlay (samplesPerBlockExpected, sampleRate);
    previewRunning = true;
}

void SampleComponent::renderPreview (const juce::AudioSourceChannelInfo& block)
{
    transportSource.getNextAudioBlock (block);
}

void SampleComponent::releasePreview()
{
    previewRunning = false;
    transportSource.releaseResources();
}

void SampleComponent::togglePlayback()
{
    if (playState == starting || playState == playing)
    {
        changeState (stopping);
    }
    else if (! previewRunning)
    {
        // Without an output the transport would wait for ever for a callback to start it.
        if (onMessage != nullptr)
            onMessage (noOutputText, true);
    }
    else
    {
        changeState (starting);
    }
}

void SampleComponent::showFileMissing (bool isMissing)
{
    if (fileMissing == isMissing)
        return;

    fileMissing = isMissing;
    wakeRepaintTimer();
}

void SampleComponent::changeState (PlayState newState)
{
    if (playState == newState)
        return;

    playState = newState;
    wakeRepaintTimer();

    // The button shows a stop square from the press until the preview has stopped.
    playButton.setToggleState (playState == starting || playState == playing, juce::dontSendNotification);

    switch (playState)
    {
        case stopped:  transportSource.setPosition (0.0); break;
        case starting:
            // From the kept part's start: the trim may have moved since the last stop.
            if (keptPart != nullptr && ! transportSource.isPlaying())
                keptPart->rewind();

            transportSource.start();
            break;
        case playing:  break;
        case stopping:
            if (previewRunning)
            {
                transportSource.stop();
            }
            else
            {
                // stop() waits for an audio callback to see it, and without a device none comes.
                // Selecting the source again stops it at once, but sends no change message.
                if (readerSource != nullptr)
                    transportSource.setSource (keptPart.get(), 0, nullptr, readerSource->getAudioFormatReader()->sampleRate);

                changeState (stopped);
            }
            break;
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
    // A single file on its own; several, when the editor spreads them over the slots.
    if (onFilesDropped == nullptr)
        return files.size() == 1 && SampleLoader::hasAcceptedExtension (juce::File (files[0]));

    for (const auto& path : files)
        if (SampleLoader::hasAcceptedExtension (juce::File (path)) && ! juce::File (path).isDirectory())
            return true;

    return false;
}

void SampleComponent::setDropHighlight (bool shouldShow)
{
    borderColour = shouldShow ? juce::Colours::black : lineColour;
    wakeRepaintTimer();
}

void SampleComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (onFileDragHover != nullptr)
        onFileDragHover (files, true);
    else
        setDropHighlight (isInterestedInFileDrag (files));
}

void SampleComponent::fileDragExit (const juce::StringArray& files)
{
    if (onFileDragHover != nullptr)
        onFileDragHover (files, false);
    else
        setDropHighlight (false);
}

void SampleComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFileDragHover != nullptr)
        onFileDragHover (files, false);
    else
        setDropHighlight (false);

    if (onFilesDropped != nullptr)
        onFilesDropped (files);
    else if (! files.isEmpty())
        loadFile (juce::File (files[0]));
}

float SampleComponent::xForSample (double sample) const
{
    const auto length = (double) document.getSlot (slotIndex).lengthInSamples;
    const auto fraction = length > 0.0 ? juce::jlimit (0.0, 1.0, sample / length) : 0.0;
    return (float) (thumbnailArea.getX() + thumbnailArea.getWidth() * fraction);
}

juce::int64 SampleComponent::sampleForX (float x) const
{
    const auto length = document.getSlot (slotIndex).lengthInSamples;
    const auto fraction = juce::jlimit (0.0, 1.0, (double) (x - (float) thumbnailArea.getX()) / thumbnailArea.getWidth());
    return (juce::int64) std::llround (fraction * (double) length);
}

std::pair<float, float> SampleComponent::getHandlePositions() const
{
    const auto kept = document.getSlot (slotIndex).keptRange();
    return { xForSample ((double) kept.getStart()), xForSample ((double) kept.getEnd()) };
}

SampleComponent::Handle SampleComponent::handleAt (juce::Point<int> point) const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || slot.lengthInSamples <= 0 || isLoading()
        || ! thumbnailArea.expanded (handleGrabWidth, 0).contains (point))
        return Handle::none;

    const auto [startX, endX] = getHandlePositions();
    const auto toStart = std::abs ((float) point.x - startX);
    const auto toEnd = std::abs ((float) point.x - endX);

    if (juce::jmin (toStart, toEnd) > (float) handleGrabWidth)
        return Handle::none;

    // Handles that meet: the one on the side the pointer is on.
    if (toStart == toEnd)
        return (float) point.x < startX ? Handle::start : Handle::end;

    return toStart < toEnd ? Handle::start : Handle::end;
}

void SampleComponent::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (handleAt (event.getPosition()) != Handle::none ? juce::MouseCursor::LeftRightResizeCursor
                                                                   : juce::MouseCursor::NormalCursor);
}

void SampleComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showMenu();
    else
        draggedHandle = handleAt (event.getPosition());
}

void SampleComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedHandle == Handle::none)
        return;

    // The kept part never gets shorter than a sample, whichever way a handle is pushed.
    const auto& slot = document.getSlot (slotIndex);
    const auto kept = slot.keptRange();
    const auto at = sampleForX ((float) event.position.x);

    if (draggedHandle == Handle::start)
        document.setKeptRange (slotIndex, { juce::jlimit ((juce::int64) 0, kept.getEnd() - 1, at), kept.getEnd() });
    else
        document.setKeptRange (slotIndex, { kept.getStart(), juce::jlimit (kept.getStart() + 1, slot.lengthInSamples, at) });
}

void SampleComponent::mouseUp (const juce::MouseEvent&)
{
    draggedHandle = Handle::none;
}

void SampleComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto& slot = document.getSlot (slotIndex);
    const auto kept = slot.keptRange();

    switch (handleAt (event.getPosition()))
    {
        case Handle::start: document.setKeptRange (slotIndex, { 0, kept.getEnd() }); break;
        case Handle::end:   document.setKeptRange (slotIndex, { kept.getStart(), slot.lengthInSamples }); break;
        case Handle::none:  break;
    }
}

juce::String SampleComponent::getTooltip()
{
    return thumbnailArea.contains (getMouseXYRelative()) ? describeKeptLength() : juce::String();
}

juce::String SampleComponent::describeKeptLength() const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || ! (slot.sampleRate > 0.0))
        return {};

    const auto seconds = [&slot] (juce::int64 samples) { return juce::String ((double) samples / slot.sampleRate, 2); };
    return seconds (slot.keptRange().getLength()) + " s of " + seconds (slot.lengthInSamples) + " s";
}

void SampleComponent::trimSilence()
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded())
        return;

    // Read once, off the message thread, as a load is.
    loadPool->addJob ([file = slot.getFile(), identity = slot.source, channel = slot.channel, index = slot.decodeIndex,
                       threshold = silenceThreshold, safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                      {
                          // A long file is searched from both ends at once, as the load scans its peaks.
                          juce::AudioFormatManager formatManager;
                          SampleLoader::registerFormats (formatManager);
                          const auto sound = SampleLoader::findSound (file, formatManager, channel, threshold, std::nullopt, index);

                          juce::MessageManager::callAsync ([safeThis, identity, sound]
                                                           {
                                                               if (safeThis != nullptr)
                                                                   safeThis->finishTrimSilence (identity, sound);
                                                           });
                      });
}

void SampleComponent::finishTrimSilence (const FileIdentity& trimmed, std::optional<juce::Range<juce::int64>> sound)
{
    // The slot took another file meanwhile: what was found is of no use.
    if (document.getSlot (slotIndex).source != trimmed)
        return;

    const auto& file = document.getSlot (slotIndex).getFile();

    if (sound)
        document.setKeptRange (slotIndex, *sound);
    else if (onMessage != nullptr && ! file.existsAsFile())
        onMessage ("Slot " + juce::String (slotIndex + 1) + ": " + file.getFileName() + " is gone", true);
    else if (onMessage != nullptr)
        onMessage ("Slot " + juce::String (slotIndex + 1) + ": nothing above " + juce::String (juce::roundToInt (silenceThreshold))
                       .replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212)) + " dBFS to keep",
                   false);
}

void SampleComponent::showMenu()
{
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

juce::PopupMenu SampleComponent::createMenu()
{
    const auto loaded = document.getSlot (slotIndex).isLoaded();
    const auto isPlaying = playState == starting || playState == playing;

    juce::PopupMenu menu;
    menu.addItem ("Load file...", [safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->browseForFile();
                  });
    menu.addItem (isPlaying ? "Stop" : "Play", loaded, false, [safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->togglePlayback();
                  });
    menu.addItem ("Clear slot", loaded || isLoading(), false, [safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->clear();
                  });

    const auto& slot = document.getSlot (slotIndex);
    menu.addSeparator();
    menu.addItem ("Trim silence", loaded, false, [safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->trimSilence();
                  });
    menu.addItem ("Reset trim", slot.isTrimmed(), false, [safeThis = juce::Component::SafePointer<SampleComponent> (this)]
                  {
                      if (safeThis != nullptr)
                          safeThis->document.setKeptRange (safeThis->slotIndex, { 0, safeThis->document.getSlot (safeThis->slotIndex).lengthInSamples });
                  });

    // A mono source has one signal to make the sample of.
    const auto canChoose = loaded && slot.numChannels >= 2;
    menu.addSeparator();

    for (const auto& [text, choice] : { std::pair { "Left channel", ChannelChoice::left },
                                        std::pair { "Right channel", ChannelChoice::right },
                                        std::pair { "Both channels mixed", ChannelChoice::mix } })
    {
        menu.addItem (text, canChoose, loaded && slot.channel == choice,
                      [safeThis = juce::Component::SafePointer<SampleComponent> (this), choice = choice]
                      {
                          if (safeThis != nullptr)
                              safeThis->setChannelChoice (choice);
                      });
    }

    return menu;
}

void SampleComponent::browseForFile()
{
    if (onBrowse != nullptr)
    {
        onBrowse();
        return;
    }

    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    browseChooser = std::make_unique<juce::FileChooser> ("Select a Wave/AIF/MP3 file to play...",
                                                         musicFolder.isDirectory() ? musicFolder : juce::File(),
                                                         SampleLoader::browsePatterns(), true, false, nullptr);

    browseChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeThis = juce::Component::SafePointer<SampleComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->loadFile (chooser.getResult());
                                });
}
} // namespace Vesk
