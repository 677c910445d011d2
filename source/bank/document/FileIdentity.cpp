/*
 * Records a file's path and, only when it exists as a file, its size and modification time; the
 * hash joins all three, so each version of one file gets its own key.
 */
#include "bank/document/FileIdentity.h"

namespace Vesk
{
FileIdentity FileIdentity::of (const juce::File& file)
{
    FileIdentity identity;
    identity.file = file;

    if (file.existsAsFile())
    {
        identity.size = file.getSize();
        identity.modifiedMs = file.getLastModificationTime().toMilliseconds();
    }

    return identity;
}

juce::int64 FileIdentity::hash() const
{
    return (file.getFullPathName() + "\n" + juce::String (size) + "\n" + juce::String (modifiedMs)).hashCode64();
}
} // namespace Vesk
