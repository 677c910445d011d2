#pragma once

#include "bank/conversion/Resampler.h"
#include "bank/document/BankContents.h"

#include <functional>

namespace Vesk
{
/** A slot's sound made in memory for the preview: the sample as the export writes it, through the export's own
    readers, converters and 16-bit rounding (BankExporter::writtenPartOf and SampleWriter), or the source as the
    export reads it (its kept part and channel, at the export's gain). No file is written. */
class WrittenSample
{
public:
    enum class Kind
    {
        written,
        source
    };

    /** Takes the next block of samples, mono, as floats; returning false stops the making. */
    using Sink = std::function<bool (const float* samples, int numSamples)>;

    /** What is about to be made, told before its first sample. */
    struct Shape
    {
        juce::int64 length = 0;
        double sampleRate = 0.0;
    };

    enum class Pace
    {
        /** The samples come once all are made, exactly as the export writes them. */
        whole,

        /** Block by block as they are made, in one pass: a long sound starts at once. Where the export measures
            its whole result before it settles the gain (SampleWriter::writeInOnePass), the load's measurements
            stand in for it. */
        asMade
    };

    /** Makes the slot's sound (index 0 to 7) into the sink. Empty when it was all made, or why not. */
    static juce::String make (const BankContents&, int index, Kind, Resampler, bool dither, Pace,
                              const std::function<void (Shape)>& onShape, const Sink&);

    /** How long the slot's sound will be, from its kept part and rate alone. */
    static Shape shapeOf (const BankSlot&, Kind);

    /** The 16-bit sample a WAV file holds for what a 16-bit writer is given, read back as a float. */
    static float roundedTo16Bits (int sample) noexcept { return (float) (juce::int16) (sample >> 16) / 32768.0f; }

private:
    static juce::String makeSource (const BankSlot&, juce::AudioFormatManager&,
                                    const std::function<void (Shape)>& onShape, const Sink&);
};
} // namespace Vesk
