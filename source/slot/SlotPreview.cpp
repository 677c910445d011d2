#include "slot/SlotPreview.h"

#include "bank/conversion/MonoViewReader.h"

namespace Vesk
{
SlotPreview::SlotPreview()
{
    transport.addChangeListener (this);
}

SlotPreview::~SlotPreview()
{
    transport.removeChangeListener (this);
    transport.setSource (nullptr);
}

void SlotPreview::setSample (std::unique_ptr<juce::AudioFormatReader> reader, const BankSlot& slot, float gain)
{
    // The preview plays what the export writes of a stereo source, at the export's gain: a right channel or a
    // mix is heard as that, not as both channels at a gain that may be far too loud for one.
    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (
        MonoViewReader::wrap (std::move (reader), slot.channel).release(), true);
    auto newKeptPart = std::make_unique<KeptPartSource> (*newSource);
    newKeptPart->setRange (slot.keptRange());

    // setSource stops the transport without a change message; follow it back to stopped. No rewind: the new
    // source starts at 0, and the audio thread may still pull it for one last block, so leave it alone.
    transport.setSource (newKeptPart.get(), 0, nullptr, slot.measured.sampleRate);
    transport.setGain (gain);

    // The kept part goes first: it reads from the source.
    keptPart = std::move (newKeptPart);
    readerSource = std::move (newSource);
    setState (stopped);
}

void SlotPreview::follow (const BankSlot& slot, float gain)
{
    if (keptPart == nullptr)
        return;

    keptPart->setRange (slot.keptRange());
    transport.setGain (gain);
}

void SlotPreview::clear()
{
    transport.setSource (nullptr);
    keptPart.reset();
    readerSource.reset();
    setState (stopped);
}

void SlotPreview::setState (PlayState newState)
{
    if (state == newState)
        return;

    state = newState;

    if (onStateChange != nullptr)
        onStateChange (state);
}

SlotPreview::Toggle SlotPreview::toggle()
{
    if (isPlayingOrStarting())
    {
        changeState (stopping);
        return Toggle::stopped;
    }

    if (! hasSample())
        return Toggle::empty;

    // Without an output the transport would wait for ever for a callback to start it.
    if (! running)
        return Toggle::noOutput;

    changeState (starting);
    return Toggle::started;
}

void SlotPreview::stop()
{
    if (isPlayingOrStarting())
        changeState (stopping);
}

void SlotPreview::changeState (PlayState newState)
{
    if (state == newState)
        return;

    setState (newState);

    switch (state)
    {
        case stopped: transport.setPosition (0.0); break;
        case starting:
            // From the kept part's start: the trim may have moved since the last stop.
            if (keptPart != nullptr && ! transport.isPlaying())
                keptPart->rewind();

            transport.start();
            break;
        case playing: break;
        case stopping:
            if (running)
            {
                transport.stop();
            }
            else
            {
                // stop() waits for an audio callback to see it, and without a device none comes.
                // Selecting the source again stops it at once, but sends no change message.
                if (readerSource != nullptr)
                    transport.setSource (keptPart.get(), 0, nullptr, readerSource->getAudioFormatReader()->sampleRate);

                changeState (stopped);
            }
            break;
    }
}

void SlotPreview::changeListenerCallback (juce::ChangeBroadcaster*)
{
    changeState (transport.isPlaying() ? playing : stopped);
}

void SlotPreview::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    transport.prepareToPlay (samplesPerBlockExpected, sampleRate);
    running = true;
}

void SlotPreview::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    transport.getNextAudioBlock (block);
}

void SlotPreview::releaseResources()
{
    running = false;
    transport.releaseResources();
}
} // namespace Vesk
