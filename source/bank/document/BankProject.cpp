/*
 * Saves and loads a bank as JSON project text. of copies BankContents into a BankProject, giving
 * each loaded slot's source as an absolute path and, where one exists, a path relative to the
 * project folder. toText writes that out; fromText and read check the format name, the version and
 * every field, and refuse the whole file on the first problem. Slot::locate finds a source from
 * its absolute path first, then from its relative one. write builds the project and saves it
 * through writeAtomically, which writes a hidden file beside the target and renames it over the
 * target.
 */
#include "bank/document/BankProject.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    juce::String relativePathOf (const juce::File& source, const juce::File& folder)
    {
        // With no project folder there is nothing to be relative to, and an empty path is stored.
        if (folder == juce::File())
            return {};

        // Forward slashes on every platform keep the file the same; slotFrom refuses a relative
        // path holding a backslash.
        const auto path = source.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

        // On another drive there is no relative path: the absolute one comes back.
        return juce::File::isAbsolutePath (path) ? juce::String() : path;
    }

    // Whole numbers parse as int or int64; a JSON value written as 3.0 parses as a double and is
    // refused here.
    bool isWholeNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64();
    }

    bool isNumber (const juce::var& value)
    {
        return isWholeNumber (value) || value.isDouble();
    }

    /** Reads the fields of one object, collecting the first problem. */
    class Fields
    {
    public:
        // A value that isn't an object leaves object null, so get returns an empty var for every
        // field and only the first failure is recorded.
        Fields (const juce::var& objectValue, juce::String placeName, juce::String& firstProblem)
            : object (objectValue.getDynamicObject()),
              place (std::move (placeName)),
              problem (firstProblem)
        {
            if (object == nullptr)
                fail ("is not an object");
        }

        juce::String text (const juce::Identifier& name)
        {
            const auto value = get (name);

            // The value is returned either way; the caller uses the read only if problem stays
            // empty.
            if (! value.isString())
                fail (name.toString() + " is not text");

            return value.toString();
        }

        juce::int64 wholeNumber (const juce::Identifier& name, juce::int64 minimum)
        {
            const auto value = get (name);

            // The check short-circuits, so a non-number is never cast; a trimStart of -5 gives
            // "slot 2 trimStart is not a whole number from 0".
            if (! isWholeNumber (value) || (juce::int64) value < minimum)
                fail (name.toString() + " is not a whole number from " + juce::String (minimum));

            // A field that isn't a whole number reads as 0, for a read that will be refused
            // anyway.
            return isWholeNumber (value) ? (juce::int64) value : 0;
        }

        double number (const juce::Identifier& name)
        {
            const auto value = get (name);

            if (! isNumber (value))
                fail (name.toString() + " is not a number");

            return isNumber (value) ? (double) value : 0.0;
        }

        juce::var get (const juce::Identifier& name)
        {
            if (object == nullptr)
                return {};

            // A missing field fails here, and its empty value would fail the type check too, but
            // only this first message is kept.
            if (! object->hasProperty (name))
                fail ("has no " + name.toString());

            return object->getProperty (name);
        }

        void fail (const juce::String& what)
        {
            // Later problems are dropped: the message names the place and the first fault, as in
            // "slot 3 has no sampleName".
            if (problem.isEmpty())
                problem = place + " " + what;
        }

    private:
        juce::DynamicObject* object;
        juce::String place;
        juce::String& problem;
    };

    juce::var toVar (const BankProject::Slot& slot)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("source", slot.sourcePath);
        object->setProperty ("relativeSource", slot.relativePath);
        object->setProperty ("sampleName", slot.sampleName);
        object->setProperty ("channel", toString (slot.channel));
        object->setProperty ("trimStart", slot.trimStart);
        object->setProperty ("trimEnd", slot.trimEnd);
        // Stored as a double, the nearest var type to the float gain.
        object->setProperty ("gainDecibels", (double) slot.gainDecibels);
        return object.release();
    }

    BankProject::Slot slotFrom (const juce::var& value, int number, juce::String& problem)
    {
        // Numbers in messages count from 1.
        Fields fields (value, "slot " + juce::String (number), problem);
        BankProject::Slot slot;
        slot.sourcePath = fields.text ("source");
        slot.relativePath = fields.text ("relativeSource");
        slot.sampleName = fields.text ("sampleName");

        if (const auto channel = channelChoiceFromString (fields.text ("channel")))
            slot.channel = *channel;
        else
            fields.fail ("has no channel of left, right or mix");

        slot.trimStart = fields.wholeNumber ("trimStart", 0);
        slot.trimEnd = fields.wholeNumber ("trimEnd", 0);
        slot.gainDecibels = (float) fields.number ("gainDecibels");

        // A trimEnd of 0 is exempt; any other must exceed trimStart, so a start of 100 and an end
        // of 100 fail.
        if (slot.trimEnd != 0 && slot.trimEnd <= slot.trimStart)
            fields.fail ("ends its trim before it starts");

        if (! BankSlot::isValidGain (slot.gainDecibels))
            fields.fail ("has a gain the slot can't take");

        // An empty source is allowed, as of writes for an empty slot.
        if (slot.sourcePath.isNotEmpty() && ! juce::File::isAbsolutePath (slot.sourcePath))
            fields.fail ("has a source that is not an absolute path");

        if (slot.relativePath.startsWithChar ('/') || slot.relativePath.containsChar ('\\'))
            fields.fail ("has a relative source that is not relative");

        return slot;
    }

    // Reads the error of the last failed call, so it has to run before anything else that could
    // change it, as before deleteFile in writeAtomically.
    juce::String systemError()
    {
#if JUCE_WINDOWS
        return "Windows error " + juce::String ((int) GetLastError());
#else
        return juce::String (std::strerror (errno));
#endif
    }

    // Renames over the target in one step (see ExportStaging::replace), and makes the rename itself durable.
    bool renameOver (const juce::File& from, const juce::File& to)
    {
#if JUCE_WINDOWS
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to
        // disk.
        return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != 0;
#else
        // POSIX rename replaces an existing target in one step.
        if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
            return false;

        // Syncing the folder makes the new directory entry durable; if the folder can't be opened,
        // the rename has still happened and true is returned.
        if (const auto folder = ::open (to.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY); folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }

        return true;
#endif
    }
} // namespace

juce::File BankProject::Slot::locate (const juce::File& projectFolder) const
{
    if (! hasSource())
        return {};

    // The absolute path wins when the file exists there; otherwise a file at the relative path
    // beside the project is used.
    if (juce::File::isAbsolutePath (sourcePath))
        if (const juce::File saved (sourcePath); saved.existsAsFile())
            return saved;

    if (relativePath.isNotEmpty() && projectFolder != juce::File())
        if (const auto beside = projectFolder.getChildFile (relativePath); beside.existsAsFile())
            return beside;

    return {};
}

BankProject BankProject::of (const BankContents& contents, const juce::File& lastExportFolder,
                             const juce::File& projectFolder)
{
    BankProject project;
    project.bankNumber = contents.bankNumber;
    project.bankName = contents.bankName;
    project.levels = contents.levels;
    project.exportFolder = lastExportFolder == juce::File() ? juce::String() : lastExportFolder.getFullPathName();

    for (size_t i = 0; i < contents.slots.size(); ++i)
    {
        const auto& from = contents.slots[i];
        auto& slot = project.slots[i];
        // Empty slots keep their name; their other fields stay at the defaults.
        slot.sampleName = from.sampleName;

        if (! from.isLoaded())
            continue;

        slot.sourcePath = from.getFile().getFullPathName();
        slot.relativePath = relativePathOf (from.getFile(), projectFolder);
        slot.channel = from.channel;
        slot.trimStart = from.trimStart;
        slot.trimEnd = from.trimEnd;
        slot.gainDecibels = from.gainDecibels;
    }

    return project;
}

juce::String BankProject::toText() const
{
    // The format's name and version come first, so that a reader can tell what it holds before anything else.
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("format", formatName);
    root->setProperty ("version", formatVersion);
    root->setProperty ("bankNumber", bankNumber);
    root->setProperty ("bankName", bankName);
    root->setProperty ("levels", toString (levels));
    root->setProperty ("exportFolder", exportFolder);

    juce::Array<juce::var> slotValues;

    for (const auto& slot : slots)
        slotValues.add (toVar (slot));

    root->setProperty ("slots", slotValues);
    // The framework ends its lines as Windows does; one line end everywhere keeps the file the same on both.
    return juce::JSON::toString (juce::var (root.release())).replace ("\r\n", "\n") + "\n";
}

BankProject::Read BankProject::fromText (const juce::String& text)
{
    // Text of whitespace only counts as empty.
    if (text.trim().isEmpty())
        return { {}, "damaged: empty" };

    juce::var root;

    if (const auto parsed = juce::JSON::parse (text, root); parsed.failed())
        return { {}, "damaged: not JSON (" + parsed.getErrorMessage() + ")" };

    const auto* object = root.getDynamicObject();

    // Anything lacking this format name is refused before its version is looked at.
    if (object == nullptr || object->getProperty ("format").toString() != formatName)
        return { {}, "not a bank project of this program" };

    const auto version = object->getProperty ("version");

    if (! isWholeNumber (version) || (juce::int64) version < 1)
        return { {}, "damaged: its format version is missing" };

    // A newer format is refused as a whole rather than read in part.
    if ((juce::int64) version > formatVersion)
        return { {},
                 "made by a newer version (format " + version.toString() + "); this one reads format "
                     + juce::String (formatVersion) + " only" };

    juce::String problem;
    Fields fields (root, "the bank", problem);
    BankProject project;
    project.bankNumber = fields.text ("bankNumber");
    project.bankName = fields.text ("bankName");
    project.exportFolder = fields.text ("exportFolder");

    if (const auto levels = levelsFromString (fields.text ("levels")))
        project.levels = *levels;
    else
        fields.fail ("has no levels of each or bank");

    const auto slotValues = fields.get ("slots");

    // Exactly numSlots entries are needed: a list of 7 or 9 is refused.
    if (const auto* array = slotValues.getArray(); array != nullptr && array->size() == (int) project.slots.size())
    {
        for (int i = 0; i < array->size(); ++i)
            project.slots[(size_t) i] = slotFrom (array->getReference (i), i + 1, problem);
    }
    else
    {
        fields.fail ("has no list of " + juce::String (BankContents::numSlots) + " slots");
    }

    // Any problem at all means no project is returned.
    if (problem.isNotEmpty())
        return { {}, "damaged: " + problem };

    return { project, {} };
}

BankProject::Read BankProject::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return { {}, "not found" };

    // The size is checked before the whole file is loaded into memory.
    if (file.getSize() > maxFileSize)
        return { {}, "damaged: far too large for a bank project" };

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return { {}, "unreadable" };

    // Invalid UTF-8 is refused before any text conversion.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return { {}, "damaged: not UTF-8 text" };

    return fromText (bytes.toString());
}

juce::Result BankProject::write (const BankContents& contents, const juce::File& lastExportFolder,
                                 const juce::File& file)
{
    // The file's own folder is the project folder, so relative paths run from where the project
    // lives.
    return writeAtomically (file, of (contents, lastExportFolder, file.getParentDirectory()).toText());
}

juce::Result BankProject::writeAtomically (const juce::File& file, const juce::String& text)
{
    // Hidden, beside the file: the same file system, so that the rename is one step. A kill leaves at most this,
    // which the next save overwrites.
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".saving");

    {
        // The stream lives in this block, so the file is closed before it is renamed.
        juce::FileOutputStream out (temporary);

        if (out.failedToOpen())
            return juce::Result::fail ("can't write in " + file.getParentDirectory().getFullPathName() + " ("
                                       + out.getStatus().getErrorMessage() + ")");

        // juce::FileOutputStream opens an existing file at its end, so a file left by a kill is
        // rewound and truncated before writing; the text goes out without UTF-16 and without a
        // byte-order mark.
        const auto written = out.setPosition (0) && out.truncate().wasOk()
                          && out.writeText (text, false, false, nullptr);
        out.flush();

        // A failed write deletes the hidden file, so no partial file remains and the target is
        // untouched.
        if (! written || out.getStatus().failed())
        {
            const auto why = out.getStatus().failed() ? out.getStatus().getErrorMessage()
                                                      : juce::String ("write failed");
            temporary.deleteFile();
            return juce::Result::fail ("can't write " + file.getFileName() + " (" + why + ")");
        }
    }

    // If the rename fails, the hidden file is deleted and the old target stays as it was.
    if (! renameOver (temporary, file))
    {
        const auto why = systemError();
        temporary.deleteFile();
        return juce::Result::fail ("can't replace " + file.getFileName() + (why.isEmpty() ? "" : " (" + why + ")"));
    }

    return juce::Result::ok();
}
} // namespace Vesk
