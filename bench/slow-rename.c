/* Slows every rename() of the program it is preloaded into by $SLOW_RENAME_MS milliseconds, so that a kill
   lands inside a commit's renames: LD_PRELOAD=slow-rename.so. The kill benches build it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

int rename (const char* from, const char* to)
{
    static int (*real) (const char*, const char*);

    if (! real)
        real = (int (*) (const char*, const char*)) dlsym (RTLD_NEXT, "rename");

    usleep ((useconds_t) atoi (getenv ("SLOW_RENAME_MS")) * 1000);
    return real (from, to);
}
