/*
 * Fills a table of function pointers from an optional profiler library, so that callers can use
 * each entry without testing it. Entries start as stubs that do nothing; the constructor replaces
 * them with the library's exports only when environment variables ask for profiling and the
 * library lies in the module's own folder. One table for corbel is built and calibrated during
 * static initialisation and handed out by KQGetCorbelProfiler. Its destructor asks for the results
 * and then unloads the library.
 */
#include "corbel/profiler_client.h"

#include <platform/text.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void noVoid() {}
void noDump(int, int) {}
// Answers true so that CalibrateBias returns at once when no library is bound.
bool noBiasKnown() { return true; }
void noInt(int) {}
void noNode(const char*) {}
void noNodeEx(const char*, const wchar_t*, int) {}

// The variable's value when set and shorter than 80 characters.
bool readVariable(const char* name, std::string& value)
{
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v || std::strlen(v) >= 80)
        return false;
    value = v;
    return true;
}

bool equalsNoCase(const std::string& value, const wchar_t* word)
{
    return platform::CompareNoCase(platform::FromUtf8(value), word) == 0;
}

// An export the library lacks leaves the fallback in place, so the result is null only if the
// fallback is.
template <typename Fn>
Fn bind(HMODULE library, const char* name, Fn fallback)
{
    Fn fn = library ? platform::ProcAs<Fn>(library, name) : nullptr;
    return fn ? fn : fallback;
}

} // namespace

bool CKQProfilerFunctions::IsProfilingEnabled(const char* moduleVariable)
{
    std::string quill, own;
    if (!readVariable("QUILL_ENABLE_PROFILING", quill))
        return false;
    const bool ownSet = readVariable(moduleVariable, own);
    // ALL is opt-out: a module is profiled unless its own variable says NO. YES is opt-in: its
    // variable must say YES too. A null name is off under ALL and on under YES.
    if (equalsNoCase(quill, L"ALL"))
        return moduleVariable && (!ownSet || !equalsNoCase(own, L"NO"));
    if (equalsNoCase(quill, L"YES"))
        return !moduleVariable || (ownSet && equalsNoCase(own, L"YES"));
    return false;
}

CKQProfilerFunctions::CKQProfilerFunctions(const char* moduleVariable, const void* moduleAddress,
                                           const char* libraryName)
    : m_pfnLockProfiler(noVoid), m_pfnUnlockProfiler(noVoid), m_pfnDumpResults(noDump),
      m_pfnIsBiasKnown(noBiasKnown), m_pfnSetBiasApproximationFrom(noInt), m_pfnOfficialCreateNewNode(noNode),
      m_pfnOfficialCloseCurrentNode(noVoid), m_pfnCreateNewNode(noNode), m_pfnCloseCurrentNode(noVoid),
      m_pfnCreateNewNodeEx(noNodeEx), m_pfnSetRenderingState(noInt)
{
    if (!IsProfilingEnabled(moduleVariable) || !moduleAddress || !libraryName)
        return;
    // Only the module's own folder is searched: a library in the current
    // folder must never be picked up.
    std::wstring folder = platform::ModulePathFromAddress(moduleAddress);
    const auto slash = folder.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return;
    // Keeps the slash: "C:/app/corbel.dll" becomes "C:/app/", ready for the library's name.
    folder.resize(slash + 1);
    m_hLibrary = LoadLibraryW((folder + platform::FromUtf8(libraryName)).c_str());
    if (!m_hLibrary)
        return;

    m_pfnLockProfiler = bind(m_hLibrary, "LockProfiler", m_pfnLockProfiler);
    m_pfnUnlockProfiler = bind(m_hLibrary, "UnlockProfiler", m_pfnUnlockProfiler);
    m_pfnDumpResults = bind(m_hLibrary, "DumpResults", m_pfnDumpResults);
    m_pfnIsBiasKnown = bind(m_hLibrary, "IsBiasKnown", m_pfnIsBiasKnown);
    m_pfnSetBiasApproximationFrom = bind(m_hLibrary, "SetBiasApproximationFrom", m_pfnSetBiasApproximationFrom);
    m_pfnOfficialCreateNewNode = bind(m_hLibrary, "CreateNewNode", m_pfnOfficialCreateNewNode);
    m_pfnOfficialCloseCurrentNode = bind(m_hLibrary, "CloseCurrentNode", m_pfnOfficialCloseCurrentNode);

    std::string officialOnly;
    // The official pair is bound by now; leaving here keeps the other node functions as stubs.
    if (readVariable("QUILL_PROFILING_OFFICIAL_ONLY", officialOnly) && equalsNoCase(officialOnly, L"YES"))
        return;
    m_pfnCreateNewNode = bind(m_hLibrary, "CreateNewNode", m_pfnCreateNewNode);
    m_pfnCloseCurrentNode = bind(m_hLibrary, "CloseCurrentNode", m_pfnCloseCurrentNode);
    m_pfnCreateNewNodeEx = bind(m_hLibrary, "CreateNewNodeEx", m_pfnCreateNewNodeEx);
    m_pfnSetRenderingState = bind(m_hLibrary, "SetRenderingState", m_pfnSetRenderingState);
}

CKQProfilerFunctions::~CKQProfilerFunctions()
{
    // Must come before FreeLibrary, since the pointer may lead into the library.
    m_pfnDumpResults(1, 0);
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
}

void CKQProfilerFunctions::CalibrateBias()
{
    if (m_pfnIsBiasKnown())
        return;
    m_pfnLockProfiler();
    m_pfnCreateNewNode("PROFILER: BIAS");
    // Times empty nodes to measure what a node itself costs. The count must match the one passed
    // to SetBiasApproximationFrom below.
    for (int i = 0; i < 20; ++i) {
        m_pfnCreateNewNode("PROFILER: NOTHINGNESS");
        m_pfnCloseCurrentNode();
    }
    m_pfnCloseCurrentNode();
    m_pfnSetBiasApproximationFrom(20);
    m_pfnUnlockProfiler();
}

namespace {

// Bound and calibrated when corbel is loaded; results are written at unload.
CKQProfilerFunctions& corbelProfilerAtLoad()
{
    // Being local to the function, the table is complete even for a static initialiser that asks
    // for it before g_calibrated is set. The address of noVoid only serves to find this module.
    static CKQProfilerFunctions table("CORBEL_ENABLE_PROFILING", reinterpret_cast<const void*>(&noVoid));
    return table;
}

const bool g_calibrated = [] {
    corbelProfilerAtLoad().CalibrateBias();
    return true;
}();

} // namespace

CKQProfilerFunctions& KQGetCorbelProfiler() { return corbelProfilerAtLoad(); }
