// The frame of the framework module: its instance handle, the start-up call
// of the modules that use its classes, and the shared window messages.
#pragma once

#include <platform/wintypes.h>

// The handle of the loaded framework module, recorded at load.
HINSTANCE PendraGetInstance();
// Each module that uses the framework's classes or resources calls this once
// at its own start; answers how many modules have done so.
LONG PendraInitModule();

// The shared window messages, registered by name so that every module of the
// process gets the same numbers.
UINT PendraCtlNotifyMessage();
UINT PendraCtlNotifyCompMessage();
UINT PendraCtlScrubMessage();
UINT PendraCtlTooltipMessage();

// Whether the module variable "PENDRA_ENABLE_PROFILING" switched profiling on at load.
BOOL PendraProfilingEnabled();

// The module's object count: every component holds one for its life, so
// that the module is not unloaded under a live object. AfxOleCanExitApp is
// TRUE when the count is 0.
void AfxOleLockApp();
void AfxOleUnlockApp();
BOOL AfxOleCanExitApp();
