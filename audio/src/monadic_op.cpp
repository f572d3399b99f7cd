#include "monadic_op.h"

#include "module_instance.h"
#include "operator_thumbnail.h"

#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/kq_audio.h>
#include <kestral/image_ids.h>
#include <pendra/expression.h>
#include <pendra/thumbnails.h>
#include <platform/resource.h>
#include <platform/variant.h>

#include <cmath>
#include <cstddef>
#include <cwchar>
#include <new>

namespace sonvar {

BOOL AmbientAutoKeyMode(BOOL current)
{
    VARIANT key;
    VariantInit(&key);
    if (SUCCEEDED(CKQCPMHelper().GetAmbientValue(KQPROP_SetAutomaticKeyMode, key))) {
        VARIANT flag;
        VariantInit(&flag);
        if (SUCCEEDED(VariantChangeType(&flag, &key, 0, VT_BOOL)))
            current = flag.boolVal != VARIANT_FALSE;
    }
    VariantClear(&key);
    return current;
}

namespace {

const VARTYPE kThumbnailParams[] = {VT_UNKNOWN};

} // namespace

double KQDbToLinear(double db)
{
    return db > -144.5 ? std::pow(10.0, db / 20.0) : 0.0;
}

double KQDispTimeArgument(const DISPPARAMS& args)
{
    if (args.cArgs < 1)
        return 0.0;
    // A property put carries its value first; the time is the last argument.
    const VARIANT& time = args.rgvarg[args.cArgs - 1];
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &time, 0, VT_R8)))
        return 0.0;
    return converted.dblVal;
}

STDMETHODIMP CATMonadicOp::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQAudioExecutionMode)
        face = &m_xExecutionMode;
    else if (riid == IID_IKQGraphDataAliases)
        face = &m_xKQGraphDataAliases;
    if (!face)
        return CFilter::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

const KQ_DISPATCH_ENTRY CATMonadicOp::m_aKqPropertyEntries[] = {
    KQ_DISP_METHOD(KQDISPID_THUMBNAIL, L"KQThumbnail", VT_ERROR, &CATMonadicOp::DispThumbnail, kThumbnailParams, 1),
    KQ_DISP_PROPERTY(KQDISPID_EXECUTIONMODE, L"Effect Execution Mode", VT_I4, &CATMonadicOp::DispGetExecutionMode,
                     &CATMonadicOp::DispSetExecutionMode),
    KQ_DISP_END(),
};
KQ_IMPLEMENT_PROPERTIES_MAP(CATMonadicOp, &CFilter::GetThisKqPropertiesMap)

CATMonadicOp* CATMonadicOp::XExecutionMode::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CATMonadicOp*>(reinterpret_cast<char*>(const_cast<XExecutionMode*>(this)) -
                       offsetof(CATMonadicOp, m_xExecutionMode));
    _Pragma("GCC diagnostic pop")
}

CATMonadicOp* CATMonadicOp::XKQGraphDataAliases::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CATMonadicOp*>(reinterpret_cast<char*>(const_cast<XKQGraphDataAliases*>(this)) -
                       offsetof(CATMonadicOp, m_xKQGraphDataAliases));
    _Pragma("GCC diagnostic pop")
}

STDMETHODIMP CATMonadicOp::XExecutionMode::IsModeSupported(REFGUID mode)
{
    return mode == KQAUDIOEXECMODE_DEFAULT ? S_OK : S_FALSE;
}

STDMETHODIMP CATMonadicOp::XExecutionMode::GetMode(GUID* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = KQAUDIOEXECMODE_DEFAULT;
    return S_OK;
}

STDMETHODIMP CATMonadicOp::XExecutionMode::SetMode(REFGUID mode)
{
    return mode == KQAUDIOEXECMODE_DEFAULT ? S_OK : E_INVALIDARG;
}

CATMonadicOp::CATMonadicOp(UINT nameId, REFGUID effectId) : m_nNameId(nameId), m_classId(effectId)
{
    ObjectCreated();
    EnableXThreadNotification(FALSE);
    m_hrConstruct = CreatePortOut(L"Audio Output", 2, &m_pOutput, nullptr, KQPORT_OUTPUT);
    if (SUCCEEDED(m_hrConstruct))
        m_hrConstruct = CreatePortIn(L"Audio Input", 2, &m_pInput, nullptr, KQPORT_INPUT);
    SetFxMode(1);
    SetFxClass(1);
    SetFxId(effectId);
    CATMonadicOp::RegisterContentProperties();
    wchar_t name[260] = {};
    if (LoadStringW(ModuleInstance(), m_nNameId, name, 260) > 0)
        SetNodeName(name);
}

HRESULT CATMonadicOp::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_classId;
    return S_OK;
}

CATMonadicOp::~CATMonadicOp()
{
    CATMonadicOp::UnregisterContentProperties();
    ObjectDestroyed();
}

HRESULT CATMonadicOp::GetUserNameW(wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (!m_nNameId)
        return E_NOTIMPL;
    wchar_t text[261] = {};
    const int length = LoadStringW(ModuleInstance(), m_nNameId, text, 261);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, text, length + 1);
    *name = copy;
    return S_OK;
}

HRESULT CATMonadicOp::GetThumbnail(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    HBITMAP bitmap = LoadOperatorThumbnail();
    if (!bitmap)
        return E_FAIL;
    const HRESULT hr = KQGetThumbnailFromPlugIn(bitmap, image);
    DeleteObject(bitmap);
    return hr;
}

HRESULT CATMonadicOp::DispThumbnail(COleComponentEx& self, const VARIANT* args, UINT count, VARIANT& result)
{
    IKQImage* image = nullptr;
    if (count == 1 && args[0].vt == VT_UNKNOWN && args[0].punkVal)
        args[0].punkVal->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
    const HRESULT hr = static_cast<CATMonadicOp&>(self).GetThumbnail(image);
    if (image)
        image->Release();
    result.vt = VT_ERROR;
    result.scode = hr;
    return S_OK;
}

LONG CATMonadicOp::GetExecutionModeValue()
{
    LONG value = m_bExecutionMode.load() ? 2 : 1;
    if (m_bHardwareExecution.load())
        value += 0x8000;
    return value;
}

HRESULT CATMonadicOp::DispGetExecutionMode(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<CATMonadicOp&>(self).GetExecutionModeValue());
}

HRESULT CATMonadicOp::ProcessAudio(IKQAudioDSP*, double)
{
    return S_FALSE;
}

void CATMonadicOp::MarkChanged()
{
    if (IsLoading())
        return;
    SetDirtyState(TRUE);
    m_bChangesPending = TRUE;
}

CKQTimeSpan CATMonadicOp::OperatorSpan()
{
    const double start = GetStartTime();
    return CKQTimeSpan(start, start + GetDuration());
}

HRESULT CATMonadicOp::SendDirty(ULONG extraFlags)
{
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotifyDirtyInit(&notification, OperatorSpan(), extraFlags);
    return m_pOutput ? m_pOutput->Notify(nullptr, &notification) : E_UNEXPECTED;
}

HRESULT CATMonadicOp::SetSampleRate(double rate)
{
    if (!(rate >= kMinimumSampleRate))
        return E_INVALIDARG;
    PropLock();
    m_dSampleRate = rate;
    PropUnLock();
    return S_OK;
}

double CATMonadicOp::GetSampleRate()
{
    PropLock();
    const double rate = m_dSampleRate;
    PropUnLock();
    return rate;
}

void CATMonadicOp::SetExecutionContext(ULONG context)
{
    m_ulExecutionContext = context;
    if (context == 3)
        RunHardwareCheck();
}

void CATMonadicOp::RunHardwareCheck()
{
    // Without an audio hardware control the hardware is taken to execute the effect.
    IKQHwAudioControl* control = nullptr;
    HRESULT hr = KQHWGetHwAudioControl(IID_IKQHwAudioControl, reinterpret_cast<void**>(&control));
    if (FAILED(hr) || !control) {
        m_bHardwareExecution = TRUE;
        return;
    }
    tagKQHwAudioInfo info{};
    hr = control->GetHwInfo(&info);
    m_bHardwareExecution = FAILED(hr) || info.category != KQAUDIOEXECMODE_DEFAULT;
    control->Release();
}

HRESULT CATMonadicOp::OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param)
        return E_INVALIDARG;
    if (param->idRequest == KQGRAPHREQ_OBJECT) {
        if (!data)
            return E_INVALIDARG;
        HRESULT hr = m_pInput ? m_pInput->RequestData(nullptr, param, data) : E_UNEXPECTED;
        if (FAILED(hr) || !data->pUnkResult)
            return hr;
        if (GetBypass() || m_bHardwareExecution.load())
            return S_FALSE;
        auto drop = [data] {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        };
        platform::ComPtr<IKQAudio> audio;
        hr = data->pUnkResult->QueryInterface(IID_IKQAudio, audio.put_void());
        if (FAILED(hr)) {
            drop();
            return hr;
        }
        const double rate = audio->GetSampleRate();
        if (rate <= 0.0)
            return S_FALSE;
        const CKQTimeSpan block(KQTF_AUDIO_SAMPLES, static_cast<double>(audio->GetStart()),
                                static_cast<double>(audio->GetEnd()), rate);
        audio = {};
        const CKQTimeSpan common = block & OperatorSpan();
        if (common.IsEmpty())
            return S_FALSE;
        platform::ComPtr<IKQAudioDSP> dsp;
        hr = data->pUnkResult->QueryInterface(IID_IKQAudioDSP, dsp.put_void());
        if (FAILED(hr)) {
            drop();
            return hr;
        }
        hr = ProcessAudio(dsp.get(), common.GetStart().GetSeconds());
        if (FAILED(hr))
            drop();
        return hr;
    }
    if (param->idRequest == KQGRAPHREQ_EXPRESSION) {
        if (param->dwFlags & KQGRAPHPARAM_EXECMODE)
            m_bExecutionMode = TRUE;
        return OnRequestExpr(sender, param, data);
    }
    if (param->idRequest == KQGRAPHREQ_CHANGEPOLL) {
        const HRESULT hr = m_pInput ? m_pInput->RequestData(nullptr, param, data) : E_UNEXPECTED;
        if (m_bChangesPending.load() && SUCCEEDED(SendDirty(8)))
            m_bChangesPending = FALSE;
        return hr;
    }
    if (param->idRequest == KQGRAPHREQ_EXECMODE)
        m_bExecutionMode = (param->dwFlags & KQGRAPHPARAM_EXECMODE) != 0;
    else if (param->idRequest == KQGRAPHREQ_RESET)
        m_bExecutionMode = FALSE;
    return m_pInput ? m_pInput->RequestData(nullptr, param, data) : E_UNEXPECTED;
}

HRESULT CATMonadicOp::OnRequestExpr(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    HRESULT hr = m_pInput ? m_pInput->RequestData(nullptr, param, data) : E_UNEXPECTED;
    IKQExpression* own = nullptr;
    if (SUCCEEDED(hr))
        hr = CreateExpression(&own);
    if (SUCCEEDED(hr) && !m_bHardwareExecution.load() && data->pUnkResult) {
        platform::ComPtr<IKQExpression> sub;
        hr = data->pUnkResult->QueryInterface(IID_IKQExpression, sub.put_void());
        if (SUCCEEDED(hr))
            hr = AddSubExpression(own, sub.get());
    }
    if (FAILED(hr) && own) {
        own->Release();
        own = nullptr;
    }
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = own;
    return hr;
}

HRESULT CATMonadicOp::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    return m_pOutput ? m_pOutput->Notify(nullptr, notification) : E_UNEXPECTED;
}

HRESULT CATMonadicOp::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    return GetOperatorOutputAliases(*this, m_aliases, span, out);
}

HRESULT CATMonadicOp::OnSetInputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    return SetOperatorInputAliases(*this, m_aliases, span, aliases);
}

HRESULT CATMonadicOp::OnPropertyChange(DISPID dispid, ULONG flags)
{
    if (ChangesState(dispid)) {
        PropLock();
        m_aliases.ClearState();
        PropUnLock();
    }
    return CFilter::OnPropertyChange(dispid, flags);
}

HRESULT CATMonadicOp::RegisterContentProperties()
{
    m_dSampleRate = 48000.0;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value))) {
        VARIANT rate;
        VariantInit(&rate);
        if (SUCCEEDED(VariantChangeType(&rate, &value, 0, VT_I4)))
            SetSampleRate(rate.lVal);
    }
    VariantClear(&value);
    m_bAutoKeyMode = AmbientAutoKeyMode(m_bAutoKeyMode);
    HRESULT hr = RegisterProperty(KQPROP_ProjectAudioSampleRate);
    if (SUCCEEDED(hr))
        hr = RegisterProperty(KQPROP_SetAutomaticKeyMode);
    return hr;
}

HRESULT CATMonadicOp::UnregisterContentProperties()
{
    UnregisterProperty(KQPROP_SetAutomaticKeyMode);
    UnregisterProperty(KQPROP_ProjectAudioSampleRate);
    return S_OK;
}

HRESULT CATMonadicOp::OnNewSampleRate()
{
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = m_pContent ? KQContentGetProperty(m_pContent, KQPROP_ProjectAudioSampleRate, &value)
                            : KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value);
    if (SUCCEEDED(hr)) {
        VARIANT rate;
        VariantInit(&rate);
        hr = VariantChangeType(&rate, &value, 0, VT_I4);
        if (SUCCEEDED(hr))
            hr = SetSampleRate(rate.lVal);
    }
    VariantClear(&value);
    return hr;
}

HRESULT CATMonadicOp::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    const HRESULT hr = CFilter::OnPropertyChanged(name, count, values);
    if (!name)
        return hr;
    if (std::wcscmp(name, KQPROP_ProjectAudioSampleRate) == 0) {
        OnNewSampleRate();
        PropLock();
        m_aliases.ClearState();
        PropUnLock();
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

} // namespace sonvar
