#pragma once

#include "bank/document/BankSlot.h"
#include "slot/KeptPartSource.h"
#include "slot/PlayState.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

namespace Vesk
{
/** A slot's preview: the sample as the export writes it (its channel, the kept part, at the export's gain), which the editor's mixer pulls on the audio thread. Its play state moves on the message thread, by the
    slot's play commands and the transport's change messages. */
class SlotPreview : public juce::AudioSource,
                    private juce::ChangeListener
{
public:
    SlotPreview();
    ~SlotPreview() override;

    /** Plays the sample from this reader from now on, at this gain (the export's for it), stopped at the kept
        part's start. */
    void setSample (std::unique_ptr<juce::AudioFormatReader> reader, const BankSlot&, float gain);

    /** Follows a kept part or gain that changed, at once, even while it plays. No file is read. */
    void follow (const BankSlot&, float gain);

    /** Plays nothing from now on. */
    void clear();

    bool hasSample() const noexcept { return readerSource != nullptr; }

    /** What a press of play comes to. */
    enum class Toggle
    {
        started,
        stopped,
        empty,   // there is no sample to play
        noOutput // no audio device runs the preview: a start would wait for ever for a callback
    };

    /** Plays, or stops when it plays or is about to, as the play button, the menu and the slot's key do. */
    Toggle toggle();

    /** Stops, if it plays or is about to. */
    void stop();

    void changeState (PlayState newState);
    PlayState getPlayState() const noexcept { return state; }
    bool isPlayingOrStarting() const noexcept { return state == starting || state == playing; }
    bool isPlaying() const { return transport.isPlaying(); }
    double getPosition() const { return transport.getCurrentPosition(); }

    /** Told on the message thread whenever the play state moves. */
    std::function<void (PlayState)> onStateChange;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override; // audio thread: copies samples only
    void releaseResources() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setState (PlayState);

    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<KeptPartSource> keptPart;
    // Declared after what it plays, so that it goes first.
    juce::AudioTransportSource transport;
    std::atomic<bool> running { false };
    PlayState state = stopped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotPreview)
};
} // namespace Vesk
