/*
 * Connects a client callback to a sync port's clock. Init opens the port named by an ambient
 * setting, while Attach takes the name from the viewer suggested for a node; either also prepares
 * the event and the framework service that Start needs. Start ties the event to both the port and
 * the framework, which then calls Notify, and Notify passes the port's time to the client. Stop
 * undoes this and waits for a running callback, so Term can release the port and close the event
 * afterwards.
 */
#include "sync/sync_helper.h"

#include "class_table.h"
#include <corbel/cpm_helper.h>

#include <corbel/cpm.h>
#include <corbel/node_queries.h>

#include <platform/sync.h>

#include <string>

namespace dovrik {

namespace {

constexpr int kPortNameLength = 255;

// The sync-port manager's port of that name; E_FAIL without one.
HRESULT OpenNamedPort(const wchar_t* name, corbel_host::IKQSyncPort** port)
{
    platform::ComPtr<corbel_host::IKqSyncPortManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQSyncManager, corbel_host::IID_IKqSyncPortManager, manager.put_void())) ||
        !manager)
        return E_FAIL;
    const HRESULT hr = manager->OpenSyncPort(name, port);
    // Success without a port counts as failure too, so callers never get S_OK with a null port.
    if (FAILED(hr) || !*port) {
        *port = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return hr;
}

} // namespace

CKQSyncHelper::CKQSyncHelper() : m_moduleLocked(SyncHelperFactory::LockModule())
{
}

CKQSyncHelper::~CKQSyncHelper()
{
    // Stops and releases everything while the module is still locked.
    Term();
    if (m_moduleLocked)
        SyncHelperFactory::UnlockModule();
}

STDMETHODIMP CKQSyncHelper::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // The class has two IUnknown bases; IUnknown is always answered through IKQSyncHelper, so
    // identity comparisons see one pointer.
    if (riid == IID_IUnknown || riid == IID_IKQSyncHelper || riid == IID_IKQSyncHelper2)
        *ppv = static_cast<IKQSyncHelper*>(this);
    else if (riid == IID_IKQNTEventNotifySync)
        *ppv = static_cast<IKQNTEventNotifySync*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void CKQSyncHelper::FindEventService()
{
    // Looks the service up only while none is held, so repeated calls from Init and Attach take no
    // second reference.
    if (!m_framework && FAILED(KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework,
                                                    reinterpret_cast<void**>(&m_framework))))
        m_framework = nullptr;
}

STDMETHODIMP CKQSyncHelper::Init()
{
    // An open port means there is nothing to do; a second Init does not read the setting again.
    if (m_port)
        return S_OK;
    platform::ComPtr<corbel_host::IKqSyncPortManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQSyncManager, corbel_host::IID_IKqSyncPortManager, manager.put_void())) ||
        !manager)
        return E_FAIL;
    // A setting that is not there names the empty port.
    wchar_t* setting = nullptr;
    if (FAILED(CKQCPMHelper().GetAmbientValue(kKQTLShellSyncPort, setting)))
        return E_FAIL;
    // Copied before the setting's string is freed in the next step.
    const std::wstring name = setting ? setting : L"";
    SysFreeString(setting);
    if (FAILED(manager->OpenSyncPort(name.c_str(), &m_port)) || !m_port) {
        m_port = nullptr;
        return E_FAIL;
    }
    if (!m_event && !(m_event = CreateEvent(nullptr, FALSE, FALSE, nullptr))) {
        // Giving the port back lets a later Init start over instead of returning early on the open
        // port.
        platform::SafeRelease(m_port);
        return E_FAIL;
    }
    // A missing framework does not fail Init: GetTime works without it, but Start returns E_FAIL.
    FindEventService();
    return S_OK;
}

STDMETHODIMP CKQSyncHelper::Term()
{
    // Has to come first: it detaches the event from the framework and port and waits for a running
    // callback, all of which still use what is released below.
    Stop();
    platform::SafeRelease(m_port);
    platform::SafeRelease(m_framework);
    if (m_event) {
        CloseHandle(m_event);
        m_event = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CKQSyncHelper::GetTime(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0.0;
    if (!m_port)
        return E_FAIL;
    CKQTime time;
    const HRESULT hr = m_port->GetTime(&time);
    *seconds = time.GetSeconds();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQSyncHelper::Start(IUnknown* callback)
{
    // Init or Attach must have supplied the port, event and framework before this.
    if (!m_event || !m_port || !m_framework || !callback)
        return E_FAIL;
    {
        std::lock_guard hold(m_callbackLock);
        // Stored before the event is hooked up, since Notify ignores events while there is no
        // callback.
        m_callback = callback;
    }
    m_framework->SetHandleNotifySink(m_event, static_cast<IKQNTEventNotifySync*>(this));
    m_port->SetNotifyEvent(m_event);
    m_port->SetNotifyStates(kNotifyStates);
    const CKQTime interval(kInterval);
    return m_port->NotifyIn(&interval);
}

STDMETHODIMP CKQSyncHelper::Stop()
{
    {
        // After this no callback starts; one under way on another thread is waited for.
        std::unique_lock hold(m_callbackLock);
        m_callback = nullptr;
        m_callbackDone.wait(
            hold, [this] { return m_callbacksRunning == 0 || m_callbackThread == std::this_thread::get_id(); });
    }
    if (m_framework && m_event)
        m_framework->SetHandleNotifySink(m_event, nullptr);
    if (m_port) {
        m_port->SetNotifyStates(0);
        m_port->SetNotifyEvent(nullptr);
    }
    return S_OK;
}

STDMETHODIMP CKQSyncHelper::Attach(IUnknown* node)
{
    FindEventService();
    if (!m_event)
        m_event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The old port goes first, so after a failed Attach there is none, and GetTime and Start
    // return E_FAIL.
    platform::SafeRelease(m_port);
    platform::ComPtr<IViewerHandler> viewer;
    HRESULT hr = KQNodeGetSuggestedViewer(node, IID_IViewerHandler, viewer.put_void());
    if (FAILED(hr))
        return hr;
    wchar_t name[kPortNameLength + 1] = {};
    hr = viewer->GetSyncPortName(name, kPortNameLength);
    if (FAILED(hr))
        return hr;
    // The buffer has 256 characters and the viewer is told 255, so the last one is free for a
    // terminator.
    name[kPortNameLength] = L'\0';
    return OpenNamedPort(name, &m_port);
}

STDMETHODIMP CKQSyncHelper::CreateAggregated(IUnknown*)
{
    return CLASS_E_NOAGGREGATION;
}

STDMETHODIMP CKQSyncHelper::Notify(void*)
{
    IUnknown* callback = nullptr;
    {
        std::lock_guard hold(m_callbackLock);
        if (!m_callback || !m_port)
            return S_OK;
        callback = m_callback;
        // Counted under the same lock that checked the callback: Stop either clears it before this
        // point or sees the count and waits.
        ++m_callbacksRunning;
        m_callbackThread = std::this_thread::get_id();
    }
    CKQTime time;
    m_port->GetTime(&time);
    // The client's first operation after IUnknown takes the time.
    static_cast<IKQSyncHelperCallback*>(callback)->OnTime(time.GetSeconds());
    {
        std::lock_guard hold(m_callbackLock);
        --m_callbacksRunning;
        m_callbackThread = {};
    }
    // Wakes a Stop that is waiting on another thread.
    m_callbackDone.notify_all();
    return S_OK;
}

} // namespace dovrik
