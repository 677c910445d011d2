#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace Vesk
{
/** The new files of one export, made in its bank folder before any of them is put in place.

    Each file is first written whole under a name of its own (".kelpo-export-<token>-<what>.tmp"), which
    neither the sampler nor a reopen takes for a sample. The commit then renames each over its place, so that
    whenever the export stops, even killed, every slot holds its old sample or its new one. What is still
    staged when this goes (an export stopped before its commit) is removed. A commit that replaces samples of
    other names leaves a note of them until it is done, so that the two samples a kill may leave in a slot are
    told apart: the reader takes the new one, and the next export removes the old. */
class ExportStaging
{
public:
    explicit ExportStaging (const juce::File& bankFolder);
    ~ExportStaging();

    /** Where the new file for `what` ("3", "info") is made; the same name each time. Safe from any thread. */
    juce::File fileFor (const juce::String& what) const;

    /** The slot's folder in the bank: "3". */
    juce::File slotFolder (int slotNumber) const { return bank.getChildFile (juce::String (slotNumber)); }

    /** The sample that an export into a slot folder replaces, or the mirror removes: its one .wav file, if it
        has one, if the program can read it as a sample. The problem says why nothing in the folder may be
        touched ("holds 2 .wav files"). */
    struct SlotSample
    {
        std::optional<juce::File> file;
        juce::String problem;
    };

    static SlotSample sampleToReplace (const juce::File& slotFolder);

    /** A sample that a commit put in a slot in the place of one of another name. */
    struct Replacement
    {
        int slotNumber = 0;
        juce::File older, newer;
    };

    /** Notes the replacements that the commit is about to make; call before its first rename. */
    bool beginCommit (const std::vector<Replacement>&);

    /** The commit is done: its note goes. */
    void endCommit();

    /** The replacements of a commit that was stopped before its end, as its note says. */
    static std::vector<Replacement> interruptedReplacements (const juce::File& bankFolder);

    /** Moves a staged sample into its slot folder as fileName. The sample it replaces, and nothing else in the
        folder, is moved aside, beside the staged files, for removeSetAside. Called from one thread at a time. */
    bool commitSample (const juce::File& staged, int slotNumber, const juce::String& fileName,
                       const std::function<bool()>& killedHere);

    /** Moves the slot's sample aside, and its folder when that leaves it empty; false, touching nothing, when
        the slot has no sample that may be removed. */
    bool removeSample (int slotNumber);

    /** Removes what the commits moved aside, several files at once: freeing a large file's blocks takes a
        file system a while, and the commit's renames don't wait for it. */
    void removeSetAside();

    /** Puts a staged file in the place of target in one step: target is whole and old, or whole and new. */
    static bool replace (const juce::File& staged, const juce::File& target);

    /** Finishes what a killed export's commit left half done and removes the files that stopped or killed
        exports left in the bank folder; nothing else is touched. */
    static void removeLeftovers (const juce::File& bankFolder);

    /** Removes the leftovers of the export folder's other banks, and a bank folder that held nothing else. */
    static void removeLeftoversBeside (const juce::File& bankFolder);

    static bool isStagingName (const juce::String& fileName);

    /** Removes the staged files now (a stop before the commit). */
    void discard();

    /** Leaves the staged files where they are, as a killed export does: for tests of what follows a kill. */
    void abandon() noexcept { abandoned = true; }

private:
    juce::File setAside (const juce::File&);

    const juce::File bank;
    const juce::String token;
    std::vector<juce::File> setAsideFiles;
    bool abandoned = false;

    JUCE_DECLARE_NON_COPYABLE (ExportStaging)
};
} // namespace Vesk
