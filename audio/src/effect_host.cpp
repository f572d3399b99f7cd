/*
 * Hosts one audio effect as an operator in a media graph and lends it the graph's input, timing
 * and property system. Requests arrive at OnRequestData, which runs data requests through
 * ProcessAudio, in blocks of the size the effect asked for, and handles or forwards the others
 * towards the input. SetEffect and ReleaseEffect swap the effect under the property lock. Saved
 * state holds the base settings followed by the effect in a chunk of its own. Loading recreates
 * the effect from that chunk, or puts in a placeholder that keeps its bytes when the class cannot
 * be created.
 */
#include "effect_host.h"

#include "audio_data.h"
#include "module_instance.h"
#include "operator_thumbnail.h"

#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/error_entries.h>
#include <corbel/generic_objects.h>
#include <corbel/persistence.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>
#include <corbel/stream_helper.h>
#include <kestral/image_ids.h>
#include <pendra/expression.h>
#include <pendra/prop_tree.h>
#include <pendra/thumbnails.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <cmath>
#include <cwchar>
#include <new>

namespace sonvar {

namespace {

const VARTYPE kHostThumbnailParams[] = {VT_UNKNOWN};
std::atomic<long> g_missingEffectReports{0};
std::atomic<bool> g_missingEffectShown{false};

// The effect properties whose changes the host announces under ids of its own.
const GUID kThumbnailProperty = {0xE3CE0500, 0x1582, 0x11D1, {0xB0, 0x73, 0x00, 0xA0, 0x24, 0x3E, 0x35, 0xCC}};
const GUID kPresetNameProperty = KQPROPID_ObjectName;
const GUID kNameProperty = {0x6C7C6828, 0x9092, 0x11D3, {0x8A, 0xB2, 0x00, 0xA0, 0xC9, 0xFB, 0x5A, 0x4B}};

constexpr wchar_t kEffectNotRegistered[] = L"IDS_ERROR_EFFECT_NOT_REGISTERED";

// Shows the missing-effect message once while the application runs.
void ReportMissingEffect()
{
    CKQCPMHelper cpm;
    short shown = 0;
    if (SUCCEEDED(cpm.GetAmbientValue(kEffectNotRegistered, shown)) && shown)
        return;
    // exchange lets just one of several concurrent loads report; the ambient value, set
    // afterwards, is a second marker that later calls check first.
    if (g_missingEffectShown.exchange(true))
        return;
    ++g_missingEffectReports;
    KQGEM_QuickReport(ModuleInstance(), 0, 4, IDS_EFFECTS_NOT_REGISTERED, 0);
    cpm.SetRuntimeValue(kEffectNotRegistered, static_cast<short>(1));
}

} // namespace

// ---------------------------------------------------------------- placeholder

CAudioPlaceholderEffect::CAudioPlaceholderEffect(const GUID& placeholderClass, const GUID& originalClass)
    : m_placeholder(placeholderClass), m_original(originalClass)
{
    ObjectCreated();
}

CAudioPlaceholderEffect::~CAudioPlaceholderEffect()
{
    ObjectDestroyed();
}

// Offers the filter and the stream interfaces only. With no IKQProperties, a placeholder is named
// from the module's resources in SetEffect, and AdviseSink answers S_FALSE for it.
STDMETHODIMP CAudioPlaceholderEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is always served through the same base as the filter face, so identity comparisons
    // between queried pointers hold.
    if (riid == IID_IUnknown || riid == IID_IKQAudioFilter || riid == IID_IKQEffect)
        *ppv = static_cast<IKQAudioFilter*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
        *ppv = static_cast<IPersistStream*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Fills in the type alone, which is what SetEffect checks; the other fields stay as the caller set
// them.
STDMETHODIMP CAudioPlaceholderEffect::GetInfo(tagKQFxInfo* info)
{
    if (!info)
        return E_POINTER;
    info->guidType = KQFXTYPE_AudioEffect;
    return S_OK;
}

// Answers the class of the effect it stands in for, not its own. State saved under that id can
// then load the real effect where it is registered.
STDMETHODIMP CAudioPlaceholderEffect::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_original;
    return S_OK;
}

// Keeps the effect's state as opaque bytes. SetAvailable must have given the count first;
// LoadEffect passes what is left of the chunk after the class id. The bytes are read into a local
// vector, so a failed load leaves the ones held before untouched.
STDMETHODIMP CAudioPlaceholderEffect::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The count was checked against the chunk, and so the stream, before this.
    std::vector<BYTE> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(m_available));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ULONG read = 0;
    const HRESULT hr = bytes.empty() ? S_OK : stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hr))
        return hr;
    // IStream::Read may succeed with fewer bytes than asked; a shortened state counts as a
    // failure.
    if (read != bytes.size())
        return STG_E_READFAULT;
    m_bytes = std::move(bytes);
    return S_OK;
}

// Writes back the bytes Load took in, unchanged; with none held it writes nothing and succeeds.
STDMETHODIMP CAudioPlaceholderEffect::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    if (m_bytes.empty())
        return S_OK;
    ULONG written = 0;
    const HRESULT hr = stream->Write(m_bytes.data(), static_cast<ULONG>(m_bytes.size()), &written);
    return FAILED(hr) ? hr : written == m_bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP CAudioPlaceholderEffect::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = m_bytes.size();
    return S_OK;
}

// ---------------------------------------------------------------- base host

const KQ_DISPATCH_ENTRY CAtBaseHost::m_aKqPropertyEntries[] = {
    KQ_DISP_METHOD(5300, L"KQThumbnail", VT_ERROR, &CAtBaseHost::DispThumbnail, kHostThumbnailParams, 1),
    KQ_DISP_PROPERTY(2045, L"Effect Execution Mode", VT_I4, &CAtBaseHost::DispGetExecutionMode,
                     &CAtBaseHost::DispSetExecutionMode),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CAtBaseHost, &CFilter::GetThisKqPropertiesMap)

CAtBaseHost::CAtBaseHost()
{
    // A constructor cannot return an error, so the outcome stays in m_hrConstruct. m_pCarry is
    // null when the block could not be made, and the ports are then not created.
    ObjectCreated();
    IKQAudio* carry = nullptr;
    m_hrConstruct = NewBlock(WAVE_FORMAT_IEEE_FLOAT, m_ulChannels, 0, 0, &carry);
    m_pCarry = carry;
    if (SUCCEEDED(m_hrConstruct))
        m_hrConstruct = InitializeHost();
}

// Takes over the channel setup and block size but neither the effect nor any carried audio: the
// copy starts with a new carry block and creates its own ports.
CAtBaseHost::CAtBaseHost(const CAtBaseHost& other) : CFilter(other)
{
    ObjectCreated();
    m_ulChannels = other.m_ulChannels;
    m_ulChannelMask = other.m_ulChannelMask;
    m_ulBlockSize = other.m_ulBlockSize.load();
    IKQAudio* carry = nullptr;
    m_hrConstruct = NewBlock(WAVE_FORMAT_IEEE_FLOAT, m_ulChannels, 0, 0, &carry);
    m_pCarry = carry;
    if (SUCCEEDED(m_hrConstruct))
        m_hrConstruct = InitializeHost();
}

// Lets the effect go first, as ReleaseEffect still works on host state. The carry may be null
// after a failed construction.
CAtBaseHost::~CAtBaseHost()
{
    CAtBaseHost::ReleaseEffect();
    if (m_pCarry)
        m_pCarry->Release();
    ObjectDestroyed();
}

STDMETHODIMP CAtBaseHost::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The host's extra interfaces are separate face objects inside it; whatever is not listed goes
    // to CFilter.
    IUnknown* face = nullptr;
    if (riid == IID_IKQObjectWrapper || riid == IID_IKqManagePlugin)
        face = &m_xManageEffect;
    else if (riid == IID_IKQPropertyNotifySink)
        face = &m_xPropertyNotifySink;
    else if (riid == IID_IKQAudioEffectHost)
        face = &m_xAudioEffectHost;
    else if (riid == IID_IKQComponentHierarchy)
        face = &m_xComponentHierarchy;
    else if (riid == IID_IKQGraphDataAliases)
        face = &m_xKQGraphDataAliases;
    if (!face)
        return CFilter::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// Makes an audio block at the host's rate. Zero channels become one, and with a zero mask no
// channel assignment is set. On success the caller owns the reference; on failure *out stays null
// and the half-made block is released.
HRESULT CAtBaseHost::NewBlock(DWORD type, DWORD channels, DWORD mask, LONGLONG start, IKQAudio** out)
{
    *out = nullptr;
    auto* block = new (std::nothrow) CKQAudioData();
    if (!block)
        return E_OUTOFMEMORY;
    HRESULT hr = block->SetFormatTag(type);
    if (SUCCEEDED(hr))
        hr = block->SetLayout(type, channels ? channels : 1, static_cast<DWORD>(m_dSampleRate));
    if (SUCCEEDED(hr) && mask)
        hr = block->SetChannelLayout(channels, mask);
    if (SUCCEEDED(hr))
        hr = block->SetStart(start);
    if (FAILED(hr)) {
        block->Release();
        return hr;
    }
    *out = block;
    return S_OK;
}

// Creates the two ports, then settles the starting rate: 48000 Hz unless the project property
// converts to a whole number of at least 1000. The ports come first because requests and
// notifications fail without them.
HRESULT CAtBaseHost::InitializeHost()
{
    HRESULT hr = CreatePortOut(L"Audio Output", 2, &m_pOutput, nullptr, KQPORT_OUTPUT);
    if (SUCCEEDED(hr))
        hr = CreatePortIn(L"Audio Input", 2, &m_pInput, nullptr, KQPORT_INPUT);
    if (FAILED(hr))
        return hr;
    RegisterContentProperties();
    m_dSampleRate = 48000.0;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value))) {
        VARIANT rate;
        VariantInit(&rate);
        if (SUCCEEDED(VariantChangeType(&rate, &value, 0, VT_I4)) && rate.lVal >= 1000)
            m_dSampleRate = rate.lVal;
    }
    VariantClear(&value);
    m_bAutoKeyMode = AmbientAutoKeyMode(m_bAutoKeyMode);
    SetFxMode(1);
    SetFxClass(1);
    return S_OK;
}

HRESULT CAtBaseHost::RegisterContentProperties()
{
    HRESULT hr = RegisterProperty(KQPROP_ProjectAudioSampleRate);
    if (SUCCEEDED(hr))
        hr = RegisterProperty(KQPROP_SetAutomaticKeyMode);
    return hr;
}

HRESULT CAtBaseHost::UnregisterContentProperties()
{
    UnregisterProperty(KQPROP_SetAutomaticKeyMode);
    UnregisterProperty(KQPROP_ProjectAudioSampleRate);
    return S_OK;
}

// Read under the lock because OnNewSampleRate may write it from another thread.
double CAtBaseHost::GetSampleRate()
{
    PropLock();
    const double rate = m_dSampleRate;
    PropUnLock();
    return rate;
}

long CAtBaseHost::MissingEffectReports()
{
    return g_missingEffectReports.load();
}

platform::ComPtr<IKQAudio> CAtBaseHost::CarryBuffer()
{
    return platform::ComPtr<IKQAudio>(m_pCarry);
}

CKQTimeSpan CAtBaseHost::HostSpan()
{
    const double start = GetStartTime();
    return CKQTimeSpan(start, start + GetDuration());
}

LONGLONG CAtBaseHost::HostStartFrames()
{
    // Adding 0.5 before the cast rounds to the nearest frame: 4409.9999 becomes 4410, not 4409.
    return static_cast<LONGLONG>(GetStartTime() * m_dSampleRate + 0.5);
}

// 1 or 2 for the mode, the same numbers Setup receives, with 0x8000 added while the effect is
// disabled: 2 becomes 32770.
LONG CAtBaseHost::GetExecutionModeValue()
{
    LONG value = m_bExecution.load() ? 2 : 1;
    if (m_bDisabled.load())
        value += 0x8000;
    return value;
}

HRESULT CAtBaseHost::DispGetExecutionMode(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CAtBaseHost&>(self).GetExecutionModeValue());
}

// The call itself always succeeds and the real outcome travels in result.scode, where
// GetThumbnailByDispatch looks for it. A missing or unsuitable argument reaches GetThumbnail as
// null and yields E_POINTER.
HRESULT CAtBaseHost::DispThumbnail(COleComponentEx& self, const VARIANT* args, UINT count, VARIANT& result)
{
    IKQImage* image = nullptr;
    if (count == 1 && args[0].vt == VT_UNKNOWN && args[0].punkVal)
        args[0].punkVal->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
    const HRESULT hr = static_cast<CAtBaseHost&>(self).GetThumbnail(image);
    if (image)
        image->Release();
    result.vt = VT_ERROR;
    result.scode = hr;
    return S_OK;
}

// Takes a reference under the lock and queries after releasing it, so the effect survives a swap
// on another thread and its code does not run while the lock is held.
HRESULT CAtBaseHost::QueryEffectInterface(REFIID riid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    PropLock();
    IKQAudioFilter* effect = m_pEffect;
    if (effect)
        effect->AddRef();
    PropUnLock();
    if (!effect)
        return E_UNEXPECTED;
    const HRESULT hr = effect->QueryInterface(riid, out);
    effect->Release();
    return hr;
}

// Frees the operator's effect-type value the way its kind demands: a path is a task-memory string,
// an interface kind holds a reference. It must run before ulKind or pValue is overwritten, since
// the kind is the only record of how to free the value.
void CAtBaseHost::ClearEffectType()
{
    tagKQExprType* type = GetExpr();
    if (type->ulKind == KQEXPRTYPE_KIND_PATH && type->pValue)
        CoTaskMemFree(type->pValue);
    else if (KQExprTypeHoldsInterface(*type) && type->pValue)
        static_cast<IUnknown*>(type->pValue)->Release();
    type->ulKind = 0;
    type->pValue = nullptr;
}

// Joins or leaves the effect's property notifications. m_bSinkAdvised records a successful Advise,
// so Unadvise is called only to match one. S_FALSE means there was nothing to do.
HRESULT CAtBaseHost::AdviseSink(IUnknown* effect, bool advise)
{
    platform::ComPtr<IKQProperties> properties;
    if (!effect || FAILED(effect->QueryInterface(IID_IKQProperties, properties.put_void())))
        return S_FALSE;
    if (advise) {
        const HRESULT hr = properties->Advise(&m_xPropertyNotifySink);
        m_bSinkAdvised = SUCCEEDED(hr);
        return hr;
    }
    if (!m_bSinkAdvised)
        return S_FALSE;
    m_bSinkAdvised = false;
    return properties->Unadvise(&m_xPropertyNotifySink);
}

// Reconciles the two lengths. A host with no span yet takes the effect's duration; otherwise the
// effect is trimmed to the host: 10 seconds against 8 gives TrimEnd(2), 4 against 8 gives
// TrimEnd(-4). Effects without a time span, or without a trimmable window, are left as they are.
HRESULT CAtBaseHost::AlignEffectSpan(IUnknown* effect)
{
    platform::ComPtr<IKQTimeSpan> span;
    if (FAILED(effect->QueryInterface(IID_IKQTimeSpan, span.put_void())))
        return S_OK;
    double effectDuration = 0.0;
    HRESULT hr = span->GetDuration(&effectDuration);
    if (FAILED(hr))
        return hr;
    const double start = GetStartTime();
    const double duration = GetDuration();
    // The base version is called directly here, past this class's override that would pass the
    // duration on to the held effect.
    if (start == 0.0 && duration == 0.0)
        return CFilter::OnSetDuration(effectDuration);
    if (duration != effectDuration) {
        platform::ComPtr<IKQTimeWindow> window;
        if (SUCCEEDED(effect->QueryInterface(IID_IKQTimeWindow, window.put_void())))
            return window->TrimEnd(duration - effectDuration);
    }
    return S_OK;
}

// Replaces the held effect. The newcomer must be an audio filter before the former one is touched;
// it then gets its parent and sample rate, is asked for its type, aligned in time and named, and
// only after all that is it stored in m_pEffect. The notifications at the end run outside the
// lock.
HRESULT CAtBaseHost::SetEffect(IUnknown* effect)
{
    if (!effect)
        return E_POINTER;
    platform::ComPtr<IKQAudioFilter> filter;
    HRESULT hr = effect->QueryInterface(IID_IKQAudioFilter, filter.put_void());
    if (FAILED(hr))
        return hr;
    PropLock();
    if (m_pEffect) {
        AdviseSink(m_pEffect, false);
        ClearEffectType();
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    platform::ComPtr<IKQChild> child;
    if (SUCCEEDED(filter->QueryInterface(IID_IKQChild, child.put_void())))
        child->SetParent(GetControllingUnknown());
    filter->SetSampleRate(m_dSampleRate);
    tagKQFxInfo info{};
    info.guidKind = KQFXINFO_AudioHost;
    // A failing GetInfo does not refuse the effect; a type other than audio effect does.
    if (SUCCEEDED(filter->GetInfo(&info))) {
        if (info.guidType != KQFXTYPE_AudioEffect) {
            PropUnLock();
            return E_UNEXPECTED;
        }
        // The effect's four words and its typed value become the operator's effect type.
        tagKQExprType* type = GetExpr();
        type->ulProducer = static_cast<ULONG>(info.alValues[0]);
        type->ulStgOffset = static_cast<ULONG>(info.alValues[1]);
        type->ulMode = static_cast<ULONG>(info.alValues[2]);
        type->ulClass = static_cast<ULONG>(info.alValues[3]);
        type->ulKind = static_cast<ULONG>(info.lValueType);
        type->pValue = nullptr;
        // Copied into task memory because ClearEffectType frees it with CoTaskMemFree. Should the
        // allocation fail, pValue is null, which ClearEffectType skips.
        if (info.lValueType == KQEXPRTYPE_KIND_PATH && info.pszValue) {
            const std::size_t length = std::wcslen(info.pszValue);
            auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
            if (copy)
                std::wmemcpy(copy, info.pszValue, length + 1);
            type->pValue = copy;
        } else if (KQExprTypeHoldsInterface(*type) && info.pUnknown) {
            // The reference the effect gave with the record passes to the operator.
            type->pValue = info.pUnknown;
        }
    }
    hr = AlignEffectSpan(filter.get());
    if (FAILED(hr)) {
        PropUnLock();
        return hr;
    }
    wchar_t name[260] = {};
    platform::ComPtr<IKQProperties> properties;
    // An effect without properties, or whose short name cannot be read, takes its name from the
    // module's resources. A name that is still empty refuses the effect.
    if (FAILED(filter->QueryInterface(IID_IKQProperties, properties.put_void())) ||
        FAILED(properties->GetShortName(name, 260)))
        LoadStringW(ModuleInstance(), IDS_AUDIO_PLUGIN_EFFECT, name, 260);
    if (!name[0]) {
        PropUnLock();
        return E_FAIL;
    }
    m_strUserName = name;
    // detach moves the filter's reference to m_pEffect, so no AddRef is needed. Advising follows
    // at once, under the same lock.
    m_pEffect = filter.detach();
    AdviseSink(m_pEffect, true);
    PropUnLock();
    OnPropertyChange(1024, KQCHANGE_FLAGS);
    if (HostSpan().IsNotEmpty())
        NotifyOutputDirty(0x468);
    return S_OK;
}

// Unhooks the effect under the lock but releases it afterwards, so that its destruction does not
// run while the lock is held. With no effect held it only unregisters the content properties.
HRESULT CAtBaseHost::ReleaseEffect()
{
    UnregisterContentProperties();
    PropLock();
    IKQAudioFilter* effect = m_pEffect;
    m_pEffect = nullptr;
    if (effect) {
        ClearEffectType();
        AdviseSink(effect, false);
    }
    PropUnLock();
    if (effect)
        effect->Release();
    return S_OK;
}

// Needs an effect already in place. One that does not implement defaults is accepted as it is.
HRESULT CAtBaseHost::OnInitialize(void* data)
{
    if (!m_pEffect)
        return E_UNEXPECTED;
    HRESULT hr = CFilter::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    hr = m_pEffect->SetDefaults();
    return hr == E_NOTIMPL ? S_OK : hr;
}

HRESULT CAtBaseHost::OnByPass()
{
    if (m_pEffect)
        m_pEffect->SetBypass(GetBypass());
    return S_OK;
}

// Asks the rest of the graph to switch its bypass: first downstream as a notification, then, only
// if that answers exactly S_OK, upstream as a request with the same id. Hosts that are themselves
// in solo skip the switch, in OnNotify and OnRequestBypassToggle. An object the request brings
// back is dropped.
HRESULT CAtBaseHost::OnSolo()
{
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotificationInit(&notification, HostSpan(), KQGRAPH_BYPASSTOGGLE);
    HRESULT hr = m_pOutput ? m_pOutput->Notify(nullptr, &notification) : E_UNEXPECTED;
    if (hr == S_OK) {
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, HostSpan());
        param.idRequest = KQGRAPH_BYPASSTOGGLE;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        hr = InputRequest(&param, &data);
        if (data.pUnkResult)
            data.pUnkResult->Release();
    }
    return hr;
}

// Notifications travel on to the output whatever their kind; only the bypass toggle is also acted
// on here.
HRESULT CAtBaseHost::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->idNotification == KQGRAPH_BYPASSTOGGLE && !GetSolo())
        SetBypass(!GetBypass());
    return m_pOutput ? m_pOutput->Notify(nullptr, notification) : E_UNEXPECTED;
}

HRESULT CAtBaseHost::InputRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return m_pInput ? m_pInput->RequestData(nullptr, param, data) : E_UNEXPECTED;
}

HRESULT CAtBaseHost::NotifyOutputDirty(ULONG flags)
{
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotifyDirtyInit(&notification, HostSpan(), flags);
    return m_pOutput ? m_pOutput->Notify(nullptr, &notification) : E_UNEXPECTED;
}

// Sorts requests by id: the known control requests have their own handlers, unknown ones go to the
// input, and the data request is run in blocks of the size the effect asked for. A block size of 0
// or 1 means no such rounding. The carry holds frames made beyond one request until the next
// adjoining one.
HRESULT CAtBaseHost::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (param->idRequest == KQGRAPHREQ_EXECMODE)
        return OnRequestExecMode(param, data);
    if (param->idRequest == KQGRAPHREQ_RESET)
        return OnRequestReset(param, data);
    if (param->idRequest == KQGRAPHREQ_EXPRESSION)
        return OnRequestExpr(param, data);
    if (param->idRequest == KQGRAPH_BYPASSTOGGLE)
        return OnRequestBypassToggle(param, data);
    if (param->idRequest == KQGRAPHREQ_CHANGEPOLL)
        return OnRequestChangePoll(param, data);
    if (param->idRequest != KQGRAPHREQ_OBJECT)
        return ForwardRequest(param, data);

    // The data request, on a copy that the blocking may widen.
    tagKQAUDIOGRAPHPARAM copy{};
    // The caller's parameters stay as they were. The copy has room for the larger, audio-specific
    // form, but cbSize announces that form only when KQAudioRequestLayout yields a channel layout.
    static_cast<tagKQGRAPHPARAM&>(copy) = *param;
    if (KQAudioRequestLayout(param, copy.dwChannels, copy.dwChannelMask))
        copy.cbSize = KQAUDIOGRAPHPARAM_SIZE;
    else
        copy.cbSize = param->cbSize;
    const double rate = GetSampleRate();
    // Both ends are rounded to frames on their own and then subtracted, so adjoining requests meet
    // without a gap or overlap.
    const auto first = static_cast<LONGLONG>(std::llround(param->tsSpan.start.seconds * rate));
    const auto end = static_cast<LONGLONG>(std::llround(param->tsSpan.stop.seconds * rate));
    const LONGLONG wanted = end - first;
    const ULONG block = m_ulBlockSize.load();
    auto setFrames = [&](LONGLONG from, LONGLONG to) {
        copy.tsSpan = CKQTimeSpan(static_cast<double>(from) / rate, static_cast<double>(to) / rate);
    };
    if (block <= 1) {
        if (wanted <= 0)
            return S_OK;
        return ProcessAudio(&copy, data);
    }

    LONGLONG carried = 0;
    // The carry is of use only if it begins exactly where this request does. After a jump it is
    // emptied and restarted at the new position.
    if (m_pCarry->GetStart() == first) {
        carried = m_pCarry->GetCount();
    } else {
        m_pCarry->SetCount(0);
        m_pCarry->SetStart(first);
    }
    LONGLONG rest = wanted - carried;
    HRESULT hr = S_OK;
    bool ran = false;
    if (rest > 0) {
        // Rounded up to whole blocks. With blocks of 1024 and a request for frames 0 to 1000, 1024
        // are made and 24 carried; the next request, 1000 to 2000, lacks 976, runs frames 1024 to
        // 2048 and carries 48.
        const LONGLONG whole = (rest + block - 1) / block * block;
        setFrames(first + carried, first + carried + whole);
        hr = ProcessAudio(&copy, data);
        ran = true;
    }
    platform::ComPtr<IKQAudio> output;
    if (ran && SUCCEEDED(hr) && data->pUnkResult)
        data->pUnkResult->QueryInterface(IID_IKQAudio, output.put_void());
    if (output) {
        // The frames the request still lacks move behind the carried ones;
        // what the effect made beyond the request is carried to the next.
        // An empty carry takes the output's form first, so that nothing is remixed.
        if (m_pCarry->GetCount() == 0) {
            int channels = 0;
            const DWORD mask = output->GetChannelMask(&channels);
            m_pCarry->SetFormatTag(output->GetFormatTag());
            m_pCarry->SetLayout(output->GetFormatTag(), static_cast<DWORD>(channels), output->GetSampleRate());
            m_pCarry->SetChannelLayout(static_cast<DWORD>(channels), mask);
            m_pCarry->SetStart(first);
        }
        HRESULT moved = m_pCarry->TakeFrom(static_cast<DWORD>(std::min<LONGLONG>(rest, output->GetCount())),
                                           static_cast<IUnknown*>(output.get()));
        if (FAILED(moved))
            return data->pUnkResult->Release(), data->pUnkResult = nullptr, moved;
        // Marks the surplus as starting where this request ended, which is what the comparison
        // with first looks for next time.
        output->SetStart(end);
        // The two blocks trade places without AddRef: the filled carry's reference goes to the
        // result, the one detached from output becomes the host's.
        IKQAudio* previous = m_pCarry;
        m_pCarry = output.detach();
        data->pUnkResult->Release();
        data->pUnkResult = static_cast<IUnknown*>(previous);
        return hr;
    }
    if (data->pUnkResult)
        data->pUnkResult->Release();
    // Without output from the effect, the carry itself is handed out and a new block replaces it.
    data->pUnkResult = static_cast<IUnknown*>(m_pCarry);
    IKQAudio* fresh = nullptr;
    const HRESULT made = NewBlock(WAVE_FORMAT_IEEE_FLOAT, m_ulChannels, 0, 0, &fresh);
    m_pCarry = fresh;
    if (FAILED(made)) {
        // Without a new carry buffer the host cannot go on; keep the old one.
        m_pCarry = static_cast<IKQAudio*>(data->pUnkResult);
        // Result and host now share one object, so each needs a reference.
        m_pCarry->AddRef();
        return made;
    }
    return hr;
}

// Makes no audio and leaves data untouched; OnRequestData then answers from the carry, or with no
// result when blocks are not in use.
HRESULT CAtBaseHost::ProcessAudio(tagKQGRAPHPARAM*, tagKQGRAPHDATA*)
{
    return S_OK;
}

// Prepares the effect for running. The carry takes the current channel count and rate, and Setup
// gets the matching 32-bit float format: 2 channels at 48 kHz make 8 bytes a frame and 384000 a
// second. A refused Setup disables the effect but is not returned; the request goes on to the
// input either way.
HRESULT CAtBaseHost::OnRequestExecMode(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!m_pEffect)
        return E_UNEXPECTED;
    m_bExecution = (param->dwFlags & KQGRAPHPARAM_EXECMODE) != 0;
    if (!m_bDisabled.load()) {
        const double rate = GetSampleRate();
        m_pCarry->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        m_pCarry->SetLayout(WAVE_FORMAT_IEEE_FLOAT, m_ulChannels, static_cast<DWORD>(rate));
        WAVEFORMATEXTENSIBLE format{};
        // 0xFFFE is WAVE_FORMAT_EXTENSIBLE; cbSize counts the 22 bytes the extensible form adds
        // after WAVEFORMATEX.
        format.Format.wFormatTag = 0xFFFE;
        format.Format.nChannels = static_cast<WORD>(m_ulChannels);
        format.Format.nSamplesPerSec = static_cast<DWORD>(rate);
        format.Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * m_ulChannels * 4;
        format.Format.nBlockAlign = static_cast<WORD>(m_ulChannels * 4);
        format.Format.wBitsPerSample = 32;
        format.Format.cbSize = 22;
        format.wValidBitsPerSample = 32;
        format.dwChannelMask = m_ulChannelMask;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        const HRESULT hr = m_pEffect->Setup(&format.Format, m_bExecution.load() ? 2 : 1);
        if (FAILED(hr) && hr != E_NOTIMPL)
            m_bDisabled = TRUE;
    }
    return ForwardRequest(param, data);
}

// Leaves execution mode and lets the effect clean up before the reset travels on. A cleanup error
// other than E_NOTIMPL stops it here.
HRESULT CAtBaseHost::OnRequestReset(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    m_bExecution = FALSE;
    if (!m_pEffect)
        return E_UNEXPECTED;
    const HRESULT hr = m_pEffect->Cleanup();
    if (FAILED(hr) && hr != E_NOTIMPL)
        return hr;
    return ForwardRequest(param, data);
}

// Builds the operator's expression around the one from its input, limited to the host's span. With
// the host at 4 to 8 seconds, a request for 5 to 10 is cut to 5 to 8; one for 0 to 10 gets its end
// moved to 4 and S_FALSE, as the stretch before the host is not the host's to answer; one for 9 to
// 10 gets S_FALSE unchanged.
HRESULT CAtBaseHost::OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    const CKQTimeSpan requested(param->tsSpan);
    const CKQTimeSpan common = requested & HostSpan();
    if (common.IsEmpty())
        return S_FALSE;
    if (common.GetStart() > requested.GetStart()) {
        param->tsSpan.stop = common.GetStart();
        return S_FALSE;
    }
    param->tsSpan = common;
    m_bExecution = (param->dwFlags & KQGRAPHPARAM_EXECMODE) != 0;
    HRESULT hr = InputRequest(param, data);
    // A disabled effect is left out: the input's expression passes through as it came.
    if (FAILED(hr) || !data->pUnkResult || m_bDisabled.load())
        return hr;
    IKQExpression* own = nullptr;
    hr = CreateExpression(&own);
    platform::ComPtr<IKQExpression> sub;
    if (SUCCEEDED(hr))
        hr = data->pUnkResult->QueryInterface(IID_IKQExpression, sub.put_void());
    if (SUCCEEDED(hr))
        hr = AddSubExpression(own, sub.get());
    if (FAILED(hr)) {
        if (own)
            own->Release();
        return hr;
    }
    // own already contains the input's expression through AddSubExpression, so the direct
    // reference is dropped and own's reference passes to the result.
    data->pUnkResult->Release();
    data->pUnkResult = own;
    return hr;
}

HRESULT CAtBaseHost::OnRequestBypassToggle(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // Same rule as in OnNotify: a host in solo keeps its bypass state while the others switch.
    if (!GetSolo())
        SetBypass(!GetBypass());
    const HRESULT hr = InputRequest(param, data);
    if (FAILED(hr))
        data->pUnkResult = nullptr;
    return hr;
}

// Passes a request to the input and makes sure a failure leaves no result object behind.
HRESULT CAtBaseHost::ForwardRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    const HRESULT hr = InputRequest(param, data);
    if (FAILED(hr) && data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    return hr;
}

HRESULT CAtBaseHost::OnRequestChangePoll(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    const HRESULT hr = InputRequest(param, data);
    // Reads and clears the mark in one step, so a change arriving meanwhile is kept for the next
    // poll. OnEffectPropertyChanged sets it for values that are objects.
    if (m_lChanged.exchange(0))
        NotifyOutputDirty(8);
    return hr;
}

// ---- persistence

HRESULT CAtBaseHost::OnSaveState(IStream* stream, BOOL clearDirty)
{
    if (!m_pEffect)
        return E_UNEXPECTED;
    HRESULT hr = CFilter::OnSaveState(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    CLSID clsid{};
    GetClassID(&clsid);
    CKQStreamHelper helper(stream);
    // The chunk is tagged with the first 32 bits of the host's class id, and OnLoadState opens it
    // by the same tag after the base state, so the two parts must stay in this order.
    hr = helper.ChunkWriteOpen(clsid.Data1, KQHOST_CHUNK_VERSION);
    if (SUCCEEDED(hr))
        hr = KQSaveToStream(stream, m_pEffect, clearDirty, 0);
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    return hr;
}

// A preset ends in an empty chunk: the effect itself is not stored, but the tag lets OnLoadPreset
// see which host class wrote it.
HRESULT CAtBaseHost::OnSavePreset(IStream* stream, BOOL clearDirty, ULONG flags)
{
    HRESULT hr = CFilter::OnSavePreset(stream, clearDirty, flags);
    if (FAILED(hr))
        return hr;
    CLSID clsid{};
    GetClassID(&clsid);
    CKQStreamHelper helper(stream);
    hr = helper.ChunkWriteOpen(clsid.Data1, KQHOST_CHUNK_VERSION);
    return SUCCEEDED(hr) ? helper.ChunkWriteClose() : hr;
}

HRESULT CAtBaseHost::OnGetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    if (!m_pEffect)
        return E_UNEXPECTED;
    HRESULT hr = CFilter::OnGetSizeMax(size);
    if (FAILED(hr))
        return hr;
    // The effect's share is added only when it can state one. OnGetPresetSizeMax stops at the same
    // 28, as presets hold no effect.
    size->QuadPart += 28;
    platform::ComPtr<IPersistStream> persist;
    ULARGE_INTEGER effect{};
    if (SUCCEEDED(m_pEffect->QueryInterface(IID_IPersistStream, persist.put_void())) &&
        SUCCEEDED(persist->GetSizeMax(&effect)))
        size->QuadPart += effect.QuadPart;
    return S_OK;
}

HRESULT CAtBaseHost::OnGetPresetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    if (!m_pEffect)
        return E_UNEXPECTED;
    HRESULT hr = CFilter::OnGetPresetSizeMax(size);
    if (SUCCEEDED(hr))
        size->QuadPart += 28;
    return hr;
}

// Recreates the effect from its class id and state. The return value tells whether the host could
// go on; effectLoad tells how the real effect fared, and stays a failure when a placeholder took
// its place.
HRESULT CAtBaseHost::LoadEffect(CKQStreamHelper& helper, IStream* stream, HRESULT& effectLoad)
{
    GUID clsid{};
    HRESULT hr = helper.GetGUID(&clsid);
    if (FAILED(hr))
        return hr;
    if (clsid == GUID_NULL)
        return E_POINTER;
    platform::ComPtr<IUnknown> effect;
    effectLoad = KQCoCreateInstance(clsid, IID_IUnknown, effect.put_void());
    CAudioPlaceholderEffect* placeholder = nullptr;
    if (SUCCEEDED(effectLoad) && effect) {
        platform::ComPtr<IKQAudioFilter> filter;
        hr = effect->QueryInterface(IID_IKQAudioFilter, filter.put_void());
        if (FAILED(hr))
            return hr;
        tagKQFxInfo info{};
        info.guidKind = KQFXINFO_AudioHost;
        hr = filter->GetInfo(&info);
        if (FAILED(hr))
            return hr;
        // The object delivered with the record is not used here, so its reference is given back.
        // SetEffect asks again and keeps the one it gets.
        if (info.lValueType == 2 || info.lValueType == 4) {
            if (info.pUnknown)
                info.pUnknown->Release();
        }
    } else {
        ReportMissingEffect();
        placeholder = new (std::nothrow) CAudioPlaceholderEffect(PlaceholderClass(), clsid);
        if (!placeholder)
            return E_OUTOFMEMORY;
        placeholder->SetAvailable(helper.BytesLeft());
        effect.attach(static_cast<IKQAudioFilter*>(placeholder));
    }
    platform::ComPtr<IPersistStream> persist;
    hr = effect->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    const HRESULT loaded = persist->Load(stream);
    if (FAILED(loaded))
        return loaded;
    // A special success code from the effect's Load is kept, so OnLoadState can report it.
    if (SUCCEEDED(effectLoad))
        effectLoad = loaded;
    hr = SetEffect(effect.get());
    if (FAILED(hr))
        return hr;
    return helper.GetStatus();
}

// Mirrors OnSaveState: base state, then the effect's chunk. A state that loaded with a
// placeholder, or with a special success code, is answered with KQ_S_LOADED_SPECIAL instead of
// S_OK.
HRESULT CAtBaseHost::OnLoadState(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = CFilter::OnLoadState(stream);
    if (FAILED(hr))
        return hr;
    CLSID own{};
    GetClassID(&own);
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    hr = helper.ChunkReadOpen(own.Data1, &version);
    HRESULT effectLoad = S_OK;
    if (SUCCEEDED(hr)) {
        hr = LoadEffect(helper, stream, effectLoad);
        const HRESULT closed = helper.ChunkReadClose();
        if (SUCCEEDED(hr) && FAILED(closed))
            hr = closed;
    }
    m_hrEffectLoad = effectLoad;
    if (SUCCEEDED(hr) && effectLoad != S_OK)
        hr = KQ_S_LOADED_SPECIAL;
    OnPropertyChange(-1, KQCHANGE_FLAGS);
    return hr;
}

// Loads the base settings and checks the chunk's tag; the effect stays the one already held.
HRESULT CAtBaseHost::OnLoadPreset(IStream* stream, ULONG flags)
{
    HRESULT hr = CFilter::OnLoadPreset(stream, flags);
    if (SUCCEEDED(hr)) {
        CLSID own{};
        GetClassID(&own);
        CKQStreamHelper helper(stream);
        ULONG version = 0;
        hr = helper.ChunkReadOpen(own.Data1, &version);
        if (SUCCEEDED(hr))
            hr = helper.ChunkReadClose();
    }
    if (hr == STG_E_INVALIDHEADER) {
        // A preset of the other host class: the operator starts afresh and keeps its effect.
        hr = CFilter::OnInitialize(nullptr);
        OnPropertyChange(-1, KQCHANGE_FLAGS);
    }
    if (FAILED(hr))
        return hr;
    // SetEffect releases m_pEffect before storing the new one, here the same object; this
    // reference keeps it alive in between.
    platform::ComPtr<IKQAudioFilter> effect(m_pEffect);
    if (!effect)
        return hr;
    if (GetDuration() == 0.0)
        return SetEffect(effect.get());
    return KQSyncPlugInTimeSpanWithHost(effect.get(), GetControllingUnknown());
}

// ---- property relay and the framework's hooks

HRESULT CAtBaseHost::OnEffectPropertyChanged(REFGUID id, const KQVARIANT* value)
{
    if (id == KQPROPID_AllProperties) {
        OnPropertyChange(-1, KQCHANGE_FLAGS);
        return S_OK;
    }
    bool brace = false;
    if (value && value->vt == VT_UNKNOWN) {
        m_lChanged.exchange(1);
        // A change of an animated variable is an edit of its keys, announced inside a brace
        // so that the views record it as one step.
        platform::ComPtr<IKQVarDoubleToDouble> variable;
        double firstKey = 0.0;
        if (value->punkVal &&
            SUCCEEDED(value->punkVal->QueryInterface(IID_IKQVarDoubleToDouble, variable.put_void())))
            brace = variable->GetFirstKey(&firstKey) == S_OK;
    }
    // Three properties have ids of their own; any other single change goes out as 1019.
    const DISPID dispid =
        id == kThumbnailProperty ? 5300 : id == kPresetNameProperty ? 5303 : id == kNameProperty ? 1024 : 1019;
    brace = brace && !m_bAutoKeyMode;
    if (brace)
        OnOpenEditBrace(2);
    OnPropertyChange(dispid, KQCHANGE_FLAGS);
    if (brace)
        OnCloseEditBrace();
    return S_OK;
}

HRESULT CAtBaseHost::OnEffectPropertyAdded(REFGUID, const KQVARIANT*)
{
    return OnPropertyChange(1022, KQCHANGE_FLAGS);
}

HRESULT CAtBaseHost::OnEffectPropertyRemoved(REFGUID, const KQVARIANT*)
{
    return OnPropertyChange(1023, KQCHANGE_FLAGS);
}

// Three sources in turn: the module's own picture while no effect is held, the effect's property
// interface, and its dispatch method 5300 when it lacks that interface.
HRESULT CAtBaseHost::GetThumbnail(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    if (!m_pEffect) {
        HBITMAP bitmap = LoadOperatorThumbnail();
        if (!bitmap)
            return E_FAIL;
        const HRESULT hr = KQGetThumbnailFromPlugIn(bitmap, image);
        DeleteObject(bitmap);
        return hr;
    }
    platform::ComPtr<IKQProperties> properties;
    if (SUCCEEDED(m_pEffect->QueryInterface(IID_IKQProperties, properties.put_void()))) {
        HBITMAP bitmap = nullptr;
        HRESULT hr = properties->GetThumbnail(&bitmap);
        if (FAILED(hr) || !bitmap)
            return FAILED(hr) ? hr : E_FAIL;
        return KQGetThumbnailFromPlugIn(bitmap, image);
    }
    return GetThumbnailByDispatch(image);
}

HRESULT CAtBaseHost::GetThumbnailByDispatch(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    if (!m_pEffect)
        return E_UNEXPECTED;
    platform::ComPtr<IDispatch> dispatch;
    HRESULT hr = m_pEffect->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_UNKNOWN;
    // Lent without an AddRef, so this variant must not be cleared.
    argument.punkVal = image;
    DISPPARAMS args{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Preset to failure, so an effect that succeeds without writing a result is not taken for a
    // drawn thumbnail.
    result.vt = VT_ERROR;
    result.scode = E_FAIL;
    hr = dispatch->Invoke(5300, IID_NULL, 0, DISPATCH_METHOD, &args, &result, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    return result.vt == VT_ERROR ? result.scode : S_OK;
}

HRESULT CAtBaseHost::OnGetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // Emptied first: a host without an effect has no pages, and that is a success.
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (!m_pEffect)
        return S_OK;
    platform::ComPtr<ISpecifyPropertyPages> specify;
    HRESULT hr = m_pEffect->QueryInterface(IID_ISpecifyPropertyPages, specify.put_void());
    if (FAILED(hr))
        return hr;
    specify->GetPages(pages);
    return S_OK;
}

// Moves the effect along with the host; OnSetDuration does the same for the length. The answer is
// the base's, as an effect without a time span is allowed.
HRESULT CAtBaseHost::OnSetStartTime(double start)
{
    platform::ComPtr<IKQTimeSpan> span;
    if (m_pEffect && SUCCEEDED(m_pEffect->QueryInterface(IID_IKQTimeSpan, span.put_void())))
        span->SetStart(start);
    return CFilter::OnSetStartTime(start);
}

HRESULT CAtBaseHost::OnSetDuration(double duration)
{
    platform::ComPtr<IKQTimeSpan> span;
    if (m_pEffect && SUCCEEDED(m_pEffect->QueryInterface(IID_IKQTimeSpan, span.put_void())))
        span->SetDuration(duration);
    return CFilter::OnSetDuration(duration);
}

// Trims the host's span first and then hands the same delta to the effect, whose answer is
// returned when there is one.
HRESULT CAtBaseHost::OnTrimStart(double delta)
{
    const HRESULT hr = CFilter::OnTrimStart(delta);
    if (!m_pEffect)
        return hr;
    platform::ComPtr<IKQTimeWindow> window;
    const HRESULT found = m_pEffect->QueryInterface(IID_IKQTimeWindow, window.put_void());
    return FAILED(found) ? found : window->TrimStart(delta);
}

HRESULT CAtBaseHost::OnTrimEnd(double delta)
{
    const HRESULT hr = CFilter::OnTrimEnd(delta);
    if (!m_pEffect)
        return hr;
    platform::ComPtr<IKQTimeWindow> window;
    const HRESULT found = m_pEffect->QueryInterface(IID_IKQTimeWindow, window.put_void());
    return FAILED(found) ? found : window->TrimEnd(delta);
}

HRESULT CAtBaseHost::OnSetTrimMode(tagKQTRIMMODE mode)
{
    const HRESULT hr = CFilter::OnSetTrimMode(mode);
    if (FAILED(hr) || !m_pEffect)
        return hr;
    platform::ComPtr<IKQTimeWindow> window;
    const HRESULT found = m_pEffect->QueryInterface(IID_IKQTimeWindow, window.put_void());
    return FAILED(found) ? found : window->SetTrimMode(mode);
}

HRESULT CAtBaseHost::OnArePropertiesAnimated()
{
    platform::ComPtr<IKQAnimation> animation;
    if (!m_pEffect || FAILED(m_pEffect->QueryInterface(IID_IKQAnimation, animation.put_void())))
        return S_FALSE;
    return animation->IsAnimated(KQPROPID_AllProperties);
}

// Effects with a property interface get a tree built from it under the host's identity; the
// effect's own tree is the second choice.
HRESULT CAtBaseHost::OnGetTreeData(tagKQPropTreeNode** root, ULONG flags)
{
    if (!root)
        return E_POINTER;
    if (!m_pEffect)
        return E_UNEXPECTED;
    platform::ComPtr<IKQProperties> properties;
    if (SUCCEEDED(m_pEffect->QueryInterface(IID_IKQProperties, properties.put_void())))
        return GetTreeDataFromIKQProperties(GetControllingUnknown(), root, properties.get(), flags);
    platform::ComPtr<IKqPropertyTree> tree;
    const HRESULT hr = m_pEffect->QueryInterface(IID_IKqPropertyTree, tree.put_void());
    return FAILED(hr) ? hr : tree->GetTreeData(root, flags);
}

HRESULT CAtBaseHost::GetUserNameW(wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    PropLock();
    // Copied under the lock, so the allocation happens outside it. The caller frees the returned
    // string with CoTaskMemFree.
    const std::wstring text = m_strUserName;
    PropUnLock();
    if (text.empty())
        return E_UNEXPECTED;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *name = copy;
    return S_OK;
}

HRESULT CAtBaseHost::OnPropertyChange(DISPID dispid, ULONG flags)
{
    // The cached aliases go before the change is announced, so whoever asks in response gets new
    // ones.
    if (ChangesState(dispid)) {
        PropLock();
        m_aliases.ClearState();
        PropUnLock();
    }
    return CFilter::OnPropertyChange(dispid, flags);
}

HRESULT CAtBaseHost::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    const HRESULT hr = CFilter::OnPropertyChanged(name, count, values);
    if (!name)
        return hr;
    if (std::wcscmp(name, KQPROP_ProjectAudioSampleRate) == 0) {
        OnNewSampleRate();
        return S_OK;
    }
    if (std::wcscmp(name, KQPROP_SetAutomaticKeyMode) == 0) {
        if (count >= 1 && values) {
            VARIANT flag;
            VariantInit(&flag);
            if (SUCCEEDED(VariantChangeType(&flag, &values[0], 0, VT_BOOL)))
                m_bAutoKeyMode = flag.boolVal != VARIANT_FALSE;
        }
        return S_OK;
    }
    return hr;
}

HRESULT CAtBaseHost::OnHandleEvent(REFGUID eventId, void* data)
{
    const HRESULT hr = CFilter::OnHandleEvent(eventId, data);
    if (eventId == KQEVENT_ContentAttach)
        OnNewSampleRate();
    return hr;
}

// Reads the project rate from the attached content, or from the general property without one, and
// refuses a value below 1000 with the old rate kept. The rate and the cached aliases change under
// one lock; the effect is told afterwards, through a reference of its own.
HRESULT CAtBaseHost::OnNewSampleRate()
{
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = m_pContent ? KQContentGetProperty(m_pContent, KQPROP_ProjectAudioSampleRate, &value)
                            : KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value);
    if (FAILED(hr))
        return hr;
    VARIANT rate;
    VariantInit(&rate);
    hr = VariantChangeType(&rate, &value, 0, VT_I4);
    VariantClear(&value);
    // A rate below 1 kHz is refused, as the operators refuse it.
    if (FAILED(hr) || rate.lVal < 1000)
        return FAILED(hr) ? hr : E_INVALIDARG;
    PropLock();
    m_dSampleRate = rate.lVal;
    m_aliases.ClearState();
    IKQAudioFilter* effect = m_pEffect;
    if (effect)
        effect->AddRef();
    PropUnLock();
    if (effect) {
        effect->SetSampleRate(rate.lVal);
        effect->Release();
    }
    return S_OK;
}

// ---- aliases

HRESULT CAtBaseHost::OnGenerateStateAliases(CKQDataAliasArray& aliases)
{
    // Combines the operator's aliases with the effect's over the whole time range. An effect
    // without the alias interface is represented by an empty alias, so the correlation still has a
    // partner.
    CKQDataAliasArray own;
    HRESULT hr = CFilter::OnGenerateStateAliases(own);
    if (FAILED(hr))
        return hr;
    CKQDataAliasArray effectAliases;
    platform::ComPtr<IKQGraphDataAliases> source;
    if (m_pEffect && SUCCEEDED(m_pEffect->QueryInterface(IID_IKQGraphDataAliases, source.put_void()))) {
        platform::ComPtr<IKQEnumGraphDataAliases> list;
        if (SUCCEEDED(source->GetOutputAliases(nullptr, CKQSpan::Huge.GetStart(), CKQSpan::Huge.GetStop(),
                                               list.put())) &&
            list)
            effectAliases = CKQEnumDataAliases::ArrayOf(list.get());
    } else {
        effectAliases.FillWithEmptyAlias(CKQSpan::Huge);
    }
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan::Huge, own, effectAliases, 3, aliases);
    return S_OK;
}

HRESULT CAtBaseHost::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    return GetOperatorOutputAliases(*this, m_aliases, span, out);
}

HRESULT CAtBaseHost::OnSetInputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    return SetOperatorInputAliases(*this, m_aliases, span, aliases);
}

// ---- the effect's side

HRESULT CAtBaseHost::ReadInput(LONGLONG start, LONGLONG count, IKQAudio** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // ExtendTo gets the count as a DWORD; the limit keeps that cast from losing anything, and a
    // negative count is refused.
    if (count < 0 || count > 0x7FFFFFFF)
        return E_INVALIDARG;
    const double rate = GetSampleRate();
    // The effect counts from the host's start, the graph from zero: with the host at 2 seconds and
    // 48 kHz, start 100 is frame 96100. SetStart below turns the block back to the effect's count.
    const LONGLONG absolute = HostStartFrames() + start;
    tagKQAUDIOGRAPHPARAM param{};
    KQGraphParamInit(&param, CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(absolute),
                                         static_cast<double>(absolute + count), rate));
    param.cbSize = KQAUDIOGRAPHPARAM_SIZE;
    param.idRequest = KQGRAPHREQ_OBJECT;
    param.idDataType = KQDATATYPE_AudioFloat;
    param.dwChannels = m_ulChannels;
    param.dwChannelMask = m_ulChannelMask;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    HRESULT hr = InputRequest(&param, &data);
    if (FAILED(hr)) {
        if (data.pUnkResult)
            data.pUnkResult->Release();
        return hr;
    }
    platform::ComPtr<IKQAudio> block;
    // No result from the input is not an error: a new block is made and extended to the wanted
    // length.
    if (data.pUnkResult) {
        hr = data.pUnkResult->QueryInterface(IID_IKQAudio, block.put_void());
        // A successful query gave block its own reference, so this one goes whether or not the
        // query worked.
        data.pUnkResult->Release();
        if (FAILED(hr))
            return hr;
    } else {
        hr = NewBlock(WAVE_FORMAT_IEEE_FLOAT, m_ulChannels, 0, absolute, block.put());
        if (FAILED(hr))
            return hr;
    }
    hr = block->SetChannelLayout(m_ulChannels, m_ulChannelMask);
    if (SUCCEEDED(hr))
        hr = block->ExtendTo(absolute, static_cast<DWORD>(count));
    if (SUCCEEDED(hr))
        hr = block->SetStart(start);
    if (FAILED(hr))
        return hr;
    *out = block.detach();
    return S_OK;
}

// Takes any value; 0 and 1 turn blocking off. Each data request reads the size once, so a change
// takes effect from the next request.
HRESULT CAtBaseHost::SetBlockSize(ULONG frames)
{
    m_ulBlockSize = frames;
    return S_OK;
}

HRESULT CAtBaseHost::GetChannelConfig(ULONG* channels, ULONG* mask)
{
    if (!channels || !mask)
        return E_POINTER;
    PropLock();
    *channels = m_ulChannels;
    *mask = m_ulChannelMask;
    PropUnLock();
    return S_OK;
}

HRESULT CAtBaseHost::SetChannelConfig(const ULONG* channels, const ULONG* mask)
{
    if (!channels || !mask)
        return E_POINTER;
    if (*channels < 1 || *channels > 8)
        return E_INVALIDARG;
    // Count and mask change under one lock, so GetChannelConfig cannot pair an old count with a
    // new mask.
    PropLock();
    m_ulChannels = *channels;
    m_ulChannelMask = *mask;
    PropUnLock();
    return S_OK;
}

// ---- component hierarchy: the effect's, through the host

template <class Call> HRESULT CAtBaseHost::XComponentHierarchy::Forward(Call call)
{
    // Looks up the effect's hierarchy anew for each call, so a replaced effect is picked up at
    // once. Without an effect the answer is E_UNEXPECTED, without the interface the query's error.
    CAtBaseHost* host = Owner();
    if (!host->m_pEffect)
        return E_UNEXPECTED;
    platform::ComPtr<IKQComponentHierarchy> hierarchy;
    const HRESULT hr = host->m_pEffect->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void());
    return FAILED(hr) ? hr : call(hierarchy.get());
}

// Parameters and arguments come in parentheses so that their commas do not split the macro's
// arguments. The lambda may capture by reference because Forward calls it before returning.
#define KQ_HOST_HIERARCHY(method, params, args)                                                                        \
    STDMETHODIMP CAtBaseHost::XComponentHierarchy::method params                                                       \
    {                                                                                                                  \
        return Forward([&](IKQComponentHierarchy* h) { return h->method args; });                                      \
    }

KQ_HOST_HIERARCHY(GetRootComponent, (tagKQComponent * root), (root))
KQ_HOST_HIERARCHY(GetFirstChildComponent, (const tagKQComponent& parent, tagKQComponent* child), (parent, child))
KQ_HOST_HIERARCHY(GetNextSiblingComponent, (const tagKQComponent& component, tagKQComponent* next), (component, next))
KQ_HOST_HIERARCHY(GetParentComponent, (const tagKQComponent& component, tagKQComponent* parent), (component, parent))
KQ_HOST_HIERARCHY(IsDescendantOfComponent,
                  (tagKQComponent * list, const tagKQComponent& ancestor, BOOL* results, UINT count),
                  (list, ancestor, results, count))
KQ_HOST_HIERARCHY(HasNestedHierarchy, (const tagKQComponent& component, BOOL* has), (component, has))
KQ_HOST_HIERARCHY(GetNestedHierarchy, (const tagKQComponent& component, REFIID iid, void** out), (component, iid, out))
KQ_HOST_HIERARCHY(GetNestingOwnerCount, (ULONG * count), (count))
KQ_HOST_HIERARCHY(GetNestingOwner, (ULONG index, REFIID iid, void** out, tagKQComponent* owner),
                  (index, iid, out, owner))
KQ_HOST_HIERARCHY(GetComponentNamePath,
                  (const tagKQComponent& component, const tagKQComponent& base, BOOL includeBase, int a, int b,
                   wchar_t** path),
                  (component, base, includeBase, a, b, path))
KQ_HOST_HIERARCHY(ParseComponentNamePath,
                  (const wchar_t* path, const tagKQComponent& start, int a, tagKQComponent* found, wchar_t** rest),
                  (path, start, a, found, rest))
KQ_HOST_HIERARCHY(GetHierarchyCLSID, (GUID * clsid), (clsid))
KQ_HOST_HIERARCHY(IsComponentConnectedToSource, (const tagKQComponent& component, REFIID iid, BOOL* connected),
                  (component, iid, connected))
KQ_HOST_HIERARCHY(GetComponentSource, (const tagKQComponent& component, REFIID iid, void** source),
                  (component, iid, source))
KQ_HOST_HIERARCHY(SetComponentSource, (const tagKQComponent& component, IKQMediaNode* node), (component, node))
KQ_HOST_HIERARCHY(RemoveComponentSource, (const tagKQComponent& component, IKQMediaNode** removed),
                  (component, removed))
KQ_HOST_HIERARCHY(GetComponentAttribute, (const tagKQComponent& component, REFGUID attribute, KQVARIANT* value),
                  (component, attribute, value))
KQ_HOST_HIERARCHY(SetComponentAttribute,
                  (const tagKQComponent& component, REFGUID attribute, const KQVARIANT* value, IUnknown* sink),
                  (component, attribute, value, sink))
KQ_HOST_HIERARCHY(ResetComponentAttribute, (const tagKQComponent& component, REFGUID attribute, IUnknown* sink),
                  (component, attribute, sink))
KQ_HOST_HIERARCHY(GetComponentTypeID, (const tagKQComponent& component, GUID* type), (component, type))
KQ_HOST_HIERARCHY(GetComponentCapabilities, (const tagKQComponent& component, USHORT* capabilities),
                  (component, capabilities))
KQ_HOST_HIERARCHY(SetComponentCapabilities, (const tagKQComponent& component, USHORT capabilities, IUnknown* sink),
                  (component, capabilities, sink))
KQ_HOST_HIERARCHY(GetComponentValue, (const tagKQComponent& component, double* time, KQVARIANT* value),
                  (component, time, value))
KQ_HOST_HIERARCHY(SetComponentValue,
                  (const tagKQComponent& component, double* time, const KQVARIANT* value, IUnknown* sink),
                  (component, time, value, sink))
KQ_HOST_HIERARCHY(BeginComponentChanges, (), ())
KQ_HOST_HIERARCHY(EndComponentChanges, (), ())
KQ_HOST_HIERARCHY(Advise, (const tagKQComponent& component, WORD a, WORD b, REFIID iid, IUnknown* sink),
                  (component, a, b, iid, sink))
KQ_HOST_HIERARCHY(Unadvise, (const tagKQComponent& component, IUnknown* sink), (component, sink))

#undef KQ_HOST_HIERARCHY

} // namespace sonvar
