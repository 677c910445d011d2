#pragma once

#include "bank/reading/AudioDataLayout.h"
#include "bank/writing/ExportStaging.h"

#include <atomic>
#include <optional>
#include <vector>

namespace Vesk
{
/** What a card's folder holds, read within bounds: every bank folder with its number, its name and, per slot,
    its sample files with what their WAV headers say. Links are never followed, pipes and devices never opened,
    and of each file only its first kilobytes are read: a folder of thousands of files costs a listing of it. */
struct CardFolder
{
    enum class EntryType
    {
        file,
        folder,
        link,
        other // a pipe, a device or a socket
    };

    struct Entry
    {
        juce::File file;

        /** The path relative to the card, "/" between folders. */
        juce::String relativePath;

        juce::String name;
        EntryType type = EntryType::file;
        juce::int64 size = 0;
        juce::Time modified;

        /** False for a name that isn't UTF-8: it is shown a character a byte, and never opened. */
        bool nameIsText = true;
    };

    struct Sample
    {
        Entry entry;

        /** Whether the header was read (only the slot's one sample, or the one it keeps of several, is). */
        bool headerRead = false;

        /** Whether the file's first bytes could be read at all. */
        bool readable = false;

        /** The layout that the header describes; nothing when it isn't a WAV the framework's readers take. */
        std::optional<AudioDataLayout> layout;

        /** True for 44100 Hz, 16-bit, mono PCM in a WAV: all the sampler plays. */
        bool isInSamplersFormat() const noexcept;

        /** "48000 Hz stereo 24-bit", "44100 Hz mono 32-bit float". */
        juce::String formatDescription() const;

        /** The sound's length as the header tells it, in seconds; 0 when unknown. */
        double lengthInSeconds() const noexcept;

        juce::String name() const { return entry.file.getFileNameWithoutExtension(); }
    };

    struct Slot
    {
        int number = 0;
        Entry folder;

        /** Its .wav files, hidden ones left out, the one the slot keeps first: the newest, or the one that an
            interrupted export's commit put there. Only its header is read. */
        std::vector<Sample> samples;

        /** Everything else in the folder. */
        std::vector<Entry> others;

        /** False when the folder couldn't be listed. */
        bool listed = true;
    };

    struct Bank
    {
        Entry folder;

        /** The folder's number as it is written ("07"), and its value when it fits an int. */
        juce::String numberText;
        std::optional<int> number;

        /** The info.txt file, and its first line when it could be read. */
        std::optional<Entry> info;
        std::optional<juce::String> infoLine;
        juce::MemoryBlock infoBytes;

        /** The slot folders "1" to "8" that are real folders, in order. */
        std::vector<Slot> slots;

        /** Everything else in the bank folder. */
        std::vector<Entry> others;

        /** Samples that an interrupted export's commit left side by side. */
        std::vector<ExportStaging::Replacement> interrupted;

        /** False when the folder couldn't be listed. */
        bool listed = true;
    };

    juce::File root;
    std::vector<Bank> banks;

    /** The card's other entries that look like banks but aren't ("bank 3", "Bank 3a"), links among them, and
        the files that an operating system leaves behind. */
    std::vector<Entry> others;

    /** Free bytes on the card's file system, and its size; -1 or 0 when unknown. */
    juce::int64 bytesFree = -1;
    juce::int64 bytesTotal = 0;

    /** The file system's name as the platform gives it ("vfat", "exfat"); empty when it doesn't. */
    juce::String fileSystem;

    /** True when a stop was asked for before the whole card was read. */
    bool stopped = false;

    /** Reads the card, or nothing when it isn't a folder that can be listed. The progress goes from 0 to 1 by bank folders. */
    static std::optional<CardFolder> read (const juce::File& root, const std::function<void (double)>& progress = {},
                                           const std::atomic<bool>* stop = nullptr);

    /** The card as a list: a line for each bank, then one for each of its slots. */
    juce::StringArray describe() const;

    /** "Free: 1.2 GB on vfat", what the platform says. */
    juce::String describeSpace() const;

    /** Lists a folder without following links, hidden entries included; nothing when it can't be read. */
    static std::optional<std::vector<Entry>> list (const juce::File& folder, const juce::String& relativePath);

    /** Reads the sample's header: its first kilobytes, more only when its chunks lie further in. */
    static void readHeader (Sample&);
};
} // namespace Vesk
