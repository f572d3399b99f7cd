// Binding of the profiler library, which modules never link: each module
// keeps one table of the profiler's functions, bound to the library when the
// environment asks for profiling and to do-nothing functions otherwise, so a
// profiling point costs one indirect call.
//
// "QUILL_ENABLE_PROFILING" set to "ALL" profiles every module whose own
// variable is unset or not "NO"; set to "YES" it profiles the modules whose
// own variable is "YES". "QUILL_PROFILING_OFFICIAL_ONLY" set to "YES" binds
// only locking, the bias functions and the official profiling points. Values
// compare without regard to case.
#pragma once

#include <platform/module.h>

// The profiler library, looked for only in the folder of the module that binds it.
inline constexpr const char* kKQProfilerLibrary = "libPombrey.so";

class CKQProfilerFunctions {
public:
    using VoidFn = void (*)();
    using DumpFn = void (*)(int, int);
    using BoolFn = bool (*)();
    using IntFn = void (*)(int);
    using NodeFn = void (*)(const char*);
    // A node with its name, its wide display text and whether to pool them.
    using NodeExFn = void (*)(const char*, const wchar_t*, int);

    // `moduleVariable` is the module's own switch ("CORBEL_ENABLE_PROFILING"),
    // null for a module without one; `moduleAddress` is any address inside the
    // binding module, whose folder holds the library. The library is loaded
    // only when profiling is enabled for the module.
    CKQProfilerFunctions(const char* moduleVariable, const void* moduleAddress,
                         const char* libraryName = kKQProfilerLibrary);
    // Writes the results (DumpResults(1, 0)) and unloads the library.
    ~CKQProfilerFunctions();
    CKQProfilerFunctions(const CKQProfilerFunctions&) = delete;
    CKQProfilerFunctions& operator=(const CKQProfilerFunctions&) = delete;

    // Whether profiling was asked for this module by the environment.
    static bool IsProfilingEnabled(const char* moduleVariable);
    bool IsLibraryLoaded() const { return m_hLibrary != nullptr; }

    // Times 20 empty nodes once so that the profiler can subtract its own cost;
    // does nothing when the bias is already known.
    void CalibrateBias();

    VoidFn m_pfnLockProfiler;
    VoidFn m_pfnUnlockProfiler;
    DumpFn m_pfnDumpResults;
    BoolFn m_pfnIsBiasKnown;
    IntFn m_pfnSetBiasApproximationFrom;
    // The official profiling points.
    NodeFn m_pfnOfficialCreateNewNode;
    VoidFn m_pfnOfficialCloseCurrentNode;
    // All other profiling points.
    NodeFn m_pfnCreateNewNode;
    VoidFn m_pfnCloseCurrentNode;
    NodeExFn m_pfnCreateNewNodeEx;
    IntFn m_pfnSetRenderingState;

private:
    HMODULE m_hLibrary = nullptr;
};

// corbel's own table, switched by "CORBEL_ENABLE_PROFILING" and calibrated at load.
CKQProfilerFunctions& KQGetCorbelProfiler();
