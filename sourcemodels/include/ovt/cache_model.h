// The project's cache source model and the server's search entry.
#pragma once

#include <platform/wintypes.h>

// True when the file name (any folder in front) ends in "Cache.StdSrcMdl",
// compared without case. False for null.
int OvtIsCacheSourceModel(const wchar_t* name);
// The search entry point: there is nothing for it to do.
void OvtSearch();
