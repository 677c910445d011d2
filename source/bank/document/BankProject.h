#pragma once

#include "bank/document/BankContents.h"

#include <optional>

namespace Vesk
{
/** A bank saved as a project file (".kelpo"): the user's choices and where each slot's source is, not what
    loading measured, so that opening it loads every source afresh. A versioned JSON text, described in
    docs/project-format.md. Reading takes a file whole or not at all: a damaged one, or one of a newer format,
    is refused with the reason. */
struct BankProject
{
    static inline const juce::String formatName { "vesk-kelpo-bank" };
    static constexpr int formatVersion = 1;
    static inline const juce::String fileExtension { ".kelpo" };

    /** One slot's choices, and where its source was when saved. */
    struct Slot
    {
        /** The source's absolute path as saved (another system's path stays text); empty for an empty slot. */
        juce::String sourcePath;

        /** The same source from the project file's folder, '/' between the parts; empty when there is no such
            path (another drive). */
        juce::String relativePath;

        juce::String sampleName;
        ChannelChoice channel = ChannelChoice::left;
        juce::int64 trimStart = 0;
        juce::int64 trimEnd = 0; // 0: the source's end
        float gainDecibels = 0.0f;

        bool hasSource() const noexcept { return sourcePath.isNotEmpty(); }

        /** The source where it was saved, or else beside the project under the same relative path; nothing
            when it is in neither place. */
        juce::File locate (const juce::File& projectFolder) const;

        bool operator== (const Slot&) const = default;
    };

    juce::String bankNumber { BankContents::defaultBankNumber };
    juce::String bankName { BankContents::defaultBankName };
    Levels levels = Levels::eachSample;
    std::array<Slot, BankContents::numSlots> slots;

    /** The folder the bank was last exported to; empty when it never was. */
    juce::String exportFolder;

    bool operator== (const BankProject&) const = default;

    /** The project of a bank, with paths relative to the folder its file will be in. */
    static BankProject of (const BankContents&, const juce::File& lastExportFolder, const juce::File& projectFolder);

    /** The file's text. */
    juce::String toText() const;

    struct Read;

    /** The project of a text as toText writes it, or why not. */
    static Read fromText (const juce::String&);

    /** Reads a project file whole, or says why not. */
    static Read read (const juce::File&);

    /** Writes the project to the file (its paths relative to the file's folder) as writeAtomically does. */
    static juce::Result write (const BankContents&, const juce::File& lastExportFolder, const juce::File& file);

    /** Replaces the file's content in one step: the text goes into a hidden file beside it, is flushed to the
        disk, and is renamed over it. A failure leaves the file as it was and says why. */
    static juce::Result writeAtomically (const juce::File& file, const juce::String& text);

    /** True for a file the program takes for a project, by its extension. */
    static bool isProjectFile (const juce::File& file)
    {
        return file.hasFileExtension (fileExtension) && ! file.isDirectory();
    }

    /** The largest file read: far more than eight slots' choices take. */
    static constexpr juce::int64 maxFileSize = 1024 * 1024;
};

/** A project as read, or why there is none. */
struct BankProject::Read
{
    std::optional<BankProject> project;
    juce::String problem; // "damaged: ...", "made by a newer version (format 2)..."
};
} // namespace Vesk
