// The framework object's event service: one watcher thread per registered
// event; each signal of the event is delivered to the sink on the thread that
// runs the Qt event loop, until the registration is removed.
#pragma once

#include <framework_host/framework_host.h>
#include <platform/simple_object.h>

#include <map>
#include <memory>
#include <mutex>

class CHostFramework final : public platform::RefCounted<corbel_host::IKqFramework, IKQGeneric> {
public:
    CHostFramework() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP Init() override { return S_OK; }
    // Removes every registration.
    STDMETHODIMP Term() override;

    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    // E_POINTER for a null handle; E_NOINTERFACE for a sink without
    // IKQNTEventNotifySync. A new sink for a watched event replaces the old.
    STDMETHODIMP SetHandleNotifySink(HANDLE handle, IUnknown* sink) override;

private:
    struct Watch;
    ~CHostFramework();
    static unsigned Run(void* watch);
    void Deliver(HANDLE handle, ULONG generation);
    void Stop(std::shared_ptr<Watch> watch);

    std::mutex m_lock;
    std::map<HANDLE, std::shared_ptr<Watch>> m_watches;
    ULONG m_lastGeneration = 0;
};
