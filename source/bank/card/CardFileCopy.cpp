/*
 * Plans and copies a bank folder: planFolder walks it in name order into a Plan of folders
 * (parents first), readable regular files with their sizes, and everything else named as left out;
 * copy then creates the target and its folders and copies each planned file in turn. On
 * non-Windows systems each source is opened without following a link or blocking and checked to be
 * a regular file on the open descriptor; bytes move through copy_file_range, or through one
 * read/write block where the kernel can't. On Windows, framework file streams do the same work.
 * Each step reports its byte count to bytesCopied, which can stop the copy.
 */
#include "bank/card/CardFileCopy.h"

#include "bank/card/CardBankFolders.h"

#include <vector>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Vesk
{
namespace
{
    // One block is 1 << 20 = 1,048,576 bytes; the fallback holds one such buffer, and a kernel
    // copy asks for up to eight blocks per step.
    constexpr size_t blockBytes = 1 << 20;

    // Links first, Kind::other as "not a file"; every other kind, including a regular file without
    // read access, is reported as unreadable.
    juce::String describeLeftOut (CardBankFolders::Kind kind)
    {
        if (kind == CardBankFolders::Kind::link)
            return "a link";

        return kind == CardBankFolders::Kind::other ? "not a file" : "can't be read";
    }

    // Depth-first: a folder's path is added before its contents, so copy() can create plan.folders
    // in list order and find each parent already made.
    void planFolder (const juce::File& root, const juce::File& folder, CardFileCopy::Plan& plan)
    {
        // In the order of their names, so that what is copied, backed up and named is the same each time.
        juce::Array<juce::File> entries;

        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            entries.add (entry.getFile());

        entries.sort();

        for (const auto& file : entries)
        {
            // Relative to the top folder with '/' separators on every platform, e.g. root/3/x.wav
            // becomes "3/x.wav", which childOf rebuilds under source or target.
            const auto relative = file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
            // The kind is decided before recursing, so a link to a folder lands in leftOut and is
            // never walked.
            const auto kind = CardBankFolders::kindOf (file);

            if (kind == CardBankFolders::Kind::folder)
            {
                plan.folders.add (relative);
                planFolder (root, file, plan);
            }
            else if (kind == CardBankFolders::Kind::regularFile && file.hasReadAccess())
            {
                plan.files.add (relative);
                plan.sizes.add (file.getSize());
                // Sizes are read at planning time; totalBytes is what a caller can set the bytes
                // reported through bytesCopied against.
                plan.totalBytes += file.getSize();
            }
            else
            {
                plan.leftOut.add (relative + " (" + describeLeftOut (kind) + ")");
            }
        }
    }

#if ! JUCE_WINDOWS
    // The framework has no stream over a descriptor, and its own file stream opens without O_NONBLOCK.
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        // Takes the descriptor over and closes it in the destructor; the length comes from one
        // fstat, and 0 if that fails, which makes the stream exhausted at once.
        explicit DescriptorInputStream (int fd)
            : descriptor (fd)
        {
            struct stat info = {};
            length = ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
        }

        ~DescriptorInputStream() override { ::close (descriptor); }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = newPosition;
            return ::lseek (descriptor, (off_t) newPosition, SEEK_SET) >= 0;
        }

        // Reads interrupted by a signal are retried; end of file and a read error both return 0.
        int read (void* dest, int maxBytes) override
        {
            ssize_t got = 0;

            do
                got = ::read (descriptor, dest, (size_t) maxBytes);
            while (got < 0 && errno == EINTR);

            if (got <= 0)
                return 0;

            position += got;
            return (int) got;
        }

    private:
        const int descriptor;
        juce::int64 length = 0, position = 0;
    };

    // O_NOFOLLOW refuses a final link, O_NONBLOCK keeps a FIFO from waiting for a writer, and
    // fstat on the open descriptor rejects anything not regular without a gap between check and
    // open. Blocking is switched back on before the descriptor is returned; -1 on any failure.
    int openForReading (const juce::File& file)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info = {};

        if (fd < 0)
            return -1;

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return -1;
        }

        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    // Writes all of the block, through interruptions; false when a write fails (errno tells).
    bool writeWhole (int out, const char* data, ssize_t size)
    {
        // A write of 0 bytes counts as a failure, so the loop can't spin without progress.
        for (ssize_t written = 0; written < size;)
        {
            const auto n = ::write (out, data + written, (size_t) (size - written));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            written += n;
        }

        return true;
    }

    // The kernel copies without the data passing through here, as cp does; across file systems that can't,
    // blocks are read and written.
    class DescriptorCopy
    {
    public:
        // Borrows both descriptors; copyFile opens and closes them.
        DescriptorCopy (int inputDescriptor, int outputDescriptor)
            : in (inputDescriptor),
              out (outputDescriptor)
        {
        }

        // The bytes one step moved: 0 at the end, -1 on an error (errno tells).
        ssize_t step()
        {
            // On EXDEV, EINVAL, ENOSYS or EOPNOTSUPP the kernel path is dropped for the rest of
            // this copy and the same step falls through to read/write; any other error, EINTR
            // included, goes back to the caller.
            if (inKernel)
            {
                const auto moved = ::copy_file_range (in, nullptr, out, nullptr, 8 * blockBytes, 0);

                if (moved >= 0 || ! (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                    return moved;

                inKernel = false;
            }

            // The buffer is allocated only on the first fallback step, so a copy the kernel
            // handles never holds it.
            if (block.empty())
                block.resize (blockBytes);

            const auto got = ::read (in, block.data(), block.size());
            // Whatever one read returned is written whole before the next step; a failed write
            // makes the step -1, with write's errno.
            return got > 0 && ! writeWhole (out, block.data(), got) ? -1 : got;
        }

    private:
        const int in, out;
        std::vector<char> block;
        bool inKernel = true;
    };

    // Steps until one moves 0 bytes (done, empty result); EINTR retries the step. Returning false
    // from bytesCopied ends with stoppedText, and what was written so far stays in the target.
    juce::String copyDescriptor (int in, int out, const juce::File& target,
                                 const std::function<bool (juce::int64)>& bytesCopied)
    {
        DescriptorCopy copy (in, out);

        for (;;)
        {
            const auto moved = copy.step();

            if (moved < 0 && errno == EINTR)
                continue;

            if (moved < 0)
                return CardBankFolders::whyNotWritten (target, errno);

            if (moved == 0)
                return {};

            if (bytesCopied && ! bytesCopied (moved))
                return CardFileCopy::stoppedText;
        }
    }
#else
    // Windows path: the source goes through openRegularFile's kind check; the output stream has no
    // buffer of its own, so each block is handed straight to the file.
    juce::String copyThroughStreams (const juce::File& source, const juce::File& target,
                                     const std::function<bool (juce::int64)>& bytesCopied)
    {
        const auto in = CardFileCopy::openRegularFile (source);

        if (in == nullptr)
            return source.getFileName() + " can't be read";

        juce::FileOutputStream out (target, 0);

        if (! out.openedOk())
            return CardBankFolders::whyNotWritten (target, out.getStatus());

        std::vector<char> block (blockBytes);

        for (;;)
        {
            const auto got = in->read (block.data(), (int) block.size());

            if (got <= 0)
                return {};

            if (! out.write (block.data(), (size_t) got))
                return CardBankFolders::whyNotWritten (target, out.getStatus());

            if (bytesCopied && ! bytesCopied (got))
                return CardFileCopy::stoppedText;
        }
    }
#endif
}

// The folder is passed as both root and start, so relative paths begin with its children.
CardFileCopy::Plan CardFileCopy::plan (const juce::File& folder)
{
    Plan plan;
    planFolder (folder, folder, plan);
    return plan;
}

// On Windows the kind is checked by path before opening; elsewhere openForReading checks the
// descriptor it opened.
std::unique_ptr<juce::InputStream> CardFileCopy::openRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    if (CardBankFolders::kindOf (file) != CardBankFolders::Kind::regularFile)
        return {};

    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->openedOk() ? std::move (stream) : nullptr;
#else
    const auto fd = openForReading (file);
    return fd >= 0 ? std::make_unique<DescriptorInputStream> (fd) : nullptr;
#endif
}

juce::String CardFileCopy::copyFile (const juce::File& source, const juce::File& target,
                                     const std::function<bool (juce::int64)>& bytesCopied)
{
#if JUCE_WINDOWS
    return copyThroughStreams (source, target, bytesCopied);
#else
    const auto in = openForReading (source);

    if (in < 0)
        return source.getFileName() + " can't be read";

    // O_EXCL fails when the target exists, so no existing file is overwritten; 0644 is before the
    // umask.
    const auto out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (out < 0)
    {
        // errno is kept before close can change it.
        const auto error = errno;
        ::close (in);
        return CardBankFolders::whyNotWritten (target, error);
    }

    auto problem = copyDescriptor (in, out, target, bytesCopied);
    ::close (in);

    // Closing the output can report a deferred write error; it becomes the result only when the
    // copy itself reported none, so the first problem is the one returned.
    if (::close (out) != 0 && problem.isEmpty())
        problem = CardBankFolders::whyNotWritten (target, errno);

    return problem;
#endif
}

// Target first, which must be new, then folders in plan order, then files; the first problem ends
// the copy and leaves whatever was already made.
juce::String CardFileCopy::copy (const juce::File& source, const Plan& plan, const juce::File& target,
                                 const std::function<bool (juce::int64)>& bytesCopied)
{
    if (const auto made = target.createDirectory(); made.failed())
        return CardBankFolders::whyNotWritten (target, made);

    for (const auto& folder : plan.folders)
        if (const auto made = CardBankFolders::childOf (target, folder).createDirectory(); made.failed())
            return CardBankFolders::whyNotWritten (CardBankFolders::childOf (target, folder), made);

    for (const auto& file : plan.files)
        if (const auto problem = copyFile (CardBankFolders::childOf (source, file),
                                           CardBankFolders::childOf (target, file), bytesCopied);
            problem.isNotEmpty())
            return problem;

    return {};
}
} // namespace Vesk
