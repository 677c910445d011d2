#include "slot/SampleComponent.h"

#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"
#include "slot/CommandTable.h"
#include "slot/SlotAccessibilityHandler.h"
#include "style/CommandMenuItem.h"
#include "style/EmbeddedFont.h"

#include <cmath>

namespace Vesk
{
SampleComponent::SampleComponent (BankDocument& bank, int index)
    : document (bank),
      slotIndex (index)
{
    const auto number = juce::String (slotIndex + 1);
    setWantsKeyboardFocus (true);
    setTitle ("Slot " + number);

    // A click on a button plays or browses; the keyboard focus stays where it was.
    playButton.setComponentID ("play");
    playButton.setTitle ("Play slot " + number);
    playButton.setMouseClickGrabsKeyboardFocus (false);
    playButton.setLookAndFeel (&transportLookAndFeel);
    playButton.onClick = [this] { togglePlayback(); };
    playButton.setEnabled (false);
    addAndMakeVisible (playButton);

    browseButton.setComponentID ("browse");
    browseButton.setTitle ("Load a file into slot " + number);
    browseButton.setMouseClickGrabsKeyboardFocus (false);
    browseButton.setLookAndFeel (&folderLookAndFeel);
    browseButton.onClick = [this] { browseForFile(); };
    browseButton.setTooltip ("Select a " + InputFormats::firstExtensions() + " file");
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
    loader.onFinished = [this] (const SlotLoader::Request& request, SlotLoad&& loaded)
    {
        loadFinished (request, std::move (loaded));
    };
    loader.onSoundFound = [this] (const FileIdentity& searched, std::optional<juce::Range<juce::int64>> sound)
    {
        finishTrimSilence (searched, sound);
    };
    preview.onStateChange = [this] (PlayState state)
    {
        wakeRepaintTimer();
        // The button shows a stop square from the press until the preview has stopped.
        playButton.setToggleState (state == starting || state == playing, juce::dontSendNotification);
    };
    thumbnail.addChangeListener (this);
    document.addListener (this);
    startTimer (repaintPeriodMs);
}

SampleComponent::~SampleComponent()
{
    document.removeListener (this);
    stopTimer();
    thumbnail.clear();
    thumbnail.removeChangeListener (this);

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
    // The focus ring follows the slot's outline; a drag's border outranks it.
    g.setColour (hasKeyboardFocus (false) && ! showsDropTarget() ? accentColour : borderColour);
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
            drawWaveform (g, totalLength);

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
        if (slot.isLoaded() && slot.measured.lengthInSamples > 0 && note == nullptr)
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
        const auto played = juce::jmax (0.0, preview.getPosition() * (slot.measured.sampleRate > 0.0 ? slot.measured.sampleRate : 0.0));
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
        // A slot undone or swapped to a file that is gone has no waveform to fade.
        const auto note = isLoading() ? "Loading..." : document.getSlot (slotIndex).isLoaded() ? "File missing" : "Empty";
        g.drawFittedText (note, thumbnailArea, juce::Justification::centred, 1, 0.0f);
    }
}

void SampleComponent::drawWaveform (juce::Graphics& g, double totalLength)
{
    // One column of the waveform per pixel of the screen, not per point: at a desktop scale of 2 it keeps all
    // its detail.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    thumbnail.drawChannel (g, (thumbnailArea.toFloat() * scale).getSmallestIntegerContainer(), 0.0, totalLength, 0, 1.0f);
}

SampleComponent::ShownState SampleComponent::currentShownState() const
{
    return { borderColour, preview.getPosition(), thumbnail.getNumSamplesFinished(), thumbnail.getNumChannels(),
             loadCount, isLoading(), fileMissing, hasKeyboardFocus (false), preview.getPlayState() };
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
        if (++idleTicks >= idleTicksBeforeRest && ! preview.isPlaying())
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
    load ({ .file = SlotRequest (file) });
}

void SampleComponent::load (const SlotLoader::Request& request)
{
    // A cancelled chooser asks for no file: nothing changes.
    if (request.purpose != SlotLoader::Purpose::show && request.file.file.getFullPathName().isEmpty())
        return;

    loader.start (request);
    wakeRepaintTimer();
}

void SampleComponent::setChannelChoice (ChannelChoice choice)
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || slot.measured.numChannels < 2 || slot.channel == choice)
        return;

    SlotRequest request (slot.getFile());
    request.sampleName = slot.sampleName;
    request.channel = choice;
    request.decodeIndex = slot.measured.decodeIndex;
    load ({ .file = request,
            .step = document.beginStep ("Change the channel of slot " + juce::String (slotIndex + 1)),
            .keepsChoices = true });
}

void SampleComponent::loadFinished (const SlotLoader::Request& request, SlotLoad&& loaded)
{
    wakeRepaintTimer();

    if (request.purpose == SlotLoader::Purpose::show)
    {
        showFinished (std::move (loaded));
        return;
    }

    if (loaded.succeeded())
    {
        takeLoad (request, std::move (loaded));
        return;
    }

    // A failure keeps the slot as it was, but a reopened bank's sample that can't be loaded leaves it empty.
    if (request.file.origin == SlotRequest::Origin::reopenedBank)
        clear (request.step);

    if (onLoadFinished != nullptr)
        onLoadFinished (loaded.problem, {});
}

void SampleComponent::takeLoad (const SlotLoader::Request& request, SlotLoad&& loaded)
{
    auto& sample = *loaded.sample;
    auto slot = loaded.slot;

    // The same file measured afresh (another channel, or changed on disk) keeps the user's choices; a new file
    // starts whole.
    if (const auto& before = document.getSlot (slotIndex); request.keepsChoices && before.getFile() == slot.getFile())
    {
        slot = before.withMeasurements (loaded.identity, sample.measured);
        slot.channel = sample.channel;
    }

    showSample (slot, sample, std::move (loaded.thumbnailReader), loaded.identity);

    if (request.purpose == SlotLoader::Purpose::refresh)
        document.refreshSlot (slotIndex, slot);
    else
        document.setSlot (slotIndex, slot, request.step);

    if (onLoadFinished != nullptr)
    {
        const auto warning = slot.levelWarning();
        onLoadFinished ({}, warning.isEmpty() ? juce::String() : "Slot " + juce::String (slotIndex + 1) + ": " + warning);
    }
}

void SampleComponent::showSample (const BankSlot& slot, LoadedSample& sample,
                                  std::unique_ptr<juce::AudioFormatReader> thumbnailReader, const FileIdentity& identity)
{
    preview.setSample (std::move (sample.reader), slot);

    // The cache knows a file by its identity and what is drawn of it: a file changed on disk is summarised afresh.
    thumbnail.setReader (thumbnailReader.release(), identity.hash() ^ (juce::int64) slot.channel);
    playButton.setEnabled (true);

    shownFile = identity;
    shownChannel = slot.channel;
    ++loadCount;

    nameLabel.setColour (juce::Label::textColourId, mutedTextColour);
    fileMissing = false;
}

void SampleComponent::showDocumentSlot()
{
    load ({ .purpose = SlotLoader::Purpose::show, .shown = document.getSlot (slotIndex) });
}

void SampleComponent::showFinished (SlotLoad&& opened)
{
    const auto& slot = document.getSlot (slotIndex);

    if (opened.succeeded())
    {
        showSample (slot, *opened.sample, std::move (opened.thumbnailReader), opened.identity);
        return;
    }

    // The file changed on disk since the slot's value was made: measured afresh, as an export would.
    if (slot.getFile().existsAsFile())
    {
        SlotRequest request (slot.getFile());
        request.sampleName = slot.sampleName;
        request.channel = slot.channel;
        load ({ .purpose = SlotLoader::Purpose::refresh, .file = request, .keepsChoices = true });
        return;
    }

    // Gone: the slot keeps its value, which the export will name, and shows that its file is missing.
    clearView();
    showFileMissing (true);
}

void SampleComponent::clear (const BankDocument::Step& step)
{
    // A load still under way must not fill the slot once it is done: it is no longer the last one asked for.
    loader.cancel();
    wakeRepaintTimer();

    // The document tells the view, which lets the file go.
    document.clearSlot (slotIndex, step);
}

void SampleComponent::clearView()
{
    preview.clear();
    thumbnail.clear();
    shownFile = {};
    shownChannel = ChannelChoice::left;
    fileMissing = false;
    playButton.setEnabled (false);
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
    const auto showsSlotFile = slot.source == shownFile && slot.channel == shownChannel;

    // A trim moved: the preview follows at once, and only this slot is drawn again. No file is read.
    if (preview.hasSample() && showsSlotFile)
    {
        preview.follow (slot);
        repaint (thumbnailArea.expanded (handleGrabWidth, 0));
    }

    if (! slot.isLoaded())
    {
        if (! shownFile.isEmpty() || fileMissing)
            clearView();
    }
    else if (! showsSlotFile && (! isLoading() || loader.getRequest().purpose == SlotLoader::Purpose::show))
    {
        // The document holds a value the view doesn't show (undone, redone, swapped, or measured afresh by an
        // export): open it as it is, without measuring it again.
        showDocumentSlot();
    }

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
}

void SampleComponent::togglePlayback()
{
    if (preview.isPlayingOrStarting())
    {
        preview.changeState (stopping);
    }
    else if (! preview.hasSample())
    {
        if (onMessage != nullptr)
            onMessage ("Slot " + juce::String (slotIndex + 1) + " is empty", false);
    }
    else if (! preview.hasOutput())
    {
        // Without an output the transport would wait for ever for a callback to start it.
        if (onMessage != nullptr)
            onMessage (noOutputText, true);
    }
    else
    {
        preview.changeState (starting);
    }
}

void SampleComponent::stopPlayback()
{
    if (preview.isPlayingOrStarting())
        preview.changeState (stopping);
}

void SampleComponent::showFileMissing (bool isMissing)
{
    if (fileMissing == isMissing)
        return;

    fileMissing = isMissing;
    wakeRepaintTimer();

    // Back where it was: a slot that could not open it shows it now.
    if (! isMissing && document.getSlot (slotIndex).isLoaded() && shownFile.isEmpty() && ! isLoading())
        showDocumentSlot();
}

void SampleComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The thumbnail says when more of the waveform is ready to be drawn.
    if (source == &thumbnail)
        wakeRepaintTimer();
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
    const auto length = (double) document.getSlot (slotIndex).measured.lengthInSamples;
    const auto fraction = length > 0.0 ? juce::jlimit (0.0, 1.0, sample / length) : 0.0;
    return (float) (thumbnailArea.getX() + thumbnailArea.getWidth() * fraction);
}

juce::int64 SampleComponent::sampleForX (float x) const
{
    const auto length = document.getSlot (slotIndex).measured.lengthInSamples;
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

    if (! slot.isLoaded() || slot.measured.lengthInSamples <= 0 || isLoading()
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
    // The name field and the buttons take their own clicks; a click anywhere else on the slot focuses it.
    grabKeyboardFocus();
    draggingSlot = false;

    if (event.mods.isPopupMenu())
    {
        showMenu();
        return;
    }

    draggedHandle = handleAt (event.getPosition());

    // However far a handle is dragged, undo takes the whole drag back at once.
    if (draggedHandle != Handle::none)
        dragStep = document.beginStep ("Trim slot " + juce::String (slotIndex + 1));
}

void SampleComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedHandle == Handle::none)
    {
        // The waveform, dragged onto another slot, moves the sample there.
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

        if (container != nullptr && ! draggingSlot && document.getSlot (slotIndex).isLoaded()
            && thumbnailArea.contains (event.getMouseDownPosition()) && event.getDistanceFromDragStart() > 4)
        {
            draggingSlot = true;
            const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
            container->startDragging (slotDragDescription, this,
                                      juce::ScaledImage (createComponentSnapshot (thumbnailArea, true, scale), scale), false);
        }

        return;
    }

    // The kept part never gets shorter than a sample, whichever way a handle is pushed.
    const auto& slot = document.getSlot (slotIndex);
    const auto kept = slot.keptRange();
    const auto at = sampleForX ((float) event.position.x);

    if (draggedHandle == Handle::start)
        document.setKeptRange (slotIndex, { juce::jlimit ((juce::int64) 0, kept.getEnd() - 1, at), kept.getEnd() }, dragStep);
    else
        document.setKeptRange (slotIndex, { kept.getStart(), juce::jlimit (kept.getStart() + 1, slot.measured.lengthInSamples, at) }, dragStep);
}

void SampleComponent::mouseUp (const juce::MouseEvent&)
{
    draggedHandle = Handle::none;
    draggingSlot = false;
}

void SampleComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto& slot = document.getSlot (slotIndex);
    const auto kept = slot.keptRange();

    const auto step = document.beginStep ("Reset trim of slot " + juce::String (slotIndex + 1));

    switch (handleAt (event.getPosition()))
    {
        case Handle::start: document.setKeptRange (slotIndex, { 0, kept.getEnd() }, step); break;
        case Handle::end:   document.setKeptRange (slotIndex, { kept.getStart(), slot.measured.lengthInSamples }, step); break;
        case Handle::none:  break;
    }
}

namespace
{
    ChannelChoice channelOf (juce::CommandID command)
    {
        return command == CommandIDs::leftChannel    ? ChannelChoice::left
             : command == CommandIDs::rightChannel ? ChannelChoice::right
                                                   : ChannelChoice::mix;
    }
}

juce::ApplicationCommandTarget* SampleComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void SampleComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray (std::initializer_list<juce::CommandID> {
        CommandIDs::loadFile, CommandIDs::playSlot (slotIndex), CommandIDs::renameSlot, CommandIDs::clearSlot,
        CommandIDs::trimSilence, CommandIDs::resetTrim, CommandIDs::leftChannel, CommandIDs::rightChannel,
        CommandIDs::mixChannels });

    for (int i = 0; i < BankDocument::numSlots; ++i)
        commands.add (CommandIDs::moveToSlot (i));
}

void SampleComponent::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    CommandTable::describe (command, info);

    const auto& slot = document.getSlot (slotIndex);
    const auto loaded = slot.isLoaded();
    // A mono source has one signal to make the sample of.
    const auto canChoose = loaded && slot.measured.numChannels >= 2;

    if (command == CommandIDs::playSlot (slotIndex))
    {
        // Active on an empty slot too: its key says that the slot is empty.
        info.shortName = preview.isPlayingOrStarting() ? "Stop" : "Play";
        return;
    }

    if (CommandTable::isInRange (command, CommandIDs::moveToSlot (0), BankDocument::numSlots))
    {
        info.setActive (command != CommandIDs::moveToSlot (slotIndex));
        info.setTicked (command == CommandIDs::moveToSlot (slotIndex));
        return;
    }

    switch (command)
    {
        // A focused button or name field of the slot keeps Return, and F2 with it, to itself.
        case CommandIDs::renameSlot:   info.setActive (hasKeyboardFocus (false) || ! hasKeyboardFocus (true)); break;
        case CommandIDs::clearSlot:    info.setActive (loaded || isLoading()); break;
        case CommandIDs::trimSilence:  info.setActive (loaded); break;
        case CommandIDs::resetTrim:    info.setActive (slot.isTrimmed()); break;
        case CommandIDs::leftChannel:
        case CommandIDs::rightChannel:
        case CommandIDs::mixChannels:
            info.setActive (canChoose);
            info.setTicked (loaded && slot.channel == channelOf (command));
            break;
        default: break;
    }
}

bool SampleComponent::perform (const InvocationInfo& info)
{
    const auto command = info.commandID;

    if (command == CommandIDs::playSlot (slotIndex))
    {
        togglePlayback();
        return true;
    }

    if (CommandTable::isInRange (command, CommandIDs::moveToSlot (0), BankDocument::numSlots))
    {
        moveTo ((int) (command - CommandIDs::moveToSlot (0)));
        return true;
    }

    switch (command)
    {
        case CommandIDs::loadFile:     browseForFile(); break;
        case CommandIDs::renameSlot:   editName(); break;
        case CommandIDs::clearSlot:    clear(); break;
        case CommandIDs::trimSilence:  trimSilence(); break;
        case CommandIDs::resetTrim:
            document.setKeptRange (slotIndex, { 0, document.getSlot (slotIndex).measured.lengthInSamples },
                                   document.beginStep ("Reset trim of slot " + juce::String (slotIndex + 1)));
            break;
        case CommandIDs::leftChannel:
        case CommandIDs::rightChannel:
        case CommandIDs::mixChannels:  setChannelChoice (channelOf (command)); break;
        default:                       return false;
    }

    return true;
}

void SampleComponent::editName()
{
    nameLabel.showEditor();
}

void SampleComponent::focusGained (FocusChangeType)
{
    wakeRepaintTimer();
}

void SampleComponent::focusLost (FocusChangeType)
{
    wakeRepaintTimer();
}

bool SampleComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto* from = dynamic_cast<SampleComponent*> (details.sourceComponent.get());
    return from != nullptr && from != this && details.description == slotDragDescription;
}

void SampleComponent::itemDragEnter (const SourceDetails&)
{
    setDropHighlight (true);
}

void SampleComponent::itemDragExit (const SourceDetails&)
{
    setDropHighlight (false);
}

void SampleComponent::itemDropped (const SourceDetails& details)
{
    setDropHighlight (false);

    if (const auto* from = dynamic_cast<SampleComponent*> (details.sourceComponent.get()))
    {
        if (juce::ModifierKeys::currentModifiers.isCtrlDown())
            document.copySlot (from->slotIndex, slotIndex);
        else
            document.swapSlots (from->slotIndex, slotIndex);
    }
}

void SampleComponent::moveTo (int otherSlot)
{
    document.swapSlots (slotIndex, otherSlot);
}

juce::String SampleComponent::getTooltip()
{
    return thumbnailArea.contains (getMouseXYRelative()) ? describeKeptLength() : juce::String();
}

juce::String SampleComponent::describeKeptLength() const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded() || ! (slot.measured.sampleRate > 0.0))
        return {};

    const auto seconds = [&slot] (juce::int64 samples) { return juce::String ((double) samples / slot.measured.sampleRate, 2); };
    return seconds (slot.keptRange().getLength()) + " s of " + seconds (slot.measured.lengthInSamples) + " s";
}

juce::String SampleComponent::getAccessibleTitle() const
{
    return "Slot " + juce::String (slotIndex + 1) + ": " + document.getSlot (slotIndex).sampleName;
}

juce::String SampleComponent::getAccessibleDescription() const
{
    const auto& slot = document.getSlot (slotIndex);

    if (! slot.isLoaded())
        return isLoading() ? "loading" : "empty";

    juce::StringArray words;
    words.add (slot.isTrimmed() ? describeKeptLength() : juce::String ((double) slot.measured.lengthInSamples / slot.measured.sampleRate, 2) + " s");

    const auto channels = slot.measured.numChannels == 1 ? juce::String ("mono")
                        : slot.measured.numChannels == 2 ? juce::String ("stereo")
                                                : juce::String (slot.measured.numChannels) + " channels";
    words.add (juce::String (juce::roundToInt (slot.measured.sampleRate)) + " Hz " + channels);

    if (slot.measured.numChannels >= 2)
        words.add (slot.channel == ChannelChoice::left    ? "left channel"
                   : slot.channel == ChannelChoice::right ? "right channel"
                                                          : "both channels mixed");

    if (fileMissing)
        words.add ("file missing");

    return words.joinIntoString (", ");
}

std::unique_ptr<juce::AccessibilityHandler> SampleComponent::createAccessibilityHandler()
{
    return std::make_unique<SlotAccessibilityHandler> (*this);
}

void SampleComponent::trimSilence()
{
    if (const auto& slot = document.getSlot (slotIndex); slot.isLoaded())
        loader.findSound (slot, silenceThreshold);
}

void SampleComponent::finishTrimSilence (const FileIdentity& trimmed, std::optional<juce::Range<juce::int64>> sound)
{
    // The slot took another file meanwhile: what was found is of no use.
    if (document.getSlot (slotIndex).source != trimmed)
        return;

    const auto& file = document.getSlot (slotIndex).getFile();

    if (sound)
        document.setKeptRange (slotIndex, *sound, document.beginStep ("Trim silence of slot " + juce::String (slotIndex + 1)));
    else if (onMessage != nullptr && ! file.existsAsFile())
        onMessage ("Slot " + juce::String (slotIndex + 1) + ": " + file.getFileName() + " is gone", true);
    else if (onMessage != nullptr)
        onMessage ("Slot " + juce::String (slotIndex + 1) + ": nothing above " + juce::String (juce::roundToInt (silenceThreshold))
                       .replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212)) + " dBFS to keep",
                   false);
}

void SampleComponent::showMenu()
{
    grabKeyboardFocus();

    // Drawn as the window is, whatever the program's default look.
    auto menu = createMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

juce::PopupMenu SampleComponent::createMenu()
{
    juce::PopupMenu menu;
    jassert (commandManager != nullptr);

    if (commandManager == nullptr)
        return menu;

    auto& commands = *commandManager;
    const auto loaded = document.getSlot (slotIndex).isLoaded();

    addCommandItem (menu, commands, CommandIDs::loadFile);
    // The number key says that an empty slot is empty; the menu greys Play instead.
    addCommandItem (menu, commands, CommandIDs::playSlot (slotIndex), loaded);
    addCommandItem (menu, commands, CommandIDs::renameSlot);
    addCommandItem (menu, commands, CommandIDs::clearSlot);

    juce::PopupMenu places;

    for (int i = 0; i < BankDocument::numSlots; ++i)
        addCommandItem (places, commands, CommandIDs::moveToSlot (i));

    menu.addSubMenu ("Move to slot", places, loaded);

    menu.addSeparator();
    addCommandItem (menu, commands, CommandIDs::trimSilence);
    addCommandItem (menu, commands, CommandIDs::resetTrim);

    menu.addSeparator();

    for (const auto command : { CommandIDs::leftChannel, CommandIDs::rightChannel, CommandIDs::mixChannels })
        addCommandItem (menu, commands, command);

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

    browseChooser = std::make_unique<juce::FileChooser> ("Select a " + InputFormats::titleNames() + " file to play...",
                                                         musicFolder.isDirectory() ? musicFolder : juce::File(),
                                                         InputFormats::browsePatterns(), true, false, nullptr);

    browseChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeThis = juce::Component::SafePointer<SampleComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->loadFile (chooser.getResult());
                                });
}
} // namespace Vesk
