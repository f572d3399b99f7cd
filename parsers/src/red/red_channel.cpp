/*
 * Joins kind, process and slot with underscores, cutting names past 127 characters.
 */
#include "red/red_channel.h"

#include <cstdio>

namespace harlen::red {

std::string SlotName(const char* kind, int process, int slot)
{
    char name[128];
    std::snprintf(name, sizeof name, "%s_%d_%d", kind, process, slot);
    return name;
}

} // namespace harlen::red
