#pragma once

#include <juce_core/juce_core.h>

#include <sys/mount.h>

namespace Vesk
{
/** A file system of its own, far too small for what is written into it; only where mounting is allowed. */
class ScopedSmallDisk
{
public:
    ScopedSmallDisk (const juce::File& where, const char* size)
        : folder (where)
    {
        folder.createDirectory();
        mounted = mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0,
                         (juce::String ("size=") + size).toRawUTF8())
               == 0;
    }

    ~ScopedSmallDisk()
    {
        if (mounted)
            umount (folder.getFullPathName().toRawUTF8());
    }

    bool isMounted() const { return mounted; }

    bool makeReadOnly() const
    {
        return mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    const juce::File folder;
    bool mounted = false;
};
} // namespace Vesk
