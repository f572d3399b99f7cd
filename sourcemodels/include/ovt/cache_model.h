// The project's cache source model and the server's search entry.
#pragma once

#include <platform/com.h>

// True when the file name (any folder in front) ends in "Cache.StdSrcMdl",
// compared without case. False for null.
int OvtIsCacheSourceModel(const wchar_t* name);
// The search entry point: there is nothing for it to do.
void OvtSearch();
// Tells the editing application's command map to treat the current sequence
// as unchanged (nonzero) or changed: the failure of reaching the command-map
// server or of any step, else the server's answer to the command.
HRESULT KQForceCurrentSequenceNotDirty(int notDirty);
