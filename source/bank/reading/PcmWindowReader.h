#pragma once

#include "bank/document/FileIdentity.h"
#include "bank/reading/AudioDataLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Vesk
{
/** Reads the frames of a checked WAV or AIFF file a window of the file at a time, converting or scanning
    them where they lie in the window, so that a pass over a file of any length holds one window in memory.

    A window is either memory-mapped or read into a buffer of the reader's own. Mapping saves a copy, but
    a mapped file that another program cuts short faults on the next touch of the missing part (Windows
    refuses to cut a mapped file, other systems don't), and under a hypervisor that shadows page tables
    mapping a page costs several times what copying it does. So windows are mapped on Windows and read
    elsewhere.

    The reader is made from the layout that passed the loader's checks and from the reader that was checked
    against that layout, never from the file's header alone, and its samples and levels are those that the
    framework's streaming readers give for the same file. Before each move of its window it checks that the
    file still has the size and modification time that it had when the reader was made. */
class PcmWindowReader : public juce::AudioFormatReader
{
public:
    enum class WindowSource
    {
        mapped,
        read
    };

#if JUCE_WINDOWS
    static constexpr WindowSource defaultSource = WindowSource::mapped;
#else
    static constexpr WindowSource defaultSource = WindowSource::read;
#endif

    /** A mapped window costs no memory of its own, so it is made large; a read one is kept small enough to
        stay in the cache while it is used. */
    static constexpr juce::int64 defaultWindowBytes (WindowSource source) noexcept
    {
        return source == WindowSource::mapped ? 4 * 1024 * 1024 : 256 * 1024;
    }

    /** Use create(), which also opens the file and fills the first window. */
    PcmWindowReader (const juce::File&, const AudioDataLayout&, const juce::AudioFormatReader& checkedReader,
                     WindowSource, juce::int64 windowBytes);

    ~PcmWindowReader() override;

    /** A reader of the layout's frames, with the rate, length and metadata of the checked reader; nullptr
        when there are no frames or the first window can't be had. A window size of 0 takes the default. */
    static std::unique_ptr<PcmWindowReader> create (const juce::File&, const AudioDataLayout&,
                                                    const juce::AudioFormatReader& checkedReader,
                                                    WindowSource = defaultSource, juce::int64 windowBytes = 0);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Scans the window's bytes as they lie, without converting them into a buffer of samples first. */
    void readMaxLevels (juce::int64 startSampleInFile, juce::int64 numSamples, juce::Range<float>* results,
                        int numChannelsToRead) override;
    using juce::AudioFormatReader::readMaxLevels;

    /** True once a window could not be had, because the file changed or could not be read or mapped: that
        read failed and came back silent, or those levels came back empty. */
    bool hasFailed() const noexcept
    {
        return failed;
    }

private:
    bool moveWindowTo (juce::int64 frame);
    bool fillWindow (juce::Range<juce::int64> frames);

    const juce::uint8* frameInWindow (juce::int64 frame) const noexcept
    {
        return windowData + (frame - windowFrames.getStart()) * frameBytes;
    }

    template <typename Endianness>
    void convertFrames (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, const void* frames,
                        int numFrames) const noexcept;

    struct Levels;
    bool scanWindows (juce::int64 frame, juce::int64 end, Levels&);

    template <typename Endianness>
    bool scanLevels (const juce::uint8* frames, juce::int64 numFrames, Levels&) const noexcept;

    const juce::File file;
    const AudioDataLayout layout;
    const WindowSource source;
    const juce::int64 frameBytes;
    const juce::int64 framesPerWindow;
    const FileIdentity identity; // the file as it was when the reader was made

    std::unique_ptr<juce::MemoryMappedFile> map;
    std::unique_ptr<juce::FileInputStream> stream;
    juce::HeapBlock<juce::uint8> buffer;
    const juce::uint8* windowData = nullptr; // the first frame of the window
    juce::Range<juce::int64> windowFrames;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcmWindowReader)
};
} // namespace Vesk
