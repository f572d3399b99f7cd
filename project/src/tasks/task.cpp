/*
 * Numbers tasks with handles unique in the process and gives the two task kinds their defaults;
 * cancelling only raises a flag, which running work has to check for itself.
 */
#include <quaymark/task.h>

#include <platform/sync.h>

#include <atomic>
#include <cstdint>

namespace Quaymark {

namespace {

// Starts at 1 so that no task has the null handle.
std::atomic<std::uintptr_t> g_nextTaskHandle{1};

} // namespace

CTask::CTask() : m_handle(reinterpret_cast<void*>(g_nextTaskHandle.fetch_add(1)))
{
}

CTask::~CTask() = default;

void CTask::Abandon(HRESULT)
{
}

void CSimpleTask::GetThreadCount(int* minimum, int* wanted)
{
    if (minimum)
        *minimum = 1;
    if (wanted)
        *wanted = 1;
}

bool CSimpleTask::CreateSubTask(int, boost::shared_ptr<CTask>& subTask, HANDLE& done)
{
    subTask.reset();
    done = nullptr;
    return false;
}

void CSimpleTask::Cancel()
{
    InterlockedExchange(&m_cancelled, 1);
}

bool CSimpleTask::IsCancelled()
{
    // Exchanging 0 for 0 never changes the flag, so this is purely an atomic read.
    return InterlockedCompareExchange(&m_cancelled, 0, 0) != 0;
}

void CComplexTask::Cancel()
{
    InterlockedExchange(&m_cancelled, 1);
}

bool CComplexTask::IsCancelled()
{
    return InterlockedCompareExchange(&m_cancelled, 0, 0) != 0;
}

} // namespace Quaymark
