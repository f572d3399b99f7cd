// The library's exports over one profiler, made when the library is loaded
// (with a profile for the loading thread) and released when it is unloaded.
#include "host.h"
#include "profiler.h"

#include <pombrey/pombrey.h>

#include <cstdint>

namespace {

pombrey::CSystemHost g_host;
pombrey::CProfiler g_profiler(g_host);

} // namespace

void LockProfiler()
{
    g_profiler.Lock();
}

void UnlockProfiler()
{
    g_profiler.Unlock();
}

void CreateNewNode(const char* name)
{
    g_profiler.CreateNewNodeEx(name, nullptr, 0);
}

void CreateNewNodeEx(const char* name, const wchar_t* text, int copyName)
{
    g_profiler.CreateNewNodeEx(name, text, copyName);
}

void CloseCurrentNode()
{
    g_profiler.CloseCurrentNode();
}

void SetRenderingState(int rendering)
{
    g_profiler.SetRenderingState(rendering);
}

bool IsBiasKnown()
{
    return g_profiler.IsBiasKnown();
}

void SetBiasApproximationFrom(int count)
{
    g_profiler.SetBiasApproximationFrom(static_cast<std::uint32_t>(count));
}

void DumpResults(int force, int currentThreadOnly)
{
    g_profiler.DumpResults(force, currentThreadOnly);
}
