/*
 * Holds registered temporary values until the sync port reports a change, then ends them all and
 * answers the port. Init only permits registration; the first RegisterTemporaryValue opens the
 * port and moves the state to connected. From then on the port's Notify flushes the values and
 * acknowledges the state, while the notifier's Notify reopens the port under a new name. Term
 * disconnects, flushes and bars further registration. A recursive lock guards the state, map and
 * port, but is not held while values are being ended.
 */
#include "temporary/temporary_value_manager.h"

#include "class_table.h"
#include <corbel/cpm_helper.h>

#include <platform/debug_output.h>

#include <cassert>
#include <cwchar>
#include <vector>

namespace dovrik {

namespace {

// The port states that ask for an acknowledgement, and the answers.
constexpr struct {
    // Compared as a whole, not bit by bit: state 0x20 is answered with 0x10, while 0x28 matches no
    // row and gets no answer.
    KQSyncState state;
    KQSyncState ready;
} kAcknowledgements[] = {{0x8, 0x4}, {0x20, 0x10}, {0x80, 0x40}};

} // namespace

CKQTemporaryValueManager::CKQTemporaryValueManager() : m_moduleLocked(TemporaryValueManagerFactory::LockModule())
{
}

CKQTemporaryValueManager::~CKQTemporaryValueManager()
{
    // Covers an object that was never terminated. After Term the notifier is already gone and the
    // flush returns at once.
    Disconnect();
    FlushTemporaryValues();
    if (m_moduleLocked)
        TemporaryValueManagerFactory::UnlockModule();
}

STDMETHODIMP CKQTemporaryValueManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // With four IUnknown bases, one has to stand for the object's identity; it is always the
    // IKQTemporaryValueManager one.
    if (riid == IID_IUnknown || riid == IID_IKQTemporaryValueManager)
        *ppv = static_cast<IKQTemporaryValueManager*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(this);
    else if (riid == IID_IKQNTEventNotifySync)
        *ppv = static_cast<IKQNTEventNotifySync*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQTemporaryValueManager::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQTemporaryValueManager::Release()
{
    return TemporaryValueManagerFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKQTemporaryValueManager::Init()
{
    std::lock_guard hold(m_lock);
    // No port is opened yet; that waits for the first registration.
    m_state = kInitialised;
    return S_OK;
}

STDMETHODIMP CKQTemporaryValueManager::Term()
{
    Disconnect();
    // Must run before the state changes, because a flush does nothing unless the state is
    // kConnected.
    FlushTemporaryValues();
    std::lock_guard hold(m_lock);
    m_state = kTerminated;
    // Every value that is still registered failed to unregister when it ended.
    assert(m_values.empty() && "a temporary value did not unregister");
    if (!m_values.empty())
        OutputDebugStringA("Temporary values still registered at termination\n");
    return S_OK;
}

HRESULT CKQTemporaryValueManager::OpenPort(const wchar_t* name)
{
    if (HRESULT hr = m_port.OpenPort(name); FAILED(hr))
        return hr;
    if (HRESULT hr = m_port.SetTimeFormat(KQTF_SECONDS, 1.0); FAILED(hr))
        return hr;
    // The sink is set before the states and the first notification are asked for, so a receiver is
    // in place when they arrive.
    if (HRESULT hr = m_port.SetNotifySink(static_cast<IKQNTEventNotifySync*>(this)); FAILED(hr))
        return hr;
    if (HRESULT hr = m_port.SetNotifyStates(kNotifyStates); FAILED(hr))
        return hr;
    return m_port.NotifyIn(CKQTime(kFirstNotification));
}

HRESULT CKQTemporaryValueManager::Connect()
{
    // If an earlier attempt registered with the notifier but could not open the port, the retry
    // comes through here again and must not register twice.
    if (!m_notifier) {
        if (HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_notifier));
            FAILED(hr)) {
            m_notifier = nullptr;
            return hr;
        }
        m_notifier->Register(static_cast<IKqNotifySink*>(this), kKQTLShellSyncPort, nullptr);
    }
    // The default name stands unless the setting can be read and is present.
    std::wstring name = kKQDefaultSyncPort;
    wchar_t* setting = nullptr;
    if (CKQCPMHelper().GetAmbientValue(kKQTLShellSyncPort, setting) == S_OK && setting)
        name = setting;
    // The name was copied above, and SysFreeString accepts null, so this holds for both outcomes.
    SysFreeString(setting);
    return OpenPort(name.c_str());
}

HRESULT CKQTemporaryValueManager::Disconnect()
{
    std::lock_guard hold(m_lock);
    if (m_notifier) {
        // The notifier has to forget this sink before the reference to it is released.
        m_notifier->Unregister(static_cast<IKqNotifySink*>(this), kKQTLShellSyncPort);
        platform::SafeRelease(m_notifier);
    }
    return m_port.ClosePort();
}

STDMETHODIMP CKQTemporaryValueManager::RegisterTemporaryValue(IKQTemporaryValue* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    if (m_state == kCreated || m_state == kTerminated)
        return E_FAIL;
    if (m_state == kInitialised) {
        // On failure the state stays kInitialised, so the next registration tries to connect
        // again.
        if (HRESULT hr = Connect(); FAILED(hr))
            return hr;
        m_state = kConnected;
    }
    try {
        // Registering the same value again only renews its time; there is one entry per pointer.
        m_values[value] = m_port.GetTime().GetSeconds();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQTemporaryValueManager::UnregisterTemporaryValue(IKQTemporaryValue* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    // S_FALSE tells the caller that the value was not registered, which is not an error.
    return m_values.erase(value) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQTemporaryValueManager::FlushTemporaryValues()
{
    // Values are ended from a copy, because each one erases itself from the map during the call
    // and that would upset a loop over the map.
    std::vector<IKQTemporaryValue*> taken;
    {
        std::lock_guard hold(m_lock);
        if (m_state != kConnected)
            return E_FAIL;
        taken.reserve(m_values.size());
        for (const auto& [value, time] : m_values) {
            // The map holds no references, so this one keeps the value alive until its own turn is
            // over.
            value->AddRef();
            taken.push_back(value);
        }
    }
    // The values unregister themselves from within the call.
    for (IKQTemporaryValue* value : taken) {
        value->RemoveTempValue(nullptr);
        value->Release();
    }
    // With nothing ended there are no undo events to clear up.
    if (!taken.empty()) {
        platform::ComPtr<IKqUndoManager> undo;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, undo.put_void())))
            undo->RemoveEventsOfType(&KQUNDO_FinishedTemporaryEvent);
    }
    return S_OK;
}

STDMETHODIMP CKQTemporaryValueManager::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // Changes of other settings are none of this sink's business and count as handled.
    if (!name || std::wcscmp(name, kKQTLShellSyncPort) != 0)
        return S_OK;
    if (count == 0 || !values || values[0].vt != VT_BSTR || !values[0].bstrVal)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    // The same setup as the first connection, since the sink, states and first notification have
    // to be set for the new port too.
    return OpenPort(values[0].bstrVal);
}

STDMETHODIMP CKQTemporaryValueManager::Notify(void*)
{
    // Comes before the acknowledgement, so the port gets its answer only once the temporary values
    // have been told to end. The result is ignored: the port is answered even if the flush
    // declined.
    FlushTemporaryValues();
    std::lock_guard hold(m_lock);
    const KQSyncState state = m_port.GetState();
    for (const auto& acknowledgement : kAcknowledgements)
        if (state == acknowledgement.state)
            m_port.Ready(acknowledgement.ready);
    return S_OK;
}

} // namespace dovrik
