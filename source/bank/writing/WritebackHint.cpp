#include "bank/writing/WritebackHint.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Vesk
{
WritebackHint::WritebackHint ([[maybe_unused]] const juce::File& file)
{
#if JUCE_LINUX
    // A descriptor of its own: the pages belong to the file, whoever writes them.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
#endif
}

WritebackHint::~WritebackHint()
{
#if JUCE_LINUX
    if (descriptor >= 0)
        ::close (descriptor);
#endif
}

void WritebackHint::startWriteback() const noexcept
{
#if JUCE_LINUX
    if (descriptor >= 0)
        ::sync_file_range (descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}
} // namespace Vesk
