#pragma once

#include "bank/document/BankDocument.h"
#include "bank/writing/BankExporter.h"
#include "bank/writing/WrittenSample.h"
#include "slot/PlayState.h"
#include "slot/PreparedSound.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Vesk
{
/** A slot's preview, which the editor's mixer pulls on the audio thread. Play makes, on a thread of its own,
    what the export would write for the slot now (WrittenSample), or its source for an A/B at the same gain;
    the audio thread only copies those samples, brought to the device's rate. The play state moves on the
    message thread. */
class SlotPreview : public juce::AudioSource,
                    private juce::Timer
{
public:
    SlotPreview (const BankDocument&, int slotIndex);
    ~SlotPreview() override;

    /** Plays the slot's sample from now on (the document's value at each Play), stopped. */
    void setSample();

    /** Plays nothing from now on. */
    void clear();

    bool hasSample() const noexcept { return loaded; }

    /** How the export writes now: the user's resampler and dither, asked at each Play. */
    std::function<BankExporter::Writing()> exportChoices;

    using Kind = WrittenSample::Kind;

    /** What a press of play comes to. */
    enum class Toggle
    {
        started,
        stopped,
        empty,   // there is no sample to play
        noOutput // no audio device runs the preview: a start would wait for ever for a callback
    };

    /** Plays, or stops when it plays or is about to, as the play button, the menu and the slot's key do. A
        press for the other kind while one plays switches to it. */
    Toggle toggle (Kind = Kind::written);

    /** Stops, if it plays or is about to. */
    void stop();

    /** starting plays the written sample; stopping and stopped stop. */
    void changeState (PlayState newState);
    PlayState getPlayState() const noexcept { return state; }
    bool isPlayingOrStarting() const noexcept { return state == starting || state == playing; }
    bool isPlaying() const noexcept { return isPlayingOrStarting(); }

    /** What plays, or played last. */
    Kind getKind() const noexcept { return kind; }

    /** Whether what was asked for is made far enough to be heard. */
    bool isReady() const noexcept { return sound != nullptr && sound->isReady(); }

    /** Seconds into the kept part, the source's or the written sample's alike. */
    double getPosition() const;

    /** Moves the play state along with what the audio thread did: playing once it has heard the first samples,
        stopped once the sound has ended or faded out. A timer calls it while anything plays. */
    void followAudioThread();

    /** Told on the message thread whenever the play state moves. */
    std::function<void (PlayState)> onStateChange;

    /** Told on the message thread of what went wrong with a preview: a file that couldn't be read, or a
        maker that couldn't keep up. */
    std::function<void (const juce::String&)> onProblem;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override; // audio thread: copies samples only
    void releaseResources() override;

private:
    struct Retired
    {
        std::shared_ptr<PreparedSound> sound;
        juce::uint64 afterCallback;
    };

    void start (Kind);
    void retire (bool fadeOut = false);
    void setState (PlayState);
    void timerCallback() override;
    void freeRetired();

    // Audio thread.
    void switchTo (PreparedSound*) noexcept;
    void render (float* destination, int numSamples) noexcept;

    const BankDocument& document;
    const int slotIndex;
    bool loaded = false;
    Kind kind = Kind::written;
    PlayState state = stopped;
    bool reportedProblem = false;

    // Owned on the message thread; the audio thread sees them through `requested` only.
    std::shared_ptr<PreparedSound> sound;
    std::vector<Retired> retired;

    std::atomic<PreparedSound*> requested { nullptr }, heard { nullptr };
    std::atomic<juce::uint64> callbacksStarted { 0 }, callbacksFinished { 0 };
    std::atomic<bool> running { false }, fadeOutRequested { false };

    // The audio thread's own.
    PreparedSound* current = nullptr;
    double deviceRate = 44100.0;
    double ratio = 1.0;
    juce::LagrangeInterpolator interpolator;
    std::vector<float> input;
    int inputHeld = 0;
    std::vector<float> output;

    struct Makers;
    juce::SharedResourcePointer<Makers> makers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotPreview)
};
} // namespace Vesk
