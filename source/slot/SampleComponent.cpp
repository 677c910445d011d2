#include "slot/SampleComponent.h"

#include "bank/reading/InputFormats.h"
#include "bank/reading/SampleLoader.h"
#include "slot/SlotAccessibilityHandler.h"
#include "style/EmbeddedFont.h"

#include <utility>

namespace Vesk
{
SampleComponent::SampleComponent (BankDocument& bank, int index)
    : document (bank),
      slotIndex (index)
{
    setWantsKeyboardFocus (true);
    // What assistive technology and the slot's messages call it.
    setTitle ("Slot " + juce::String (slotIndex + 1));

    // Beneath the controls: it takes the mouse over its strip only.
    waveform.setComponentID ("waveform");
    waveform.addMouseListener (this, false);
    waveform.onDraggedAway = [this] { dragSample(); };
    addAndMakeVisible (waveform);

    setUpButtons();
    setUpLabels();

    loader.onFinished = [this] (const SlotLoader::Request& request, SlotLoad&& loaded)
    { loadFinished (request, std::move (loaded)); };
    loader.onSoundFound = [this] (const FileIdentity& searched, std::optional<juce::Range<juce::int64>> sound)
    { finishTrimSilence (searched, sound); };
    preview.onProblem = [this] (const juce::String& problem)
    {
        if (onMessage != nullptr)
            onMessage (getTitle() + ": " + problem, true);
    };
    preview.onStateChange = [this] (PlayState state)
    {
        waveform.noteChange();
        sourceLabel.setVisible ((state == starting || state == playing)
                                && preview.getKind() == SlotPreview::Kind::source);
        // The button shows a stop square from the press until the preview has stopped.
        playButton.setToggleState (state == starting || state == playing, juce::dontSendNotification);
    };
    document.addListener (this);
}

void SampleComponent::setUpButtons()
{
    const auto number = juce::String (slotIndex + 1);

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
}

void SampleComponent::setUpLabels()
{
    addAndMakeVisible (nameField);
    nameField.onEntered = [this] (const juce::String& problem)
    {
        if (onNameEntered != nullptr)
            onNameEntered (problem);
    };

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

    gainLabel.setComponentID ("gain");
    gainLabel.setFont (getEmbeddedFont().withPointHeight (10.0f));
    gainLabel.setJustificationType (juce::Justification::right);
    gainLabel.setEditable (false, false, false);
    gainLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (gainLabel);

    sourceLabel.setComponentID ("source");
    sourceLabel.setText ("Source", juce::dontSendNotification);
    sourceLabel.setFont (getEmbeddedFont().withPointHeight (10.0f));
    sourceLabel.setJustificationType (juce::Justification::centred);
    sourceLabel.setEditable (false, false, false);
    sourceLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (sourceLabel);
}

SlotCommands::Actions SampleComponent::commandActions()
{
    return { .browse = [this] { browseForFile(); },
             .locate =
                 [this]
             {
                 if (onLocate != nullptr)
                     onLocate();
             },
             .togglePlayback = [this] { togglePlayback(); },
             .rename = [this] { nameField.showEditor(); },
             .clear = [this] { clear(); },
             .trimSilence = [this] { trimSilence(); },
             .showMenu = [this] { showMenu (false); },
             .chooseChannel = [this] (ChannelChoice choice) { setChannelChoice (choice); },
             // A focused button or name field of the slot keeps Return, and F2 with it, to itself.
             .canRename = [this] { return hasKeyboardFocus (false) || ! hasKeyboardFocus (true); },
             .toggleZoom =
                 [this]
             {
                 if (waveform.isZoomed())
                     waveform.showWholeSource();
                 else
                     waveform.zoomToKeptPart();
             },
             .isZoomed = [this] { return waveform.isZoomed(); },
             .canZoomToKeptPart = [this] { return waveform.canZoomToKeptPart(); },
             .playSource = [this] { togglePlayback (SlotPreview::Kind::source); } };
}

SampleComponent::~SampleComponent()
{
    document.removeListener (this);
    waveform.removeMouseListener (this);

    // The look-and-feels go before some of the controls that use them.
    playButton.setLookAndFeel (nullptr);
    browseButton.setLookAndFeel (nullptr);
}

void SampleComponent::resized()
{
    // The waveform lies over the whole slot, and draws and takes the mouse over its strip.
    waveform.setBounds (getLocalBounds());
    waveform.setStrip (thumbnailArea);
    slotNumberLabel.setBounds (7, 7, 160, 20);
    gainLabel.setBounds (thumbnailArea.getRight() - 80, 7, 80, 20);
    sourceLabel.setBounds (thumbnailArea.getCentreX() - 40, 7, 80, 20);
    nameCaptionLabel.setBounds (7, 92, 160, 20);
    nameField.setBounds (7, 112, 160, 35);
    playButton.setBounds (172, 112, 35, 35);
    browseButton.setBounds (212, 112, 35, 35);
}

void SampleComponent::paint (juce::Graphics& g)
{
    // The focus ring follows the slot's outline; a fault's border outranks it, and a drag's outranks both.
    g.setColour (showsDropTarget()          ? borderColour
                 : atFault                  ? failureColour
                 : hasKeyboardFocus (false) ? accentColour
                                            : borderColour);
    g.drawRoundedRectangle ({ 2.0f, 2.0f, (float) (getWidth() - 4), (float) (getHeight() - 4) }, 8.0f, 2.0f);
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
    waveform.noteChange();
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
    waveform.noteChange();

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

    // A failure keeps the slot as it was, but a reopened bank's sample that can't be loaded leaves it empty,
    // and the card's slot as it is.
    if (request.file.origin == SlotRequest::Origin::reopenedBank)
        document.leaveUnread (slotIndex, request.step);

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

    showSample (slot, std::move (loaded.thumbnailReader), loaded.identity);

    if (request.purpose == SlotLoader::Purpose::refresh)
        document.refreshSlot (slotIndex, slot);
    else
        document.setSlot (slotIndex, slot, request.step);

    if (const auto warning = slot.levelWarning(); onLoadFinished != nullptr)
        onLoadFinished ({}, warning.isEmpty() ? juce::String() : getTitle() + ": " + warning);
}

void SampleComponent::showSample (const BankSlot& slot, std::unique_ptr<juce::AudioFormatReader> thumbnailReader,
                                  const FileIdentity& identity)
{
    preview.setSample();

    // The cache knows a file by its identity and what is drawn of it: a file changed on disk is summarised afresh.
    waveform.setReader (std::move (thumbnailReader), identity.hash() ^ (juce::int64) slot.channel);
    playButton.setEnabled (true);

    shownFile = identity;
    shownChannel = slot.channel;
    nameField.showAsPlaceholder (false);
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
        showSample (slot, std::move (opened.thumbnailReader), opened.identity);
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
    waveform.noteChange();

    // The document tells the view, which lets the file go.
    document.clearSlot (slotIndex, step);
}

void SampleComponent::clearView()
{
    preview.clear();
    waveform.clear();
    shownFile = {};
    shownChannel = ChannelChoice::left;
    playButton.setEnabled (false);
    nameField.showAsPlaceholder (true);
}

void SampleComponent::slotChanged (int index)
{
    if (index != slotIndex)
        return;

    const auto& slot = document.getSlot (slotIndex);
    const auto showsSlotFile = slot.source == shownFile && slot.channel == shownChannel;

    gainLabel.setText (slot.gainDecibels != 0.0f ? SlotCommands::gainText (slot.gainDecibels) : juce::String(),
                       juce::dontSendNotification);
    gainLabel.setVisible (slot.gainDecibels != 0.0f);

    if (! slot.isLoaded())
    {
        if (! shownFile.isEmpty() || waveform.showsFileMissing())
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

void SampleComponent::togglePlayback (SlotPreview::Kind kind)
{
    // What is gone can't be heard as the export would write it, nor exported.
    if (const auto& slot = document.getSlot (slotIndex);
        slot.isLoaded() && ! preview.isPlayingOrStarting() && ! slot.getFile().existsAsFile())
    {
        if (onMessage != nullptr)
            onMessage ("Slot " + juce::String (slotIndex + 1) + ": " + slot.getFile().getFileName()
                           + " is missing, so it can't play; \"Locate file...\" in the slot's menu finds it",
                       true);

        return;
    }

    const auto outcome = preview.toggle (kind);

    if (outcome == SlotPreview::Toggle::empty && onMessage != nullptr)
        onMessage ("Slot " + juce::String (slotIndex + 1) + " is empty", false);
    else if (outcome == SlotPreview::Toggle::noOutput && onMessage != nullptr)
        onMessage (noOutputText, true);
}

void SampleComponent::showFileMissing (bool isMissing)
{
    if (waveform.showsFileMissing() == isMissing)
        return;

    waveform.showFileMissing (isMissing);

    // Back where it was: a slot that could not open it shows it now.
    if (! isMissing && document.getSlot (slotIndex).isLoaded() && shownFile.isEmpty() && ! isLoading())
        showDocumentSlot();
}

void SampleComponent::showFault (bool isAtFault)
{
    if (std::exchange (atFault, isAtFault) != isAtFault)
        repaint();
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
    const auto colour = shouldShow ? juce::Colours::black : lineColour;

    if (colour == borderColour)
        return;

    borderColour = colour;
    repaint();
}

void SampleComponent::showFileDrag (const juce::StringArray& files, bool hovering)
{
    if (onFileDragHover != nullptr)
        onFileDragHover (files, hovering);
    else
        setDropHighlight (hovering && isInterestedInFileDrag (files));
}

void SampleComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    showFileDrag (files, true);
}

void SampleComponent::fileDragExit (const juce::StringArray& files)
{
    showFileDrag (files, false);
}

void SampleComponent::filesDropped (const juce::StringArray& files, int, int)
{
    showFileDrag (files, false);

    if (onFilesDropped != nullptr)
        onFilesDropped (files);
    else if (! files.isEmpty())
        loadFile (juce::File (files[0]));
}

void SampleComponent::mouseDown (const juce::MouseEvent& event)
{
    // The name field and the buttons take their own clicks; a click anywhere else on the slot, its waveform
    // included, focuses it.
    grabKeyboardFocus();

    if (event.mods.isPopupMenu())
        showMenu (true);
}

void SampleComponent::dragSample()
{
    // The waveform, dragged onto another slot, moves the sample there.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
        const juce::ScaledImage picture (createComponentSnapshot (thumbnailArea, true, scale), scale);
        container->startDragging (slotDragDescription, this, picture, false);
    }
}

juce::ApplicationCommandTarget* SampleComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void SampleComponent::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    commands.getAllCommands (ids);
}

void SampleComponent::getCommandInfo (juce::CommandID command, juce::ApplicationCommandInfo& info)
{
    commands.getCommandInfo (command, info);
}

bool SampleComponent::perform (const InvocationInfo& info)
{
    return commands.perform (info.commandID);
}

void SampleComponent::focusGained (FocusChangeType)
{
    repaint();
}

void SampleComponent::focusLost (FocusChangeType)
{
    repaint();
}

bool SampleComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto* from = dynamic_cast<SampleComponent*> (details.sourceComponent.get());
    return from != nullptr && from != this && details.description == slotDragDescription;
}

void SampleComponent::itemDragEnter (const SourceDetails&)
{
    setDropHighlight (true);
    tellDropHover (true);
}

void SampleComponent::itemDragMove (const SourceDetails&)
{
    // Ctrl may have been pressed or let go since.
    tellDropHover (true);
}

void SampleComponent::itemDragExit (const SourceDetails&)
{
    setDropHighlight (false);
    tellDropHover (false);
}

void SampleComponent::tellDropHover (bool hovering)
{
    if (onDropHover == nullptr)
        return;

    const auto here = juce::String (slotIndex + 1);
    onDropHover (! hovering                                          ? juce::String()
                 : juce::ModifierKeys::currentModifiers.isCtrlDown() ? "Copy to slot " + here
                                                                     : "Swap with slot " + here + "; Ctrl copies");
}

void SampleComponent::itemDropped (const SourceDetails& details)
{
    setDropHighlight (false);
    tellDropHover (false);

    if (const auto* from = dynamic_cast<SampleComponent*> (details.sourceComponent.get()))
    {
        if (juce::ModifierKeys::currentModifiers.isCtrlDown())
            document.copySlot (from->slotIndex, slotIndex);
        else
            document.swapSlots (from->slotIndex, slotIndex);
    }
}

std::unique_ptr<juce::AccessibilityHandler> SampleComponent::createAccessibilityHandler()
{
    return std::make_unique<SlotAccessibilityHandler> (
        *this, document, slotIndex, loader, waveform,
        SlotAccessibilityHandler::Actions { [this] { togglePlayback(); }, [this] { showMenu (false); } });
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
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    if (sound)
        document.setKeptRange (slotIndex, *sound,
                               document.beginStep ("Trim silence of slot " + juce::String (slotIndex + 1)));
    else if (onMessage != nullptr && ! file.existsAsFile())
        onMessage (getTitle() + ": " + file.getFileName() + " is gone", true);
    else if (onMessage != nullptr)
        onMessage (getTitle() + ": nothing above "
                       + juce::String (juce::roundToInt (silenceThreshold)).replace ("-", minus) + " dBFS to keep",
                   false);
}

void SampleComponent::showMenu (bool atMouse)
{
    grabKeyboardFocus();

    // Drawn as the window is, whatever the program's default look. Opened from the keyboard, it opens where the
    // slot is, wherever the mouse may be.
    auto menu = createMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    const auto options = juce::PopupMenu::Options().withTargetComponent (this);
    menu.showMenuAsync (
        atMouse ? options.withMousePosition()
                : options.withTargetScreenArea (localAreaToGlobal (getLocalBounds().withSizeKeepingCentre (1, 1))));
}

juce::PopupMenu SampleComponent::createMenu()
{
    return commands.createMenu();
}

void SampleComponent::relocate (const juce::File& file)
{
    const auto& slot = document.getSlot (slotIndex);
    SlotRequest request (file);
    request.sampleName = slot.sampleName;
    request.channel = slot.channel;
    load ({ .purpose = SlotLoader::Purpose::refresh, .file = request, .keepsChoices = true });
}

void SampleComponent::browseForFile()
{
    if (onBrowse != nullptr)
        onBrowse();
}
} // namespace Vesk
