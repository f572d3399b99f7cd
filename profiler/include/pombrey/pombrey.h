// The profiler's nine functions, which modules bind by name from
// libPombrey.so (see corbel/profiler_client.h); none reports an error.
#pragma once

#if defined(__GNUC__)
#define POMBREY_EXPORT __attribute__((visibility("default")))
#else
#define POMBREY_EXPORT
#endif

extern "C" {
// The profiler's recursive lock, for a caller that makes several calls one step.
POMBREY_EXPORT void LockProfiler();
POMBREY_EXPORT void UnlockProfiler();
// Opens a node on the calling thread. `name` (and `text`) must stay valid
// until the thread's profile is next dumped, unless `copyName` pools them.
POMBREY_EXPORT void CreateNewNode(const char* name);
POMBREY_EXPORT void CreateNewNodeEx(const char* name, const wchar_t* text, int copyName);
POMBREY_EXPORT void CloseCurrentNode();
POMBREY_EXPORT void SetRenderingState(int rendering);
POMBREY_EXPORT bool IsBiasKnown();
// The count is taken as an unsigned 32-bit number; 0 changes nothing.
POMBREY_EXPORT void SetBiasApproximationFrom(int count);
POMBREY_EXPORT void DumpResults(int force, int currentThreadOnly);
}
