/*
 * Runs work handed in by callers one job at a time, on a worker thread once Start has made one and
 * otherwise directly on the calling thread. Run leaves the job in a single slot guarded by m_lock,
 * and Loop picks it up, runs it and posts the result while the caller waits. The measuring surface
 * is kept between jobs for reuse, so Measuring belongs inside work passed to Run.
 */
#include <quaymark/burnin_text_thread.h>

#include <pendra/image_dc.h>
#include <platform/sync.h>
#include <platform/thread.h>

#include <new>

namespace Quaymark {

CBurnInTextThread::CBurnInTextThread() = default;

CBurnInTextThread::~CBurnInTextThread()
{
    if (!m_thread)
        return;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so Loop cannot miss it between testing its condition and going to
        // sleep.
        m_end = true;
    }
    m_changed.notify_all();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
}

HRESULT CBurnInTextThread::Start()
{
    if (m_thread)
        return S_OK;
    m_thread = CreateThread(nullptr, 0, &CBurnInTextThread::Main, this, 0, nullptr);
    if (!m_thread) {
        const DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CBurnInTextThread::Guarded(const std::function<HRESULT()>& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CBurnInTextThread::Run(const std::function<HRESULT()>& work)
{
    // Held for the whole exchange, since there is one slot for job and result. Work must therefore
    // not call Run on the same object.
    const std::lock_guard<std::mutex> caller(m_callers);
    if (!m_thread)
        return Guarded(work);
    std::unique_lock<std::mutex> hold(m_lock);
    m_work = &work;
    m_done = false;
    m_changed.notify_all();
    m_changed.wait(hold, [this] { return m_done; });
    m_work = nullptr;
    return m_result;
}

CKQImageDC* CBurnInTextThread::Measuring(const SIZE& frame)
{
    if (!m_measuring || m_measuring->GetSize().cx != frame.cx || m_measuring->GetSize().cy != frame.cy) {
        m_measuring.reset();
        m_measuring = std::make_unique<CKQImageDC>(frame);
    }
    return m_measuring->GetSafeHdc() ? m_measuring.get() : nullptr;
}

DWORD CBurnInTextThread::Main(void* self)
{
    static_cast<CBurnInTextThread*>(self)->Loop();
    return 0;
}

void CBurnInTextThread::Loop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // A finished job stays in m_work until its caller wakes; m_done keeps it from running
        // twice.
        m_changed.wait(hold, [this] { return m_end || (m_work && !m_done); });
        if (m_work && !m_done) {
            const std::function<HRESULT()>& work = *m_work;
            hold.unlock();
            const HRESULT result = Guarded(work);
            hold.lock();
            m_result = result;
            m_done = true;
            m_changed.notify_all();
            continue;
        }
        if (m_end)
            break;
    }
    // The thread's fonts and surfaces go with it, while the application's fonts are still there.
    m_measuring.reset();
}

} // namespace Quaymark
