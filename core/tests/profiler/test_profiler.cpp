// A stand-in profiler library: it counts the calls it receives so that the
// binding tests can see which functions reached it.
#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_lock, g_unlock, g_dump, g_biasKnown, g_setBias, g_node, g_close, g_nodeEx, g_state;
std::atomic<int> g_lastBiasCount{-1};
} // namespace

extern "C" {
void LockProfiler() { ++g_lock; }
void UnlockProfiler() { ++g_unlock; }
void DumpResults(int, int) { ++g_dump; }
bool IsBiasKnown()
{
    ++g_biasKnown;
    return false;
}
void SetBiasApproximationFrom(int count)
{
    ++g_setBias;
    g_lastBiasCount = count;
}
void CreateNewNode(const char*) { ++g_node; }
void CreateNewNodeEx(const char*, const wchar_t*, int) { ++g_nodeEx; }
void CloseCurrentNode() { ++g_close; }
void SetRenderingState(int) { ++g_state; }

// Calls received by name since the last reset; -1 for an unknown name.
int test_profiler_calls(const char* name)
{
    struct Entry {
        const char* name;
        std::atomic<int>* count;
    } const table[] = {{"LockProfiler", &g_lock},     {"UnlockProfiler", &g_unlock},
                       {"DumpResults", &g_dump},      {"IsBiasKnown", &g_biasKnown},
                       {"SetBiasApproximationFrom", &g_setBias}, {"CreateNewNode", &g_node},
                       {"CloseCurrentNode", &g_close}, {"CreateNewNodeEx", &g_nodeEx},
                       {"SetRenderingState", &g_state}, {"LastBiasCount", &g_lastBiasCount}};
    for (const auto& e : table)
        if (std::strcmp(e.name, name) == 0)
            return e.count->load();
    return -1;
}

void test_profiler_reset()
{
    for (auto* c : {&g_lock, &g_unlock, &g_dump, &g_biasKnown, &g_setBias, &g_node, &g_close, &g_nodeEx, &g_state})
        *c = 0;
    g_lastBiasCount = -1;
}
}
