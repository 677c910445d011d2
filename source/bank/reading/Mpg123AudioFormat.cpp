/*
 * Plugs libmpg123 decoding into the framework's list of formats. Each stream handed to it goes to
 * a new Mpg123AudioFormatReader, and the reader is kept only when it reports itself valid. Writing
 * is refused, so the format serves for reading only.
 */
#include "bank/reading/Mpg123AudioFormat.h"

#include "bank/reading/Mpg123AudioFormatReader.h"

namespace Vesk
{
Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    // The rates of MPEG-1, MPEG-2 and MPEG-2.5 layer 3.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    // The reader decodes to 32-bit float samples, so this is the only depth reported.
    return { 32 };
}

bool Mpg123AudioFormat::canDoStereo()
{
    return true;
}

bool Mpg123AudioFormat::canDoMono()
{
    return true;
}

bool Mpg123AudioFormat::isCompressed()
{
    return true;
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123AudioFormatReader> (sourceStream);

    // On failure the unique_ptr deletes the reader here, and the reader's base class deletes input
    // unless it was cleared just below.
    if (reader->isValid())
        return reader.release();

    // The reader owns the stream from its construction; hand it back when the caller keeps it.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace Vesk
