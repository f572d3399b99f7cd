// The one thread a run draws the text of its burn-ins on.
//
// Qt makes a font's engines afresh in every thread that draws with the font, and
// asks fontconfig for each, which does not survive an allocation that fails: a
// run whose writing threads each drew their own text could end inside fontconfig
// once its buffers had taken the address space a limit (ulimit -v) leaves. On one
// thread, the faces are loaded and their glyphs drawn once at the run's start,
// before its buffers, and every later text of the run is drawn from them.
#pragma once

#include <platform/gdi_text.h>
#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CKQImageDC;

namespace Quaymark {

class CBurnInTextThread {
public:
    CBurnInTextThread();
    // Ends the thread once the work it is doing is done.
    ~CBurnInTextThread();
    CBurnInTextThread(const CBurnInTextThread&) = delete;
    CBurnInTextThread& operator=(const CBurnInTextThread&) = delete;

    // Starts the thread: the cause where the system refuses it.
    HRESULT Start();
    // Does `work` on the thread (on the caller's where it has not been started)
    // and answers what it answers; memory that runs out in it (a std::bad_alloc)
    // answers E_OUTOFMEMORY. One caller's work at a time.
    HRESULT Run(const std::function<HRESULT()>& work);
    // The thread's measuring context of the frame's size, made on its first use
    // and kept while the size stays: null where its surface could not be had.
    // Only for the work that Run does.
    CKQImageDC* Measuring(const SIZE& frame);

private:
    static DWORD Main(void* self);
    void Loop();
    static HRESULT Guarded(const std::function<HRESULT()>& work);

    HANDLE m_thread = nullptr;
    std::mutex m_callers;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const std::function<HRESULT()>* m_work = nullptr;
    HRESULT m_result = S_OK;
    bool m_done = false;
    bool m_end = false;
    std::unique_ptr<CKQImageDC> m_measuring;
};

} // namespace Quaymark
