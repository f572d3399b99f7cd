#include <corbel/generic_objects.h>
#include <corbel/transport_helpers.h>

#include <platform/sync.h>

#include <cwchar>

namespace corbel_transport {

// The command identifiers.
DEFINE_GUID(kPlay, 0x149C9A80, 0xC914, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
DEFINE_GUID(kPlayB, 0x55841D51, 0xC931, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
DEFINE_GUID(kPlayA, 0x55841D52, 0xC931, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
DEFINE_GUID(kPlayAB, 0xCDF6A1C1, 0xC973, 0x11CF, 0xA4, 0xEF, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
DEFINE_GUID(kPlayValue, 0x23693C49, 0x08A6, 0x4C7C, 0xA6, 0x8F, 0x06, 0x83, 0x1B, 0x92, 0xC0, 0x86);
DEFINE_GUID(kStop, 0xF1A098C1, 0x47A9, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kStopValue, 0x34AD7835, 0x1D8E, 0x4EBB, 0xA8, 0xC1, 0x4C, 0x2E, 0xB3, 0xA4, 0x4D, 0x62);
DEFINE_GUID(kRewind, 0xAFB6FD30, 0x486B, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kFForward, 0xAFB6FD31, 0x486B, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kJogForward, 0xCA02D69F, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kJogReverse, 0xCA02D6A0, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kLoopState, 0xCA02D6A1, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kShuttle, 0xCA02D6A2, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kSeek, 0xCA02D6A3, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kMediaSpan, 0xCA02D6A4, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kLoopSpan, 0xCA02D6A5, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kPlaySpan, 0xCA02D6A6, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kRecordSpan, 0xCA02D6A7, 0xCB9B, 0x11D2, 0x8A, 0x1C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
DEFINE_GUID(kSetIn, 0x162AD210, 0x47C8, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kSetOut, 0x091B63D0, 0x47C8, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kClearIn, 0x2F80E450, 0x47CF, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kClearOut, 0x351ECFC0, 0x47CF, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kClearInOut, 0x351ECFC1, 0x47CF, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kGotoIn, 0x2884EA81, 0x47AB, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);
DEFINE_GUID(kGotoOut, 0x5614B8B2, 0x47AB, 0x11D0, 0x82, 0xC5, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

} // namespace corbel_transport

namespace transport_cmd = corbel_transport;

// ---- The sync-port helper ------------------------------------------------------------

CKQSyncPortHelper::~CKQSyncPortHelper()
{
    ClosePort();
    if (m_event)
        CloseHandle(m_event);
    platform::SafeRelease(m_framework);
    m_sink = nullptr;
    m_states = 0;
}

HANDLE CKQSyncPortHelper::GetNTEvent()
{
    if (!m_event)
        m_event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    return m_event;
}

HRESULT CKQSyncPortHelper::RegisterNotifySink()
{
    if (!m_port)
        return E_UNEXPECTED;
    if (!m_framework && FAILED(KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework,
                                                    reinterpret_cast<void**>(&m_framework))))
        m_framework = nullptr;
    if (!m_framework)
        return E_UNEXPECTED;
    return m_framework->SetHandleNotifySink(GetNTEvent(), m_sink);
}

HRESULT CKQSyncPortHelper::UnregisterNotifySink()
{
    if (m_sink && m_event && m_framework)
        return m_framework->SetHandleNotifySink(m_event, nullptr);
    return S_OK;
}

HRESULT CKQSyncPortHelper::OpenPort(const wchar_t* name)
{
    ClosePort();
    corbel_host::IKqSyncPortManager* manager = nullptr;
    HRESULT hr = KQQueryGenericObject(CLSID_KQSyncManager, corbel_host::IID_IKqSyncPortManager,
                                      reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    hr = manager->OpenSyncPort(name, &m_port);
    manager->Release();
    if (SUCCEEDED(hr) && !m_port)
        hr = E_FAIL;
    if (SUCCEEDED(hr) && !GetNTEvent())
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = m_port->SetNotifyEvent(m_event);
    if (SUCCEEDED(hr))
        hr = RegisterNotifySink();
    if (SUCCEEDED(hr))
        hr = m_port->SetNotifyStates(m_states);
    if (FAILED(hr)) {
        UnregisterNotifySink();
        platform::SafeRelease(m_port);
    }
    return hr;
}

HRESULT CKQSyncPortHelper::ClosePort()
{
    UnregisterNotifySink();
    if (m_port) {
        m_port->SetNotifyStates(0);
        m_port->SetNotifyEvent(nullptr);
        platform::SafeRelease(m_port);
    }
    return S_OK;
}

HRESULT CKQSyncPortHelper::SetNotifySink(IUnknown* sink)
{
    UnregisterNotifySink();
    m_sink = sink;
    return m_port ? RegisterNotifySink() : S_OK;
}

HRESULT CKQSyncPortHelper::SetNotifyStates(KQSyncState states)
{
    m_states = states;
    return m_port ? m_port->SetNotifyStates(states) : S_OK;
}

HRESULT CKQSyncPortHelper::NotifyAt(const CKQTime& time)
{
    return m_port ? m_port->NotifyAt(&time) : E_UNEXPECTED;
}
HRESULT CKQSyncPortHelper::NotifyIn(const CKQTime& delay)
{
    return m_port ? m_port->NotifyIn(&delay) : E_UNEXPECTED;
}
HRESULT CKQSyncPortHelper::StopNotifyIn()
{
    return m_port ? m_port->StopNotifyIn() : E_UNEXPECTED;
}
HRESULT CKQSyncPortHelper::SetOffset(const CKQTime& offset)
{
    return m_port ? m_port->SetOffset(&offset) : E_UNEXPECTED;
}
HRESULT CKQSyncPortHelper::SetTimeFormat(tagKQTIMEFORMAT format, double rate)
{
    return m_port ? m_port->SetTimeFormat(format, rate) : E_UNEXPECTED;
}
HRESULT CKQSyncPortHelper::Ready(KQSyncState state)
{
    return m_port ? m_port->Ready(state) : E_UNEXPECTED;
}

const wchar_t* CKQSyncPortHelper::GetName() const
{
    return m_port ? m_port->GetName() : nullptr;
}
KQSyncState CKQSyncPortHelper::GetState() const
{
    return m_port ? m_port->GetState() : 0;
}
KQSyncState CKQSyncPortHelper::GetNotificationState() const
{
    return m_port ? m_port->GetNotificationState() : 0;
}
KQSyncScrubState CKQSyncPortHelper::GetScrubState() const
{
    return m_port ? m_port->GetScrubState() : 1;
}

CKQTime CKQSyncPortHelper::GetTime() const
{
    CKQTime time(0.0);
    if (m_port)
        m_port->GetTime(&time);
    return time;
}

CKQTime CKQSyncPortHelper::GetOffset() const
{
    CKQTime offset(0.0);
    if (m_port)
        m_port->GetOffset(&offset);
    return offset;
}

// ---- The transport helper ------------------------------------------------------------

CKQBaseTransportHelper::CKQBaseTransportHelper(const CKQBaseTransportHelper& other)
    : m_clock(other.m_clock), m_cmdMap(other.m_cmdMap), m_transport(other.m_transport),
      m_initialized(other.m_initialized)
{
    if (m_cmdMap)
        m_cmdMap->AddRef();
    if (m_transport)
        m_transport->AddRef();
}

CKQBaseTransportHelper& CKQBaseTransportHelper::operator=(const CKQBaseTransportHelper& other)
{
    if (this == &other)
        return *this;
    if (other.m_cmdMap)
        other.m_cmdMap->AddRef();
    if (other.m_transport)
        other.m_transport->AddRef();
    platform::SafeRelease(m_cmdMap);
    platform::SafeRelease(m_transport);
    m_clock = other.m_clock;
    m_cmdMap = other.m_cmdMap;
    m_transport = other.m_transport;
    m_initialized = other.m_initialized;
    return *this;
}

CKQBaseTransportHelper::~CKQBaseTransportHelper()
{
    platform::SafeRelease(m_cmdMap);
    platform::SafeRelease(m_transport);
}

HRESULT CKQBaseTransportHelper::Init()
{
    if (m_initialized)
        return S_FALSE;
    platform::SafeRelease(m_cmdMap);
    platform::SafeRelease(m_transport);
    HRESULT hr = KQGetIKQCmdMapServer2(&m_cmdMap);
    if (FAILED(hr) || !m_cmdMap) {
        m_cmdMap = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, reinterpret_cast<void**>(&m_transport));
    if (FAILED(hr) || !m_transport) {
        m_transport = nullptr;
        platform::SafeRelease(m_cmdMap);
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_initialized = TRUE;
    return S_OK;
}

HRESULT CKQBaseTransportHelper::Term()
{
    m_initialized = FALSE;
    platform::SafeRelease(m_cmdMap);
    platform::SafeRelease(m_transport);
    return S_OK;
}

HRESULT CKQBaseTransportHelper::SetClock(const wchar_t* name)
{
    if (name && std::wcslen(name) > MaxClockName)
        return E_INVALIDARG;
    m_clock = name;
    return S_OK;
}

HRESULT CKQBaseTransportHelper::ReflectCmd(REFGUID, REFGUID, corbel_host::IKQExecContext*)
{
    return S_OK;
}

HRESULT CKQBaseTransportHelper::CmdSendCmd(REFGUID command, corbel_host::IKQExecContext* context)
{
    if (!m_initialized)
        return E_UNEXPECTED;
    platform::ComPtr<corbel_host::IKQExecContext> own;
    if (!context) {
        const HRESULT hr = m_cmdMap->GetCommandArguments(KQCMDGROUP_TRANSPORT, command, own.put());
        if (FAILED(hr))
            return hr;
        if (!own)
            return E_FAIL;
        context = own.get();
    }
    const wchar_t* clock = m_clock;
    CKQVariant name(clock ? clock : L"", VT_BSTR);
    HRESULT hr = context->SetParam(0, name);
    if (FAILED(hr))
        return hr;
    hr = m_cmdMap->ExecCommand(KQCMDGROUP_TRANSPORT, command, context);
    if (SUCCEEDED(hr))
        hr = ReflectCmd(KQCMDGROUP_TRANSPORT, command, context);
    return hr;
}

HRESULT CKQBaseTransportHelper::SendWithArguments(REFGUID command, const KQVARIANT* first, const KQVARIANT* second)
{
    if (!m_initialized)
        return E_UNEXPECTED;
    platform::ComPtr<corbel_host::IKQExecContext> context;
    HRESULT hr = m_cmdMap->GetCommandArguments(KQCMDGROUP_TRANSPORT, command, context.put());
    if (FAILED(hr))
        return hr;
    if (!context)
        return E_FAIL;
    if (first && FAILED(hr = context->SetParam(1, first)))
        return hr;
    if (second && FAILED(hr = context->SetParam(2, second)))
        return hr;
    return CmdSendCmd(command, context.get());
}

HRESULT CKQBaseTransportHelper::SendSpan(REFGUID command, const CKQTimeSpan& span)
{
    CKQVariant start(span.GetStart().GetSeconds());
    CKQVariant stop(span.GetStop().GetSeconds());
    return SendWithArguments(command, start, stop);
}

HRESULT CKQBaseTransportHelper::CmdPlay()
{
    return CmdSendCmd(transport_cmd::kPlay, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdPlayEx(int a, int b)
{
    if (a == 0)
        return CmdSendCmd(b == 0 ? transport_cmd::kPlay : transport_cmd::kPlayB, nullptr);
    return CmdSendCmd(b == 0 ? transport_cmd::kPlayA : transport_cmd::kPlayAB, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdPlayEx(unsigned long value)
{
    CKQVariant v(static_cast<ULONG>(value));
    return SendWithArguments(transport_cmd::kPlayValue, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdStop()
{
    return CmdSendCmd(transport_cmd::kStop, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdStopEx(unsigned long value)
{
    CKQVariant v(static_cast<ULONG>(value));
    return SendWithArguments(transport_cmd::kStopValue, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdPause()
{
    return CmdSendCmd(transport_cmd::kStop, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdRewind()
{
    return CmdSendCmd(transport_cmd::kRewind, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdFForward()
{
    return CmdSendCmd(transport_cmd::kFForward, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdJogForward(long frames)
{
    CKQVariant v(static_cast<LONG>(frames), VT_I4);
    return SendWithArguments(transport_cmd::kJogForward, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdJogReverse(long frames)
{
    CKQVariant v(static_cast<LONG>(frames), VT_I4);
    return SendWithArguments(transport_cmd::kJogReverse, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdSetLoopState(int on)
{
    CKQVariant v(static_cast<LONG>(on ? 1 : 0), VT_BOOL);
    return SendWithArguments(transport_cmd::kLoopState, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdShuttle(double speed)
{
    CKQVariant v(speed);
    return SendWithArguments(transport_cmd::kShuttle, v, nullptr);
}

HRESULT CKQBaseTransportHelper::CmdSeek(double seconds, KQSyncScrubState scrub)
{
    CKQVariant time(seconds);
    CKQVariant notScrubbing(static_cast<LONG>(scrub ? 0 : 1), VT_BOOL);
    return SendWithArguments(transport_cmd::kSeek, time, notScrubbing);
}

HRESULT CKQBaseTransportHelper::CmdSetMediaSpan(const CKQTimeSpan& span)
{
    return SendSpan(transport_cmd::kMediaSpan, span);
}
HRESULT CKQBaseTransportHelper::CmdSetLoopSpan(const CKQTimeSpan& span)
{
    return SendSpan(transport_cmd::kLoopSpan, span);
}
HRESULT CKQBaseTransportHelper::CmdSetPlaySpan(const CKQTimeSpan& span)
{
    return SendSpan(transport_cmd::kPlaySpan, span);
}
HRESULT CKQBaseTransportHelper::CmdSetRecordSpan(const CKQTimeSpan& span)
{
    return SendSpan(transport_cmd::kRecordSpan, span);
}
HRESULT CKQBaseTransportHelper::CmdSetIn()
{
    return CmdSendCmd(transport_cmd::kSetIn, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdSetOut()
{
    return CmdSendCmd(transport_cmd::kSetOut, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdClearIn()
{
    return CmdSendCmd(transport_cmd::kClearIn, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdClearOut()
{
    return CmdSendCmd(transport_cmd::kClearOut, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdClearInOut()
{
    return CmdSendCmd(transport_cmd::kClearInOut, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdGotoIn()
{
    return CmdSendCmd(transport_cmd::kGotoIn, nullptr);
}
HRESULT CKQBaseTransportHelper::CmdGotoOut()
{
    return CmdSendCmd(transport_cmd::kGotoOut, nullptr);
}
