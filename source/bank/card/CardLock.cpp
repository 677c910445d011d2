#include "bank/card/CardLock.h"

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace Vesk
{
CardLock::CardLock (const juce::File& card)
{
#if JUCE_WINDOWS
    // No lock of a folder this way on Windows: two operations at once on one card are up to the user there.
    juce::ignoreUnused (card);
    held = true;
#else
    // A lock on the card's folder itself, per opening: a second operation in this process is kept out too.
    descriptor = ::open (card.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held = descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
#endif
}

CardLock::~CardLock()
{
#if ! JUCE_WINDOWS
    if (descriptor >= 0)
        ::close (descriptor);
#endif
}
} // namespace Vesk
