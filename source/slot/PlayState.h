#pragma once

namespace Vesk
{
/** Where a slot's preview stands; moved by its play button and its transport's change messages. */
enum PlayState : int
{
    stopped = 0,
    starting = 1,
    playing = 2,
    stopping = 3
};
} // namespace Vesk
