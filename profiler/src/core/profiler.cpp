/*
 * Routes each profiling call to the profile of the calling thread, made on its first node, under
 * one recursive lock. Reports leave by two ways: Dump writes a profile and starts it afresh, while
 * ReleaseAll writes all profiles and removes them. The host is held by reference and is still used
 * in the destructor, so it must outlive the profiler.
 */
#include "profiler.h"

namespace pombrey {

namespace {

// The name of the node that holds a thread's work while rendering is on.
constexpr const char* kRenderingName = "RENDERING";

} // namespace

CProfiler::CProfiler(CProfilerHost& host) : m_host(host), m_frequency(host.CounterFrequency())
{
    ProfileOfCallingThread();
}

CProfiler::~CProfiler()
{
    // The guard ends with this body, before the mutex member is destroyed.
    CProfilerLock hold(*this);
    ReleaseAll();
}

double CProfiler::TicksToSeconds(Ticks ticks) const
{
    // The whole 64-bit frequency: its low half alone may be 0.
    if (m_frequency == 0)
        return 0.0;
    // At a frequency of 1000000000, 1500000000 ticks give 1.5.
    return static_cast<double>(static_cast<long double>(ticks) / static_cast<long double>(m_frequency));
}

bool CProfiler::KeepMin()
{
    if (!m_keepMin)
        m_keepMin = m_host.IsSwitchOn("QUILL_PROFILING_KEEP_MIN_ENABLED");
    return *m_keepMin;
}

void CProfiler::SetBiases(Ticks outside, Ticks inside)
{
    m_outsideBias = outside;
    m_insideBias = inside;
    m_biasKnown = true;
}

CThreadProfile* CProfiler::FindProfile(std::uint32_t threadId)
{
    const auto it = m_threads.find(threadId);
    return it == m_threads.end() ? nullptr : it->second.get();
}

CThreadProfile& CProfiler::ProfileOfCallingThread()
{
    const std::uint32_t id = m_host.CurrentThreadId();
    auto& slot = m_threads[id];
    if (!slot)
        slot = std::make_unique<CThreadProfile>(*this, id);
    return *slot;
}

void CProfiler::CreateNewNodeEx(const char* name, const wchar_t* text, int copyName)
{
    CProfilerLock hold(*this);
    CThreadProfile& profile = ProfileOfCallingThread();
    // The rendering node is opened lazily, by a thread's first node while rendering is on; the
    // mark keeps later nodes from opening another.
    if (m_rendering && !profile.RenderingMark()) {
        profile.OpenNode(kRenderingName, nullptr, false);
        profile.SetRenderingMark(true);
    }
    profile.OpenNode(name, text, (copyName & 0xFF) != 0);
}

void CProfiler::CloseCurrentNode()
{
    CProfilerLock hold(*this);
    // A thread without a profile, as after a forced dump, has nothing to close, and none is made
    // for it.
    if (CThreadProfile* profile = FindProfile(m_host.CurrentThreadId()))
        profile->CloseTopNode();
}

void CProfiler::SetRenderingState(int rendering)
{
    CProfilerLock hold(*this);
    m_rendering = static_cast<unsigned char>(rendering & 0xFF);
    for (auto& [id, profile] : m_threads) {
        if (!profile->RenderingMark())
            continue;
        // Closes whatever node is on top, so a marked thread's own nodes must be closed before the
        // state is set.
        profile->CloseTopNode();
        profile->SetRenderingMark(false);
    }
}

bool CProfiler::IsBiasKnown()
{
    CProfilerLock hold(*this);
    // False after a forced dump, even though the bias values themselves are kept.
    return !m_threads.empty() && m_biasKnown;
}

void CProfiler::SetBiasApproximationFrom(std::uint32_t count)
{
    CProfilerLock hold(*this);
    if (!m_threads.empty())
        m_threads.begin()->second->Calibrate(count);
}

void CProfiler::Dump(CThreadProfile& profile)
{
    profile.WriteReport();
    profile.ResetProfile();
    // WriteReport has closed every node, the root included, so a new root is needed for the nodes
    // to come.
    profile.OpenNode(CThreadProfile::kRootName, nullptr, false);
}

void CProfiler::DumpResults(int force, int currentThreadOnly)
{
    CProfilerLock hold(*this);
    if (m_threads.empty())
        return;
    const bool forced = (force & 0xFF) != 0;
    const bool onlyCurrent = (currentThreadOnly & 0xFF) != 0;
    const std::uint32_t caller = m_host.CurrentThreadId();
    for (auto& [id, profile] : m_threads) {
        if (onlyCurrent && id != caller)
            continue;
        // A count of 1 means that only the root is open; a thread still inside a node is passed
        // over unless forced.
        if (forced || profile->OpenCount() == 1)
            Dump(*profile);
    }
    // Removes every profile, including those the loop skipped, whose reports are written on the
    // way. Pointers from FindProfile are invalid afterwards.
    if (forced)
        ReleaseAll();
}

void CProfiler::ReleaseAll()
{
    for (auto& [id, profile] : m_threads) {
        profile->WriteReport();
        profile->ResetProfile();
    }
    m_threads.clear();
}

} // namespace pombrey
