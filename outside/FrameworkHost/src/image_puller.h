// The image puller: one worker thread per pull, at the request's priority.
// The request goes to the record's output port as an image request whose
// interrupt flag belongs to the pull; the result is kept per handle until it
// is fetched or the pull is interrupted.
#pragma once

#include <framework_host/framework_host.h>
#include <platform/simple_object.h>

#include <map>
#include <memory>
#include <mutex>

class CHostImagePuller final : public platform::RefCounted<IKQImagePuller, IKQGeneric> {
public:
    CHostImagePuller() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP Init() override { return S_OK; }
    // Interrupts every pull still running.
    STDMETHODIMP Term() override;

    STDMETHODIMP StartPull(tagKQIMAGEPULLREQUEST* request, ULONG* handle) override;
    // E_INVALIDARG while the pull runs or for an unknown handle; else the
    // pull's code and result, after which the handle is forgotten.
    STDMETHODIMP GetPullResult(ULONG handle, REFIID riid, IUnknown** out, ULONG reserved) override;
    // Sets the pull's interrupt flag, waits for its worker and forgets it.
    STDMETHODIMP CancelPull(ULONG handle) override;

private:
    struct Pull;
    ~CHostImagePuller();
    static unsigned Run(void* pull);
    void Finish(const std::shared_ptr<Pull>& pull);

    std::mutex m_lock;
    std::map<ULONG, std::shared_ptr<Pull>> m_pulls;
    ULONG m_lastHandle = 0;
};
