#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
/** Reads MPEG audio files (.mp3) through libmpg123, gapless and sample-accurate. It cannot write. */
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    /** Decodes the whole stream once to learn its true length; nullptr when it holds no playable audio. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;

    /** Always nullptr: there is no MP3 writer. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioFormat)
};
} // namespace Vesk
