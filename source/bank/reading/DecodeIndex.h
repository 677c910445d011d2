#pragma once

#include "bank/document/FileIdentity.h"
#include "bank/reading/Mpg123AudioFormatReader.h"

namespace Vesk
{
/** What opening an MP3 learned by decoding it whole (where its frames lie, its length, frame index and
    levels), with the file as it stood then, so that another reader of that file opens without decoding it
    again for as long as the file is unchanged: same path, size and modification time.

    Shared as std::shared_ptr<const DecodeIndex>: it never changes once made, so copies may be handed to
    other threads and used there at once. */
struct DecodeIndex
{
    FileIdentity source;
    std::shared_ptr<const Mpg123AudioFormatReader::StreamIndex> stream;
};
} // namespace Vesk
