/*
 * Runs the one live audio hardware control: it chooses a driver, keeps the driver's protocol, rate
 * and format in step with the project, hands out media ports and owns the transport, cache and
 * record threads. Obtain or Init puts the control in g_live, and StartUp then builds the events,
 * services and driver before it starts the threads. Later changes arrive by name in Notify, which
 * passes them to the methods that reset and prepare the hardware. m_transportLock guards the
 * shared state and must be recursive, because methods that hold it call others that take it again.
 * StopHardware does its teardown once, and ReleaseHardware then frees the ports and the sync
 * manager.
 */
#include "hw_control.h"

#include "module_instance.h"
#include "null_driver.h"

#include <corbel/command_state.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/message_box.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <tamsk/framework.h>
#include <tamsk/shell_functions.h>
#include <platform/file.h>
#include <platform/guid.h>
#include <platform/registry.h>
#include <platform/resource.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <corbel/enum_unknowns.h>
#include <corbel/system_time.h>
#include <kestral/time_value.h>
#include <kestral/threads.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace sonvar {
namespace {

// The pointer holds no reference of its own. The destructor clears it, so it must not be used to
// keep a control alive.
std::atomic<SonvarControl*> g_live{nullptr};

// The order is that of the raw bytes in memory, not of the printed GUID. The HAL container needs
// no more than a consistent strict order in which equal GUIDs compare as equivalent.
bool GuidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

// The names the control follows, in the order it registers them.
constexpr const wchar_t* kNames[] = {
    L"KQ Current Transported Device Changed",
    L"Project Audio Sample Rate",
    L"Project Frame Rate",
    L"Project Video Configuration",
    L"KQAPP_STATE_CHANGE",
    L"Set Audio Scrubbing",
    L"Project Save State",
    L"Audio Master Mute",
    L"KQ Project Audio Cache Storage",
    L"Video Hal Changed",
};

constexpr wchar_t kNodeName[] = L"Glimmerly Audio Hw Control";

// Call this straight after the failing call, before anything else can change the last error.
// HRESULT_FROM_WIN32(0) would be S_OK, so a last error of 0 becomes E_FAIL and callers still see a
// failure.
HRESULT Win32Failure()
{
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Takes the handle by reference and nulls it, so a second call does nothing and the tests for a
// null event elsewhere in the class stay valid.
void CloseEvent(HANDLE& event)
{
    if (event)
        CloseHandle(event);
    event = nullptr;
}

// Leaves *value untouched when the property is missing or won't convert, so the caller must look
// at the result or preset a default.
bool ReadI4(const wchar_t* name, LONG* value)
{
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = KQContentGetProperty(name, &v);
    bool ok = false;
    // Only S_OK counts. Another success code, such as S_FALSE, is treated as no value. The variant
    // is converted in place, which also frees whatever it held before.
    if (hr == S_OK && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4))) {
        *value = v.lVal;
        ok = true;
    }
    VariantClear(&v);
    return ok;
}

// An ambient value of any integer type.
bool ReadAmbientI4(const wchar_t* name, LONG* value)
{
    VARIANT v;
    VariantInit(&v);
    bool ok = false;
    if (CKQCPMHelper().GetAmbientValue(name, v) == S_OK && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4))) {
        *value = v.lVal;
        ok = true;
    }
    VariantClear(&v);
    return ok;
}

// Shows string 53 or 54 once until a start-up without a problem (0) clears the flag.
void ShowHalWarning(UINT stringId)
{
    wchar_t path[512] = {};
    HKEY key = nullptr;
    // Without the key there is nowhere to remember the flag, so the function carries on and the
    // warning is shown at every problem start.
    const bool haveKey = SUCCEEDED(KQConstructVersionRegKey(kAudioHalKey, path, nullptr, 512)) &&
                         RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                             KEY_ENUMERATE_SUB_KEYS,
                                         nullptr, &key, nullptr) == ERROR_SUCCESS;
    bool show = stringId != 0;
    if (haveKey) {
        // The flag is written on each call that has the key. A first failing start finds no value,
        // shows the box and stores 1; the next failing start reads 1 and stays silent; a start
        // with stringId 0 stores 0, so a later problem is shown again.
        DWORD flag = stringId ? 1 : 0;
        if (stringId) {
            DWORD shown = 0, type = 0, size = sizeof shown;
            // The type and size are checked as well, because a value of another type under this
            // name would leave `shown` with bytes that are not a DWORD.
            if (RegQueryValueExW(key, L"Hw Warning Displayed", nullptr, &type, reinterpret_cast<BYTE*>(&shown), &size) ==
                    ERROR_SUCCESS &&
                type == REG_DWORD && size == sizeof shown && shown != 0)
                show = false;
        }
        RegSetValueExW(key, L"Hw Warning Displayed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag), sizeof flag);
        // The key is closed before the message box opens, so it isn't held while the user leaves
        // the box standing.
        RegCloseKey(key);
    }
    if (show)
        KQMessageBox(ModuleInstance(), stringId, KQGetWarningMessageBoxIcon());
}

// LoadStringW returns 0 when the string is missing, and the fallback is used then. Texts longer
// than 255 characters are cut to fit the buffer.
std::wstring LoadText(UINT id, const wchar_t* fallback)
{
    wchar_t buffer[256];
    return LoadStringW(ModuleInstance(), id, buffer, 256) > 0 ? std::wstring(buffer) : std::wstring(fallback);
}

} // namespace

// Returns the pointer without adding a reference. Obtain is the call that gives the caller one.
SonvarControl* SonvarControl::Live() { return g_live.load(); }

// Hands out the live control with an added reference, or creates and starts one. The caller must
// Release what it gets in both cases, and *out stays null on failure.
HRESULT SonvarControl::Obtain(SonvarControl** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (SonvarControl* live = g_live.load()) {
        live->AddRef();
        *out = live;
        return S_OK;
    }
    auto* control = new (std::nothrow) SonvarControl();
    if (!control)
        return E_OUTOFMEMORY;
    // Published before SetDefaults runs, so code reached during start-up already finds this
    // control through Live.
    g_live.store(control);
    const HRESULT hr = control->SetDefaults();
    if (FAILED(hr)) {
        control->Release();
        g_live.store(nullptr);
        return hr;
    }
    *out = control;
    return S_OK;
}

SonvarControl::SonvarControl() : m_hals(GuidLess)
{
    m_stores.SetRecordStreamMaker(
        [this](CAudioMediaStorage& storage, IUnknown** out) { return CreateRecordStream(storage, out); });
    // The first output of GetDiskFreeSpaceExW is the space open to the calling user, which can be
    // less than the free space of the volume when quotas apply. On failure *bytes is left alone.
    m_stores.SetFreeSpaceQuery([](const std::wstring& path, ULONGLONG* bytes) {
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
            return false;
        *bytes = available.QuadPart;
        return true;
    });
    // One lock of the module for the object's whole life.
    ObjectCreated();
}

SonvarControl::~SonvarControl()
{
    // No one is handed the control once its last reference is gone.
    SonvarControl* self = this;
    // The exchange clears g_live only if it still points here. A control that Init turned away
    // with S_FALSE therefore leaves the live one in place when it is destroyed.
    g_live.compare_exchange_strong(self, nullptr);
    ReleaseHardware();
    ObjectDestroyed();
}

// Some interfaces belong to the members m_stores, m_render and m_hwFace, yet the reference is
// counted on the control. Those members must pass their own AddRef and Release on to it, or the
// counts won't balance.
STDMETHODIMP SonvarControl::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKQMediaNode)
        *out = static_cast<IKQMediaNode*>(this);
    else if (riid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else if (riid == IID_IKQNotify)
        *out = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQCmdMapClient2)
        *out = static_cast<IKQCmdMapClient2*>(this);
    else if (riid == IID_IKQHwStorage)
        *out = static_cast<IKQHwMediaStores*>(&m_stores);
    else if (riid == IID_IKQAudioRenderManager)
        *out = static_cast<IKQAudioRenderManager*>(&m_render);
    else if (riid == IID_IKQHwAudioControl)
        *out = static_cast<IKQHwAudioControl*>(&m_hwFace);
    else if (riid == IID_IKQHwMediaStore) {
        // The first storage clients see answers for the list.
        CAudioMediaStorage* first = m_stores.At(1);
        // The storage's own QueryInterface takes the reference here, so this path must not reach
        // the AddRef on the control below.
        return first ? first->QueryInterface(riid, out) : E_NOINTERFACE;
    } else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP SonvarControl::Init()
{
    // Holds the module for the length of the call. It is paired with the ObjectDestroyed at the
    // end, so no early return may be put between them.
    ObjectCreated();
    HRESULT hr = S_OK;
    SonvarControl* expected = nullptr;
    // A control that is already live reports S_OK without starting again or taking another
    // reference.
    if (g_live.load() == this) {
        hr = S_OK;
    } else if (!g_live.compare_exchange_strong(expected, this)) {
        // Another live control keeps its place: destroying it would pull the
        // object from under every holder of a reference.
        hr = S_FALSE;
    } else {
        hr = StartUp();
        if (FAILED(hr)) {
            // ReleaseHardware undoes whatever part of StartUp had succeeded, and only then is the
            // place in g_live given up.
            ReleaseHardware();
            SonvarControl* self = this;
            g_live.compare_exchange_strong(self, nullptr);
        } else {
            // A successful start holds one reference beyond the caller's own.
            AddRef();
        }
    }
    ObjectDestroyed();
    return hr;
}

// Stops threads and drivers but leaves the ports and the sync manager. Those go in
// ReleaseHardware, which the destructor calls.
STDMETHODIMP SonvarControl::Term()
{
    StopHardware();
    return S_OK;
}

STDMETHODIMP SonvarControl::GetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    *info = m_nodeInfo;
    return S_OK;
}

// Looks the name up among the ports that exist now. DeleteMediaPort erases the name, so a deleted
// port gives E_NOINTERFACE just as an unknown one does.
STDMETHODIMP SonvarControl::FindMediaPort(const wchar_t* name, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!name)
        return E_POINTER;
    std::lock_guard lock(m_transportLock);
    const auto named = m_portNames.find(name);
    if (named == m_portNames.end())
        return E_NOINTERFACE;
    const PortEntry& entry = m_ports[named->second];
    // A sync port is opened afresh by name through the sync manager. The one stored in the entry
    // is not shared with the caller.
    if (iid == IID_SonvarSyncPort)
        return m_syncManager ? m_syncManager->OpenSyncPort(name, reinterpret_cast<corbel_host::IKQSyncPort**>(out))
                             : E_NOINTERFACE;
    return entry.port ? entry.port->QueryInterface(iid, out) : E_NOINTERFACE;
}

STDMETHODIMP SonvarControl::EnumMediaPorts(ULONG flags, REFIID iid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* ports = nullptr;
    const HRESULT hr = CKQEnumUnknowns::CreateInstance(iid, &ports);
    if (FAILED(hr))
        return hr;
    // Without this flag the caller gets an empty enumerator and S_OK, not an error.
    if (flags & 0x1) {
        std::lock_guard lock(m_transportLock);
        ULONG listed = 0;
        // Walking m_portEvents lists the ports in the order of their creation, which m_ports
        // itself doesn't promise.
        for (HANDLE event : m_portEvents) {
            const PortEntry& entry = m_ports[event];
            // A deleted port is no port of the node any more.
            if (entry.state == 2 || !entry.port || listed >= m_nodeInfo.dwNumInputs)
                continue;
            if (ports->AppendUnknown(static_cast<IKQMediaPortEx*>(entry.port)) == S_OK)
                ++listed;
        }
    }
    *out = ports;
    return S_OK;
}

STDMETHODIMP SonvarControl::CreateMediaPort(const wchar_t* name, ULONG kind, ULONG count, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only a single port of kind 2 with a non-empty name can be made here.
    if (kind != 2 || count != 1 || !name || !*name)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(m_transportLock);
        const auto named = m_portNames.find(name);
        // A second request for the same name gets the existing port with a new reference and
        // kPortExists, so callers can tell it from a port that was just made.
        if (named != m_portNames.end() && m_ports[named->second].port) {
            IKQMediaPortEx* port = m_ports[named->second].port;
            port->AddRef();
            *out = port;
            return kPortExists;
        }
        if (!m_syncManager)
            return E_UNEXPECTED;
        HANDLE event = named != m_portNames.end() ? named->second : nullptr;
        const bool newEvent = event == nullptr;
        // The event is auto-reset and serves as the port's key in m_ports. Nothing is entered in
        // the tables until the port and its sync port both exist, so the failure path only has to
        // undo local objects.
        if (newEvent && !(event = CreateEventW(nullptr, FALSE, FALSE, nullptr)))
            return Win32Failure();
        tagKQMEDIAPORTINFO info;
        info.strName = name;
        info.strUserName = name;
        info.dwDataType = 2;
        CKQPortIn* port = nullptr;
        corbel_host::IKQSyncPort* sync = nullptr;
        hr = CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
        if (SUCCEEDED(hr))
            hr = m_syncManager->OpenSyncPort(name, &sync);
        if (SUCCEEDED(hr) && !sync)
            hr = E_NOINTERFACE;
        // The port is terminated before it is released, and the event is closed only if this call
        // created it; one found under the name still belongs to the tables.
        if (FAILED(hr)) {
            if (sync)
                sync->Release();
            if (port) {
                port->Terminate();
                port->Release();
            }
            if (newEvent)
                CloseHandle(event);
            return hr;
        }
        // The sync port counts in samples at the current project rate, and is set up before it is
        // given an event to signal.
        sync->SetTimeFormat(KQTF_AUDIO_SAMPLES, m_sampleRate);
        if (newEvent) {
            m_portEvents.push_back(event);
            m_portNames[name] = event;
        }
        // The entry takes over the creation references of the port and the sync port, which
        // ClosePortEntry later releases. The AddRef further down is the caller's own.
        m_ports[event] = PortEntry{0, 1, port, sync};
        ++m_nodeInfo.dwNumInputs;
        sync->SetNotifyEvent(event);
        sync->SetNotifyStates(0);
        port->AddRef();
        *out = static_cast<IKQMediaPortEx*>(port);
    }
    // Signalled after the lock is released, so a thread that this wakes can take the lock without
    // waiting for this call.
    if (m_commandEvent)
        SetEvent(m_commandEvent);
    return hr;
}

// The caller holds m_transportLock. The sync port is cut off from its event before it is released,
// because ReleaseHardware closes that event right afterwards. Both pointers are nulled, so a
// second call on the same entry does nothing.
void SonvarControl::ClosePortEntry(PortEntry& entry)
{
    if (entry.sync) {
        entry.sync->SetNotifyStates(0);
        entry.sync->SetNotifyEvent(nullptr);
        entry.sync->Release();
        entry.sync = nullptr;
    }
    if (entry.port) {
        entry.port->Terminate();
        entry.port->Release();
        entry.port = nullptr;
    }
}

STDMETHODIMP SonvarControl::DeleteMediaPort(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    {
        std::lock_guard lock(m_transportLock);
        const auto named = m_portNames.find(name);
        if (named == m_portNames.end())
            return E_FAIL;
        // Deleting the port that is being played first silences the output, so no queued audio of
        // it goes on sounding.
        if (m_transportedPort == name) {
            if (m_output) {
                m_output->Reset();
                m_output->Flush();
            }
            m_transportedPort.clear();
            // Clears bit 0 and keeps bits 1 to 3: state 0x9 becomes 0x8, so a recording under way
            // is not ended by the deletion.
            m_stateBits &= 0xE;
            m_reconnect = 1;
        }
        if (m_followed == named->second)
            m_followed = nullptr;
        // The entry and its event handle stay in m_ports here, marked 2; only the name is erased.
        // Creating a port with the same name again therefore makes a new event and a new entry.
        PortEntry& entry = m_ports[named->second];
        // The entry keeps no port that could be handed out or enumerated again.
        ClosePortEntry(entry);
        entry.state = 2;
        if (m_nodeInfo.dwNumInputs)
            --m_nodeInfo.dwNumInputs;
        m_portNames.erase(named);
    }
    if (m_commandEvent)
        SetEvent(m_commandEvent);
    return S_OK;
}

// Counts the entries of m_ports, which can include deleted ports. The number of open inputs is
// dwNumInputs in m_nodeInfo.
std::size_t SonvarControl::PortEntryCount() const
{
    std::lock_guard lock(m_transportLock);
    return m_ports.size();
}

STDMETHODIMP SonvarControl::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    return notification ? S_OK : E_POINTER;
}

// The toggles write the opposite of the present state to the shared value and leave the member
// alone. Notify sets the member when the changed value is announced, so changes made elsewhere
// take the same path. Commands not listed here return S_OK.
STDMETHODIMP SonvarControl::ExecuteCmd(REFGUID, REFGUID command, IKQExecContext* context)
{
    if (command == KQCMD_AudioToggleScrubbing) {
        bool scrubbing = false;
        {
            std::lock_guard lock(m_transportLock);
            scrubbing = m_scrubbing;
        }
        return CKQCPMHelper().SetValue(L"Set Audio Scrubbing", static_cast<short>(scrubbing ? 0 : 1));
    }
    if (command == KQCMD_AudioToggleMasterMute)
        return CKQCPMHelper().SetRuntimeValue(L"Audio Master Mute", m_masterMute ? 0L : 1L);
    if (command == KQCMD_AudioTogglePeakScale) {
        LONG peak = 0;
        // A value that can't be read counts as off, so the first toggle turns it on.
        const bool on = !ReadAmbientI4(L"Scale Display to Peak Level", &peak) || peak == 0;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BOOL;
        value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
        return CKQCPMHelper().SetValue(L"Scale Display to Peak Level", value);
    }
    if (command == KQCMD_AudioConvertFiles)
        return ConvertAudioFiles(context);
    return S_OK;
}

// Suspensions nest: only the first one stops the clips and only the last resume restarts them. Two
// suspends followed by one resume leave files closed to the clips, and the second resume opens
// them.
HRESULT SonvarControl::SuspendFileAccess(BOOL suspend)
{
    std::lock_guard lock(m_transportLock);
    if (suspend) {
        m_cache.Enable(false);
        if (++m_suspensions == 1) {
            // Clearing the state bits marks playback and recording as stopped before the clip
            // files are suspended.
            m_stateBits = 0;
            m_clips.SuspendFiles(true);
        }
        return S_OK;
    }
    // A resume without a matching suspend is refused with S_FALSE, which keeps the counter from
    // going below zero.
    if (m_suspensions.load() == 0)
        return S_FALSE;
    if (--m_suspensions == 0) {
        m_clips.SuspendFiles(false);
        m_cache.Enable(true);
        // The timeline is pulled afresh before it plays again.
        m_reprime = 1;
        m_reconnect = 1;
    }
    return S_OK;
}

HRESULT SonvarControl::GetInputLevels(DWORD first, DWORD count, float* levels)
{
    if (count == 0)
        return S_OK;
    if (!levels)
        return E_POINTER;
    std::lock_guard lock(m_transportLock);
    const DWORD inputs = std::min<DWORD>(m_driverFormat.inputs, kMaxInputChannels);
    // Testing first > inputs before the subtraction keeps the unsigned difference from wrapping.
    // With 8 inputs, first 6 and count 3, 3 is greater than 2 and the call is refused; count 2
    // passes. Levels also need an input whose state bit 0x4 is set.
    if (first > inputs || count > inputs - first || !(m_stateBits & 0x4) || !m_input)
        return E_INVALIDARG;
    float readings[kMaxInputChannels];
    // Each channel starts at -145, so one that the driver leaves unfilled reads as that level and
    // not as stack contents.
    std::fill(std::begin(readings), std::end(readings), -145.0f);
    m_input->GetLevels(inputs, readings);
    std::copy(readings + first, readings + first + count, levels);
    return S_OK;
}

HRESULT SonvarControl::GetInputGains(DWORD first, DWORD count, float* gains)
{
    if (count == 0)
        return S_OK;
    if (!gains)
        return E_POINTER;
    std::lock_guard lock(m_transportLock);
    const DWORD inputs = std::min<DWORD>(m_driverFormat.inputs, kMaxInputChannels);
    if (first > inputs || count > inputs - first)
        return E_INVALIDARG;
    std::copy(m_inputGains + first, m_inputGains + first + count, gains);
    return S_OK;
}

// The gain is stored even when no input is open or the driver has fewer channels, so GetInputGains
// can report it later. The channel is checked against the size of the array, not against the
// inputs of the driver.
HRESULT SonvarControl::SetInputGain(DWORD key, DWORD channel, float gain)
{
    if (channel >= kMaxInputChannels)
        return E_INVALIDARG;
    {
        std::lock_guard lock(m_transportLock);
        m_inputGains[channel] = gain;
        if (m_input)
            m_input->SetGain(channel, gain);
    }
    // The caller's own sink knows already.
    TellInputSinks(key);
    return S_OK;
}

STDMETHODIMP SonvarControl::SetDefaults() { return StartUp(); }

// Builds everything the control needs, in an order that later steps depend on. Most steps skip
// what already exists, so a call after a failed one reuses it. Returns S_FALSE once the control
// has started.
HRESULT SonvarControl::StartUp()
{
    std::lock_guard lock(m_transportLock);
    if (m_started)
        return S_FALSE;

    m_nodeInfo = {};
    m_nodeInfo.idNode = CLSID_KQHwAudioControl;
    platform::CopyTextToField(kNodeName, m_nodeInfo.szName, platform::FieldFit::Cut);

    struct EventSpec {
        HANDLE* event;
        BOOL manual;
        BOOL signalled;
    };
    // The columns are the handle, manual reset and initial state. m_recordIdleEvent starts
    // signalled, so SetHardwareMode(1) doesn't wait when nothing has been recorded yet.
    const EventSpec events[] = {{&m_commandEvent, FALSE, FALSE}, {&m_renderEvent, FALSE, FALSE},
                                {&m_cacheWorkEvent, TRUE, FALSE}, {&m_recordIdleEvent, TRUE, TRUE},
                                {&m_refillEvent, TRUE, TRUE},     {&m_hwSyncEvent, FALSE, FALSE}};
    for (const EventSpec& e : events) {
        if (!*e.event)
            *e.event = CreateEventW(nullptr, e.manual, e.signalled, nullptr);
        if (!*e.event)
            return Win32Failure();
    }

    HRESULT hr = S_OK;
    if (!m_syncManager)
        hr = KQQueryGenericObject(CLSID_KQSyncManager, corbel_host::IID_IKqSyncPortManager, reinterpret_cast<void**>(&m_syncManager));
    if (FAILED(hr))
        return hr;
    if (!m_notifier)
        hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_notifier));
    if (FAILED(hr))
        return hr;

    // Read before the driver is chosen, because the sample rate, frame rate and video
    // configuration go into the input format, the protocol choice and the cache.
    ReadProjectValues();

    // Failing to register for commands does not stop the start-up. The flag records whether there
    // is something to unregister later.
    if (!m_cmdClientRegistered &&
        SUCCEEDED(KQRegisterCmdMapClientNotifySink2(KQCMDMAP_AudioControl, static_cast<IKQCmdMapClient2*>(this)))) {
        m_cmdClientRegistered = true;
        IKQCmdMapServer2* server = nullptr;
        if (SUCCEEDED(KQGetIKQCmdMapServer2(&server)) && server) {
            server->RegisterCmdSetClient(29, KQCMDMAP_AudioControl, 0);
            server->Release();
        }
    }

    hr = RegisterNames();
    if (FAILED(hr))
        return hr;

    m_progressFormat = LoadText(IDS_AUDIO_PROCESSING, L"Audio Rendering %d/%d");
    m_progressTitle = LoadText(IDS_AUDIO_SETTING_UP, L"Setting up audio processing, please wait ...");
    m_failureText = LoadText(IDS_AUDIO_FAILED, L"Unable to complete the processing of the audio.");
    if (!m_progressBar)
        KQGetProgressBarInterface(&m_progressBar);

    // The input records the project's rate until a client configures it.
    m_inputConfig = DefaultChannelFormat(m_sampleRate);
    if (FAILED(hr = m_stores.Load()))
        return hr;
    hr = ChooseHal();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_cache.Reset(m_sampleRate)))
        return hr;
    // The threads come last because they work with the events, the driver and the cache.
    // StartThreads also looks at m_input, which is known only after ChooseHal.
    if (FAILED(hr = StartThreads()))
        return hr;
    m_started = true;
    return S_OK;
}

unsigned SonvarControl::CacheWorker(void* self)
{
    static_cast<SonvarControl*>(self)->m_cache.RunWorker();
    return 0;
}

// Runs the current record stream in rounds. Each Round returns how long to sleep before the next
// one, and m_recordEvent cuts that sleep short. With no stream the thread reports itself idle and
// sleeps until it is signalled.
unsigned SonvarControl::RecordThread(void* self)
{
    auto* control = static_cast<SonvarControl*>(self);
    DWORD wait = INFINITE;
    for (;;) {
        WaitForSingleObject(control->m_recordEvent, wait);
        // Tested straight after each wake-up. StopHardware sets the flag before JoinThreads
        // signals the event, so the thread sees it and ends.
        if (control->m_shutDown.load())
            break;
        CAudioRecordStream* stream = nullptr;
        {
            std::lock_guard lock(control->m_transportLock);
            // A stream whose last reference is going away is not taken back.
            if ((stream = control->m_recordStream) && !stream->AddRefIfAlive())
                stream = nullptr;
        }
        if (!stream) {
            control->SetIdle(true);
            wait = INFINITE;
            continue;
        }
        wait = stream->Round();
        stream->Release();
    }
    // Signalled on the way out too, so that a wait on m_recordIdleEvent isn't left to run into its
    // time limit.
    control->SetIdle(true);
    return 0;
}

// Creates only the threads that don't exist yet. A failure leaves those already running to
// JoinThreads.
HRESULT SonvarControl::StartThreads()
{
    constexpr DWORD kTransportThreadClass = 6;
    constexpr DWORD kCacheThreadClass = 7;
    constexpr DWORD kRecordThreadClass = 8;
    if (!m_transportThread)
        m_transportThread =
            KQCreateThread(&SonvarControl::TransportThread, this, static_cast<KQThreadSize>(4),
                           KQGetThreadPriority(kTransportThreadClass), KQGetThreadAffinity(kTransportThreadClass));
    if (!m_transportThread)
        return Win32Failure();
    if (!m_cacheThread)
        m_cacheThread = KQCreateThread(&SonvarControl::CacheWorker, this, static_cast<KQThreadSize>(2),
                                       KQGetThreadPriority(kCacheThreadClass), KQGetThreadAffinity(kCacheThreadClass));
    if (!m_cacheThread)
        return Win32Failure();
    // A driver without an input gets no record thread and no m_recordEvent, which is why users of
    // that event test it for null.
    if (m_input && !m_recordThread) {
        if (!m_recordEvent && !(m_recordEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr)))
            return Win32Failure();
        m_recordThread = KQCreateThread(&SonvarControl::RecordThread, this, static_cast<KQThreadSize>(2),
                                        KQGetThreadPriority(kRecordThreadClass), KQGetThreadAffinity(kRecordThreadClass));
        if (!m_recordThread)
            return Win32Failure();
    }
    return S_OK;
}

HRESULT SonvarControl::CreateRecordStream(CAudioMediaStorage& storage, IUnknown** out)
{
    std::lock_guard lock(m_transportLock);
    // One record stream can exist at a time. A second request fails with STG_E_TOOMANYOPENFILES
    // while m_recordStream is still set.
    if (m_recordStream)
        return STG_E_TOOMANYOPENFILES;
    auto* stream = new (std::nothrow) CAudioRecordStream(*this, storage, 24);
    if (!stream)
        return E_OUTOFMEMORY;
    // Stored without an added reference: the creation reference goes to the caller through *out,
    // so the stream's life is in the caller's hands.
    m_recordStream = stream;
    *out = static_cast<IKQHwAudioRecordClipList*>(stream);
    return S_OK;
}

// Capped at kMaxInputChannels because the gain and level arrays have that many elements.
DWORD SonvarControl::InputChannels()
{
    return std::min<DWORD>(m_driverFormat.inputs, kMaxInputChannels);
}

// The stored frame rate is used directly as a time format, and the time class works out the ticks
// for it.
double SonvarControl::ProjectTicksPerSecond()
{
    CKQTime unit;
    unit.SetFormat(static_cast<tagKQTIMEFORMAT>(m_frameRate));
    return unit.GetTicksPerSecond();
}

// Changes bit 0x8 and wakes the record thread, so it reacts now and not at the end of its sleep.
// The bit is changed without taking the lock here.
void SonvarControl::SetRecording(bool on)
{
    if (on)
        m_stateBits |= 0x8;
    else
        m_stateBits &= ~0x8;
    if (m_recordEvent)
        SetEvent(m_recordEvent);
}

// The event is manual-reset, so it stays signalled for every waiter until recording clears it.
void SonvarControl::SetIdle(bool idle)
{
    if (!m_recordIdleEvent)
        return;
    if (idle)
        SetEvent(m_recordIdleEvent);
    else
        ResetEvent(m_recordIdleEvent);
}

// Gives 0 when there is no sync manager, as after ReleaseHardware.
double SonvarControl::NowSeconds()
{
    double seconds = 0.0;
    if (m_syncManager)
        m_syncManager->GetCurrentSeconds(&seconds);
    return seconds;
}

double SonvarControl::SystemTicksPerSecond()
{
    return KQGetSystemTicksPerSec();
}

// Relies on m_shutDown being set already; otherwise the signalled threads go back to waiting and
// the infinite waits never end. The caller must not hold m_transportLock, since the record thread
// takes it on its way round its loop.
void SonvarControl::JoinThreads()
{
    // Each thread has ended before anything it uses goes.
    if (m_transportThread) {
        SetEvent(m_commandEvent);
        WaitForSingleObject(m_transportThread, INFINITE);
        CloseHandle(m_transportThread);
        m_transportThread = nullptr;
        // The render list is cleared only after the transport thread has ended.
        m_render.Clear();
    }
    if (m_cacheThread) {
        m_cache.Quit();
        WaitForSingleObject(m_cacheThread, INFINITE);
        CloseHandle(m_cacheThread);
        m_cacheThread = nullptr;
    }
    if (m_recordThread) {
        SetEvent(m_recordEvent);
        WaitForSingleObject(m_recordThread, INFINITE);
        CloseHandle(m_recordThread);
        m_recordThread = nullptr;
    }
}

// Missing values fall back to fixed ones: the sample rate keeps its present value, the frame rate
// becomes 9, the video configuration 2, mute off and scrubbing on. A sample rate of zero or less
// is ignored as well.
void SonvarControl::ReadProjectValues()
{
    LONG value = 0;
    if (ReadI4(L"Project Audio Sample Rate", &value) && value > 0)
        m_sampleRate = static_cast<std::uint32_t>(value);
    m_frameRate = ReadI4(L"Project Frame Rate", &value) ? value : 9;
    m_videoConfig = ReadI4(L"Project Video Configuration", &value) ? value : 2;

    LONG mute = 0;
    m_masterMute = ReadAmbientI4(L"Audio Master Mute", &mute) && mute != 0;
    LONG scrub = 1;
    m_scrubbing = !ReadAmbientI4(L"Set Audio Scrubbing", &scrub) || scrub != 0;
}

// m_namesRegistered counts the names accepted so far. If the fourth fails it stays at 3, so a new
// call resumes with that name and StopHardware unregisters exactly the first three.
HRESULT SonvarControl::RegisterNames()
{
    for (; m_namesRegistered < std::size(kNames); ++m_namesRegistered) {
        const HRESULT hr =
            m_notifier->Register(static_cast<IKqNotifySink*>(this), kNames[m_namesRegistered], nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Tries the drivers named in the registry, falls back to the null driver and activates the pick.
// Without a user interface the registry isn't read and the null driver is the only candidate.
HRESULT SonvarControl::ChooseHal()
{
    std::vector<GUID> configured;
    HKEY keys[6] = {};
    ULONG keyCount = 6;
    const bool withUi = !KQIsAppRunningWithoutUI();
    if (withUi) {
        if (FAILED(KQHWGetActiveHalsKeys(kAudioHalsKey, keys, &keyCount, FALSE)))
            keyCount = 0;
        // Keeps the loops inside the six-element array, whatever count comes back.
        keyCount = std::min<ULONG>(keyCount, 6);
        for (ULONG i = 0; i < keyCount; ++i) {
            // 64 characters, whatever the width of a character here.
            wchar_t text[65] = {};
            // Registry strings need not end in a zero. Reading at most 64 characters into a zeroed
            // buffer of 65 leaves room for one, so CLSIDFromString always gets a terminated
            // string.
            DWORD type = 0, size = 64 * sizeof(wchar_t);
            if (RegQueryValueExW(keys[i], L"Clsid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                    ERROR_SUCCESS ||
                type != REG_SZ)
                continue;
            text[64] = 0;
            GUID clsid = GUID_NULL;
            if (FAILED(CLSIDFromString(text, &clsid)) || clsid == GUID_NULL)
                continue;
            configured.push_back(clsid);
        }
    } else {
        keyCount = 0;
    }

    UINT warning = IDS_HW_NOT_CONFIGURED;
    bool lastFailed = true;
    for (const GUID& clsid : configured) {
        // The warning and lastFailed are set anew for each driver, so after the loop they describe
        // the last one tried. With none configured, the "not configured" text remains.
        warning = IDS_HW_INIT_FAILED;
        lastFailed = FAILED(AddHal(clsid, configured.size() > 1));
        if (!lastFailed) {
            warning = 0;
            // Remembers the first driver that worked. PickHal falls back to it when the video
            // hardware doesn't decide.
            if (m_firstHal == GUID_NULL)
                m_firstHal = clsid;
        }
    }
    if (withUi)
        ShowHalWarning(warning);
    for (ULONG i = 0; i < keyCount; ++i)
        if (keys[i])
            RegCloseKey(keys[i]);

    // The null driver is stored under GUID_NULL, so later code can look it up and activate it like
    // any other.
    if (!withUi || lastFailed || m_hals.empty()) {
        const HRESULT hr = AddHal(GUID_NULL, false);
        if (FAILED(hr))
            return hr;
        m_firstHal = GUID_NULL;
    }
    return ActivateHal(PickHal());
}

// Opens a driver, collects its usable protocols and stores it in m_hals, which then owns the one
// reference. A driver that offers no usable protocol is closed, released and refused with
// E_NOINTERFACE.
HRESULT SonvarControl::AddHal(REFGUID clsid, bool several)
{
    ISonvarHwDriver* driver = nullptr;
    HRESULT hr = S_OK;
    if (clsid == GUID_NULL) {
        auto* nul = new (std::nothrow) CNulAudioDriver();
        if (!nul)
            return E_OUTOFMEMORY;
        hr = nul->QueryInterface(IID_ISonvarHwDriver, reinterpret_cast<void**>(&driver));
        // QueryInterface has added a reference for `driver`, so the creation reference is dropped
        // here. If the query failed, this destroys the object.
        nul->Release();
    } else {
        hr = KQCoCreateInstance(clsid, IID_ISonvarHwDriver, reinterpret_cast<void**>(&driver));
    }
    if (FAILED(hr) || !driver)
        return FAILED(hr) ? hr : E_NOINTERFACE;

    HalEntry entry;
    if (SUCCEEDED(driver->Open())) {
        IQBHwEnumAudioProtocols* protocols = nullptr;
        if (SUCCEEDED(driver->EnumProtocols(&protocols)) && protocols) {
            protocols->Reset();
            tagSonvarHwProtocol p = {};
            ULONG fetched = 0;
            while (protocols->Next(1, &p, &fetched) == S_OK) {
                // Kind and index are later used as subscripts of m_protocols, so values outside
                // the table are dropped here. A protocol must also have at least one of the
                // capability bits 8 to 19.
                if (p.kind >= 0 && p.kind < kProtocolKinds && p.index >= 0 && p.index < kProtocolIndices &&
                    (p.caps & 0xFFF00u) != 0)
                    entry.protocols.push_back(p);
            }
            protocols->Release();
        }
    }
    if (entry.protocols.empty()) {
        driver->Close();
        driver->Release();
        return E_NOINTERFACE;
    }
    // With several candidates each one is closed after the query, so they don't hold their devices
    // at the same time. ActivateHal opens the chosen one again.
    if (several)
        driver->Close();
    entry.driver = driver;
    auto old = m_hals.find(clsid);
    // A driver added again under the same class id replaces the old one, which is closed and
    // released first because erasing the entry alone would lose its reference.
    if (old != m_hals.end()) {
        old->second.driver->Close();
        old->second.driver->Release();
        m_hals.erase(old);
    }
    m_hals.emplace(clsid, std::move(entry));
    return S_OK;
}

// With one driver there is nothing to choose. With several, the kind of the active video hardware
// decides, provided the matching audio driver is in m_hals; otherwise m_firstHal stands.
GUID SonvarControl::PickHal() const
{
    if (m_hals.empty())
        return m_firstHal;
    if (m_hals.size() == 1)
        return m_hals.begin()->first;
    IKQHwControl* video = nullptr;
    GUID pick = m_firstHal;
    if (SUCCEEDED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, reinterpret_cast<void**>(&video))) && video) {
        tagKQHwInfo info = {};
        if (SUCCEEDED(video->GetInfo(&info))) {
            if (info.clsidHal == GUID_VideoHalKindHw && m_hals.count(CLSID_AudioHalForHwVideo))
                pick = CLSID_AudioHalForHwVideo;
            else if ((info.clsidHal == GUID_VideoHalKindSw1 || info.clsidHal == GUID_VideoHalKindSw2) &&
                     m_hals.count(CLSID_AudioHalForSwVideo))
                pick = CLSID_AudioHalForSwVideo;
        }
        video->Release();
    }
    return pick;
}

// Lets go of the driver in use; the caller holds m_transportLock. Input and output are reset and
// flushed before release, and the driver goes last because both were obtained from it. The entry
// in m_hals keeps its own reference, so the driver can be activated again.
void SonvarControl::ReleaseActive()
{
    if (m_input) {
        m_input->Reset();
        m_input->Flush();
        m_input->Release();
        m_input = nullptr;
    }
    if (m_output) {
        // The output must stop using m_hwSyncEvent before it is released, as StopHardware closes
        // that event afterwards.
        m_output->SetNotifyEvent(SONVAR_HW_NOTIFY_SYNC, nullptr);
        m_output->Reset();
        m_output->Flush();
        m_output->Release();
        m_output = nullptr;
        m_outputRunning = false;
    }
    if (m_driver) {
        m_driver->Close();
        m_driver->Release();
        m_driver = nullptr;
    }
}

// Switches to a driver already in m_hals. The old driver is released and all that was learnt from
// it is cleared first, so nothing of it shows through if a step here fails.
HRESULT SonvarControl::ActivateHal(REFGUID clsid)
{
    std::lock_guard lock(m_transportLock);
    ReleaseActive();
    m_driverInfo = {};
    m_driverFormat = {};
    for (auto& row : m_protocols)
        for (auto& cell : row)
            cell = {};
    const auto it = m_hals.find(clsid);
    if (it == m_hals.end())
        return E_FAIL;

    m_driver = it->second.driver;
    // This reference is for m_driver and separate from the one that m_hals holds.
    m_driver->AddRef();
    m_driver->Open();
    HRESULT hr = m_driver->GetDriverInfo(&m_driverInfo);
    if (SUCCEEDED(hr))
        hr = m_driver->GetDriverFormat(&m_driverFormat);
    if (FAILED(hr))
        return hr;
    m_driverFormat.caps |= 0x4 | 0x8;
    if (m_driverFormat.inputs)
        m_driver->QueryInterface(IID_ISonvarHwInput, reinterpret_cast<void**>(&m_input));
    hr = m_driver->QueryInterface(IID_ISonvarHwOutput, reinterpret_cast<void**>(&m_output));
    if (FAILED(hr))
        return hr;
    m_driverInfo.category = KQ_AUDIO_HAL_CATEGORY;
    m_driverFormat.inputs2 = 64;

    // Only the protocols accepted by AddHal are entered, so kind and index are within the table.
    // Cells not named keep the zeros from above and count as absent.
    for (const tagSonvarHwProtocol& p : it->second.protocols) {
        ProtocolCell& cell = m_protocols[p.kind][p.index];
        cell.present = TRUE;
        cell.caps = p.caps & 0xFFF00u;
        // A block carries at most eight channels, whatever the HAL reports.
        cell.inputs = m_input ? std::min<std::uint32_t>(p.inputs, kMaxInputChannels) : 0;
        cell.outputs = p.outputs;
    }
    if (m_output)
        m_output->SetNotifyEvent(SONVAR_HW_NOTIFY_SYNC, m_hwSyncEvent);
    m_halActivated = true;
    // Comes after the table is filled, because it leads to SelectProtocol, which reads the cells
    // and sets the input and output counts.
    ApplyProjectFormat(m_frameRate, m_videoConfig);
    // Set only once the switch has gone through. After a failure the old id remains, so a later
    // "Video Hal Changed" can still see a difference and try again.
    m_activeHal = clsid;
    return S_OK;
}

void SonvarControl::ApplyProjectFormat(int frameRate, int videoConfig)
{
    std::lock_guard lock(m_transportLock);
    m_frameRate = frameRate;
    m_videoConfig = videoConfig;
    if (m_driver) {
        if (m_output) {
            // Each side is reset only if its state bit is set, 0x1 for the output and 0x4 for the
            // input. SelectProtocol tests the same bits when it prepares them again.
            if (m_stateBits & 0x1)
                m_output->Reset();
            m_output->SetTimeFormat(frameRate, videoConfig);
        }
        if (m_input) {
            if (m_stateBits & 0x4)
                m_input->Reset();
            m_input->SetTimeFormat(frameRate, videoConfig);
        }
        // A new time format may make the driver change its protocol, so the pair is read back
        // before it is selected.
        m_driver->GetProtocol(&m_kind, &m_index);
    }
    SelectProtocol(m_kind, m_index);
}

// An argument of -1 means "any", but not for both at once. So (3, -1) asks whether kind 3 is
// present with some index, and (-1, 2) whether index 2 is present with some kind. S_FALSE means a
// valid question with the answer no.
HRESULT SonvarControl::IsProtocolAvailable(int kind, int index) const
{
    std::lock_guard lock(m_transportLock);
    if ((kind != -1 && (kind < 0 || kind >= kProtocolKinds)) ||
        (index != -1 && (index < 0 || index >= kProtocolIndices)) || (kind == -1 && index == -1))
        return E_INVALIDARG;
    const bool narrowVideo = m_videoConfig == 1 || m_videoConfig == 8;
    if (kind != -1) {
        // Video configurations 1 and 8 rule out the whole of kind 10, before the table is looked
        // at.
        if (kind == 10 && narrowVideo)
            return S_FALSE;
        if (index != -1)
            return m_protocols[kind][index].present ? S_OK : S_FALSE;
        for (const ProtocolCell& cell : m_protocols[kind])
            if (cell.present)
                return S_OK;
        return S_FALSE;
    }
    if ((index == 6 || index == 7) && narrowVideo)
        return S_FALSE;
    for (const auto& row : m_protocols)
        if (row[index].present)
            return S_OK;
    return S_FALSE;
}

// Makes the driver use a protocol and takes the channel counts and capabilities from its cell.
// Unlike IsProtocolAvailable it needs a definite pair, so -1 is refused.
HRESULT SonvarControl::SelectProtocol(int kind, int index)
{
    std::lock_guard lock(m_transportLock);
    if (kind < 0 || kind > 10 || index < 0 || index > 8 || IsProtocolAvailable(kind, index) != S_OK)
        return E_INVALIDARG;
    if (m_driver) {
        if (m_output && (m_stateBits & 0x1))
            m_output->Reset();
        if (m_input && (m_stateBits & 0x4))
            m_input->Reset();
        const HRESULT hr = m_driver->SetProtocol(kind, index);
        if (FAILED(hr))
            return hr;
        // The driver may settle on another pair than the one asked for. What it reports is what
        // gets stored, and it is checked against the table bounds before it is used as a
        // subscript.
        m_driver->GetProtocol(&kind, &index);
        if (m_output && (m_stateBits & 0x1))
            m_output->Prepare();
        if (m_input && (m_stateBits & 0x4))
            m_input->Prepare();
    }
    m_kind = kind;
    m_index = index;
    if (kind < 0 || kind >= kProtocolKinds || index < 0 || index >= kProtocolIndices)
        return E_UNEXPECTED;
    const ProtocolCell& cell = m_protocols[kind][index];
    m_driverFormat.inputs = static_cast<std::uint16_t>(cell.inputs);
    m_driverFormat.outputs = static_cast<std::uint16_t>(cell.outputs);
    // Replaces only bits 8 to 19, the part that depends on the protocol. Driver caps 0x8000010C
    // with cell caps 0x600 give 0x8000060C: the low byte and the top bits stay, and the old 0x100
    // goes.
    m_driverFormat.caps = (m_driverFormat.caps & 0xFFF000FFu) | (cell.caps & 0x00FFFF00u);
    // Tells whether the new protocol can run at the present project rate. SetProjectSampleRate
    // makes the same test when the rate changes.
    m_rateSupported = (cell.caps & SonvarHwRateBit(m_sampleRate)) != 0;
    // The top bit is set only when there is an input with channels and the video configuration is
    // neither 1 nor 8. It is cleared otherwise, so nothing remains from the protocol before.
    if (m_input && m_videoConfig != 1 && m_videoConfig != 8 && cell.inputs)
        m_driverFormat.caps |= 0x80000000u;
    else
        m_driverFormat.caps &= ~0x80000000u;
    return S_OK;
}

HRESULT SonvarControl::SetHardwareMode(int mode)
{
    if (mode != 0 && mode != 1)
        return E_INVALIDARG;
    {
        std::lock_guard lock(m_transportLock);
        if (mode != m_hwMode) {
            m_hwMode = mode;
            // A recording hears of the change at once.
            if ((m_stateBits & 0x8) && m_recordEvent)
                SetEvent(m_recordEvent);
        }
    }
    // Gives a recording up to two seconds to finish its round, then goes on regardless. The idle
    // event is signalled while nothing records, so the call normally returns at once.
    if (mode == 1 && m_recordIdleEvent)
        WaitForSingleObject(m_recordIdleEvent, 2000);
    return S_OK;
}

// Takes over a new project rate. Support is worked out before the test for an unchanged rate, so a
// repeated announcement still refreshes m_rateSupported after a protocol change.
HRESULT SonvarControl::SetProjectSampleRate(std::uint32_t rate)
{
    std::lock_guard lock(m_transportLock);
    m_rateSupported = (m_driverFormat.caps & SonvarHwRateBit(rate)) != 0;
    // A rate that the hardware can't run stops everything by clearing all state bits. The rate is
    // still stored and the cache rebuilt, so the control matches the project.
    if (!m_rateSupported) {
        SetHardwareMode(1);
        m_stateBits = 0;
        m_reconnect = 1;
    }
    if (rate == m_sampleRate)
        return S_OK;
    m_sampleRate = rate;
    m_reconnect = 1;
    if (m_rateSupported && m_output) {
        // Both directions are reset before the rate changes and prepared after it, so neither runs
        // across the change. The output is prepared last.
        if (m_stateBits & 0x1)
            m_output->Reset();
        if (m_input && (m_stateBits & 0x4))
            m_input->Reset();
        m_output->SetSampleRate(rate);
        if (m_input && (m_stateBits & 0x4)) {
            m_input->SetSampleRate(rate);
            m_input->Prepare();
        }
        if (m_stateBits & 0x1)
            m_output->Prepare();
        // The driver may have moved to another protocol for the new rate, so the stored pair is
        // read back.
        m_driver->GetProtocol(&m_kind, &m_index);
    }
    // The blocks hold one second at the rate.
    m_cache.Reset(rate);
    return S_OK;
}

STDMETHODIMP SonvarControl::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_POINTER;
    if (count && !values)
        return E_INVALIDARG;
    LONG value = 0;
    // Only the first value is used. With no value, or one that doesn't convert to an integer, the
    // handlers below see 0.
    if (count) {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(VariantChangeType(&v, const_cast<VARIANT*>(values), 0, VT_I4)))
            value = v.lVal;
        VariantClear(&v);
    }
    // Names are compared without regard to case.
    const auto is = [name](const wchar_t* n) { return wcscasecmp(name, n) == 0; };
    if (is(L"KQ Current Transported Device Changed")) {
        FollowTransport();
    } else if (is(L"Project Audio Sample Rate")) {
        SetProjectSampleRate(static_cast<std::uint32_t>(value));
        // The transport thread is woken only while application state bit 0x100 is set.
        if ((m_appState & 0x100) && m_commandEvent)
            SetEvent(m_commandEvent);
    } else if (is(L"Project Frame Rate")) {
        ApplyProjectFormat(value, m_videoConfig);
    } else if (is(L"Project Video Configuration")) {
        ApplyProjectFormat(m_frameRate, value);
    } else if (is(L"KQAPP_STATE_CHANGE")) {
        // Only the low 16 bits count. The tests run in order of priority, so a state of 0x108
        // stops the hardware and never reaches the branch for 0x100.
        const LONG state = static_cast<std::int16_t>(value & 0xFFFF);
        m_appState = state;
        if (state & 0x8) {
            StopHardware();
        } else if (state & 0x6) {
            SetHardwareMode(1);
            // Called before the lock is taken here; the lock covers only the cache reset and the
            // reconnect flag.
            StopTransport(0);
            std::lock_guard lock(m_transportLock);
            m_cache.Reset(m_sampleRate);
            m_reconnect = 1;
        } else if (state & 0x100) {
            CKQCPMHelper().SetRuntimeValue(L"Audio Master Mute", 0L);
            StartTransport(false);
        }
    } else if (is(L"Project Save State")) {
        if (value == 1 || value == 2 || value == 3 || value == 8)
            AnnounceOutputsForSave();
    } else if (is(L"Set Audio Scrubbing")) {
        std::lock_guard lock(m_transportLock);
        m_scrubbing = value != 0;
    } else if (is(L"Audio Master Mute")) {
        m_masterMute = value != 0;
    } else if (is(L"Video Hal Changed")) {
        std::lock_guard lock(m_transportLock);
        const GUID pick = PickHal();
        // Nothing happens if the pick is already active or isn't in m_hals, so an announcement
        // that changes nothing doesn't interrupt the audio.
        if (pick != m_activeHal && m_hals.count(pick)) {
            ActivateHal(pick);
            m_reconnect = 1;
            if ((m_appState & 0x100) && !(m_stateBits & 0x2) && (m_stateBits & 0x1) && m_hwMode == 1 &&
                m_commandEvent)
                SetEvent(m_commandEvent);
        }
    }
    return S_OK;
}

// Takes the control out of service in dependency order: announcements first, then threads, then
// drivers, and the events last. Ports and the sync manager survive it.
void SonvarControl::StopHardware()
{
    SetHardwareMode(1);
    // The exchange lets only the first caller go on, so Term, the shutdown state and the
    // destructor can all call this. It also sets the flag that ends the record thread.
    if (m_shutDown.exchange(true))
        return;
    {
        std::lock_guard lock(m_transportLock);
        if (m_notifier) {
            if (m_cmdClientRegistered)
                KQUnRegisterCmdMapClientNotifySink(KQCMDMAP_AudioControl);
            m_cmdClientRegistered = false;
            // Only as many names are unregistered as RegisterNames got through, which matters
            // after a start-up that failed half-way.
            for (std::size_t i = 0; i < m_namesRegistered; ++i)
                m_notifier->Unregister(static_cast<IKqNotifySink*>(this), kNames[i]);
            m_namesRegistered = 0;
            m_notifier->Release();
            m_notifier = nullptr;
        }
    }
    {
        std::lock_guard lock(m_transportLock);
        for (auto& [key, sink] : m_inputSinks)
            sink->Release();
        m_inputSinks.clear();
    }
    // Runs between the locked blocks and not inside one, because a thread waiting for the lock
    // could then never end.
    JoinThreads();
    m_cache.Reset(m_sampleRate);
    {
        std::lock_guard lock(m_transportLock);
        m_transportedContainer = nullptr;
        ReleaseActive();
        // ReleaseActive has dropped only the reference of m_driver. This loop gives back the one
        // that each m_hals entry holds.
        for (auto& hal : m_hals) {
            hal.second.driver->Close();
            hal.second.driver->Release();
        }
        m_hals.clear();
        if (m_progressBar) {
            m_progressBar->Release();
            m_progressBar = nullptr;
        }
    }
    // Closed only now that the threads have ended and the output no longer has m_hwSyncEvent, so
    // nothing still waits on these handles or signals them.
    CloseEvent(m_commandEvent);
    CloseEvent(m_renderEvent);
    CloseEvent(m_cacheWorkEvent);
    CloseEvent(m_recordIdleEvent);
    CloseEvent(m_refillEvent);
    CloseEvent(m_hwSyncEvent);
    CloseEvent(m_recordEvent);
}

// Full teardown, used by the destructor and by a failed Init. It can run after Term, since
// StopHardware returns early the second time and the containers and pointers here are simply
// empty.
void SonvarControl::ReleaseHardware()
{
    StopHardware();
    std::lock_guard lock(m_transportLock);
    for (auto& [event, entry] : m_ports) {
        ClosePortEntry(entry);
        // The event goes after its entry is closed, when the sync port no longer refers to it.
        // Entries of deleted ports still have a handle in m_ports, which is closed here too.
        CloseHandle(event);
    }
    m_ports.clear();
    m_portEvents.clear();
    m_portNames.clear();
    ReleaseActive();
    if (m_syncManager) {
        m_syncManager->Release();
        m_syncManager = nullptr;
    }
}

GUID SonvarControl::ActiveHal() const
{
    std::lock_guard lock(m_transportLock);
    return m_activeHal;
}

std::size_t SonvarControl::HalCount() const
{
    std::lock_guard lock(m_transportLock);
    return m_hals.size();
}

// Both values are read under one lock, so the pair belongs together even while SelectProtocol runs
// on another thread.
void SonvarControl::CurrentProtocol(int* kind, int* index) const
{
    std::lock_guard lock(m_transportLock);
    *kind = m_kind;
    *index = m_index;
}

tagSonvarHwDriverInfo SonvarControl::DriverInfo() const
{
    std::lock_guard lock(m_transportLock);
    return m_driverInfo;
}

// Returns a copy with the control's own changes in it: the capability bits and channel counts are
// those of the selected protocol, not simply what the driver reported.
tagSonvarHwDriverFormat SonvarControl::DriverFormat() const
{
    std::lock_guard lock(m_transportLock);
    return m_driverFormat;
}

} // namespace sonvar
