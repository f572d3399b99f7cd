/* Sends the program a SIGTERM while the dynamic loader maps its libraries, before
 * the program's first instruction has run: the moment a stop that comes within
 * the first milliseconds after a launch meets it. Loaded by LD_AUDIT. */
#define _GNU_SOURCE
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

unsigned int la_version(unsigned int version)
{
    return version;
}

unsigned int la_objopen(struct link_map* map, Lmid_t namespace, uintptr_t* cookie)
{
    (void)namespace;
    (void)cookie;
    /* The project library, the first of the program's own. */
    if (map->l_name && strstr(map->l_name, "libQuaymark.so"))
        kill(getpid(), SIGTERM);
    return 0;
}
