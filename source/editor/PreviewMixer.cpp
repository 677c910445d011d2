/*
 * Mixes the slots' previews into one output. prepareToPlay gives each preview its own stereo
 * buffer of the expected block length. getNextAudioBlock then pulls each preview into its buffer
 * and adds it to the device's block at half level. Until prepareToPlay has run the buffers hold no
 * samples, so every preview is skipped and the block stays silent.
 */
#include "editor/PreviewMixer.h"

namespace Vesk
{
PreviewMixer::PreviewMixer (std::vector<juce::AudioSource*> sources)
    : previews (std::move (sources)),
      buffers (previews.size())
{
}

void PreviewMixer::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    for (size_t i = 0; i < previews.size(); ++i)
    {
        previews[i]->prepareToPlay (samplesPerBlockExpected, sampleRate);

        auto& buffer = buffers[i];

        // The buffer is resized only when its shape changes, and without reallocating where the
        // memory already suffices.
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != samplesPerBlockExpected)
            buffer.setSize (2, samplesPerBlockExpected, false, true, true);
    }
}

void PreviewMixer::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    // Audio thread: no allocation, no lock of ours. A block longer than the buffers is mixed in pieces.
    block.clearActiveBufferRegion();

    // A mono device gets only each preview's left channel; channels past the second keep the
    // silence cleared above.
    const auto outputChannels = juce::jmin (block.buffer->getNumChannels(), 2);

    for (size_t i = 0; i < previews.size(); ++i)
    {
        auto& mix = buffers[i];
        const auto pieceLength = mix.getNumSamples();

        if (pieceLength <= 0)
            continue;

        // The block is filled one buffer length at a time: 1200 samples with 512-sample buffers
        // are mixed as 512, 512 and 176.
        for (int done = 0; done < block.numSamples; done += pieceLength)
        {
            const auto length = juce::jmin (pieceLength, block.numSamples - done);
            juce::AudioSourceChannelInfo piece (&mix, 0, length);
            // Cleared first, so that a preview that writes nothing adds silence rather than its
            // previous piece.
            piece.clearActiveBufferRegion();
            previews[i]->getNextAudioBlock (piece);

            for (int channel = 0; channel < outputChannels; ++channel)
                block.buffer->addFrom (channel, block.startSample + done, mix, channel, 0, length, 0.5f);
        }
    }
}

void PreviewMixer::releaseResources()
{
    for (auto* preview : previews)
        preview->releaseResources();
}
} // namespace Vesk
