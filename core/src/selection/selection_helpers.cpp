// Selection manager calls, effects behind wrappers and hosts, effect
// application through automation, preset files, time-span alignment and
// image data-format codes.
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>
#include <corbel/media_paths.h>
#include <corbel/selection_helpers.h>
#include <corbel/time_window.h>

#include <kestral/pixel_format.h>
#include <oskel/oskel.h>

#include <platform/file.h>
#include <platform/persist.h>
#include <platform/persist_stream.h>
#include <platform/variant.h>

#include <cwctype>
#include <exception>
#include <functional>
#include <string>

namespace {

constexpr WORD kDispatchMethod = 1;
constexpr WORD kDispatchPropertyGet = 2;
constexpr DISPID kApplyEffectMethod = 5306;
constexpr DISPID kHostEffectProperty = 6003;
// The locale every effect has been called with.
constexpr LCID kEffectLocale = 0x0400;

// Releases a COM pointer at scope exit.
template <typename T> struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p)
            p->Release();
    }
    void** out() { return reinterpret_cast<void**>(&p); }
};

HRESULT WithManager(const std::function<HRESULT(IKQSelectionManager*)>& call)
{
    Held<IKQSelectionManager> manager;
    const HRESULT hr = KQQueryGenericObject(CLSID_KQSelectionManager, IID_IKQSelectionManager, manager.out());
    if (!manager.p)
        return FAILED(hr) ? hr : E_FAIL;
    return call(manager.p);
}

// The effect host of an object: its own, or the one of the effect that an
// effect host control holds as automation property.
void HostOf(IUnknown* object, Held<IKqManageEffect>& host)
{
    if (SUCCEEDED(object->QueryInterface(IID_IKqManageEffect, host.out())) && host.p)
        return;
    Held<IPersistStream> persist;
    CLSID clsid{};
    if (FAILED(object->QueryInterface(IID_IPersistStream, persist.out())) || !persist.p ||
        FAILED(persist.p->GetClassID(&clsid)) || clsid != CLSID_KQEffectHostControl)
        return;
    Held<IDispatch> control;
    if (FAILED(object->QueryInterface(IID_IDispatch, control.out())) || !control.p)
        return;
    DISPPARAMS none{};
    VARIANT value;
    VariantInit(&value);
    // Automation errors only mean that the control holds no effect.
    if (SUCCEEDED(control.p->Invoke(kHostEffectProperty, IID_NULL, kEffectLocale, kDispatchPropertyGet, &none, &value,
                                    nullptr, nullptr)) &&
        value.vt == VT_DISPATCH && value.pdispVal)
        value.pdispVal->QueryInterface(IID_IKqManageEffect, host.out());
    VariantClear(&value);
}

} // namespace

HRESULT KQGetCurrentSelectionProvider(IKQSelectionProvider** provider)
{
    if (!provider)
        return E_INVALIDARG;
    return WithManager([&](IKQSelectionManager* m) { return m->GetCurrentProvider(provider); });
}

HRESULT KQActivateSelectionProvider(IKQSelectionProvider* provider)
{
    return WithManager([&](IKQSelectionManager* m) { return m->ActivateProvider(provider); });
}

HRESULT KQAdviseSelectionConsumer(IKQSelectionConsumer* consumer, ULONG flags, const GUID* kind)
{
    return WithManager([&](IKQSelectionManager* m) { return m->AdviseConsumer(consumer, flags, kind); });
}

HRESULT KQUnadviseSelectionConsumer(IKQSelectionConsumer* consumer)
{
    return WithManager([&](IKQSelectionManager* m) { return m->UnadviseConsumer(consumer); });
}

HRESULT KQGetCurrentSelectedObjects(REFGUID a, int b, REFGUID c, ULONG* count, void** objects)
{
    Held<IKQSelectionProvider> provider;
    const HRESULT hr = KQGetCurrentSelectionProvider(&provider.p);
    if (!provider.p)
        return FAILED(hr) ? hr : S_FALSE;
    return provider.p->GetSelectedObjects(a, b, c, count, objects);
}

HRESULT KQBeginSelectionChange(IKQSelectionChangeSink** sink)
{
    if (!sink)
        return E_POINTER;
    *sink = nullptr;
    Held<IKQSelectionProvider> provider;
    HRESULT hr = KQGetCurrentSelectionProvider(&provider.p);
    if (FAILED(hr))
        return hr;
    if (!provider.p)
        return S_FALSE;
    Held<IKQSelectionChangeSink> changes;
    hr = provider.p->QueryInterface(IID_IKQSelectionChangeSink, changes.out());
    if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !changes.p))
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    hr = changes.p->BeginChange();
    if (SUCCEEDED(hr)) {
        *sink = changes.p;
        changes.p = nullptr;
    }
    return hr;
}

HRESULT KQEndSelectionChange(IKQSelectionChangeSink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    return sink->EndChange();
}

HRESULT KQGetInnerMostEffect(IUnknown* object, bool strict, REFIID iid, void** out)
{
    if (!object || !out)
        return E_INVALIDARG;
    *out = nullptr;
    HRESULT hr = S_OK;
    Held<IKQNestedGraph> wrapper;
    if (SUCCEEDED(object->QueryInterface(IID_IKQNestedGraph, wrapper.out())) && wrapper.p) {
        Held<IKqManageEffect> host;
        wrapper.p->GetWrappedObject(IID_IKqManageEffect, host.out());
        if (host.p)
            hr = host.p->GetInnerObject(iid, out);
        else if (!strict)
            hr = wrapper.p->GetWrappedObject(iid, out);
    } else {
        Held<IKqManageEffect> host;
        HostOf(object, host);
        if (host.p)
            hr = host.p->GetInnerObject(iid, out);
        else if (!strict)
            hr = object->QueryInterface(iid, out);
    }
    if (FAILED(hr))
        return hr;
    return *out ? hr : S_FALSE;
}

HRESULT KQGetSelectionFlavor(IUnknown* object, REFGUID flavor, REFIID iid, void** out)
{
    if (!object || !out)
        return E_INVALIDARG;
    if (flavor == KQSELFLAVOR_InnerMost)
        return KQGetInnerMostEffect(object, true, iid, out);
    if (flavor != KQSELFLAVOR_Wrapper && flavor != KQSELFLAVOR_Host)
        return KQ_E_FLAVOR_NOT_AVAILABLE;
    Held<IKQNestedGraph> wrapper;
    if (SUCCEEDED(object->QueryInterface(IID_IKQNestedGraph, wrapper.out())) && wrapper.p) {
        if (flavor == KQSELFLAVOR_Wrapper)
            return wrapper.p->QueryInterface(iid, out);
        Held<IKqManageEffect> host;
        wrapper.p->GetWrappedObject(IID_IKqManageEffect, host.out());
        return host.p ? host.p->QueryInterface(iid, out) : KQ_E_FLAVOR_NOT_AVAILABLE;
    }
    if (flavor == KQSELFLAVOR_Host) {
        Held<IKqManageEffect> host;
        if (SUCCEEDED(object->QueryInterface(IID_IKqManageEffect, host.out())) && host.p)
            return host.p->QueryInterface(iid, out);
    }
    return S_OK;
}

HRESULT KQApplyEffectOnImage(IUnknown* effect, IKQImage* image)
{
    if (!effect)
        return E_INVALIDARG;
    Held<IDispatch> dispatch;
    HRESULT hr = effect->QueryInterface(IID_IDispatch, dispatch.out());
    if (FAILED(hr))
        return hr;
    if (!dispatch.p)
        return E_NOINTERFACE;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_UNKNOWN;
    // An image of the image library is a COM object: its pointer is its IUnknown.
    argument.punkVal = reinterpret_cast<IUnknown*>(image);
    DISPPARAMS params{};
    params.rgvarg = &argument;
    params.cArgs = 1;
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_ERROR;
    result.scode = E_FAIL;
    hr = dispatch.p->Invoke(kApplyEffectMethod, IID_NULL, kEffectLocale, kDispatchMethod, &params, &result, nullptr,
                            nullptr);
    const HRESULT answered = result.vt == VT_ERROR ? result.scode : S_OK;
    VariantClear(&result);
    if (FAILED(hr))
        return hr;
    return FAILED(answered) ? answered : hr;
}

HRESULT KQCreateNewPreset(IUnknown* effect, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                          const wchar_t* aviPreview, REFGUID family, HBITMAP* thumbnail)
{
    if (!name || !effect)
        return E_POINTER;
    std::wstring fileName(name);
    while (!fileName.empty() && std::iswspace(static_cast<wint_t>(fileName.back())))
        fileName.pop_back();
    // The name is a file name in the chosen folder, never a path elsewhere.
    if (fileName.empty() || fileName.find_first_of(L"\\/") != std::wstring::npos || fileName == L"." ||
        fileName == L"..")
        return E_INVALIDARG;
    Held<IKQPreset> preset;
    HRESULT hr = KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, preset.out());
    if (FAILED(hr))
        return hr;
    if (!preset.p)
        return E_FAIL;
    try {
        Held<IPersistStream> state;
        Held<IKqManageEffect> host;
        if (SUCCEEDED(effect->QueryInterface(IID_IKqManageEffect, host.out())) && host.p)
            hr = host.p->GetInnerObject(IID_IPersistStream, state.out());
        else
            hr = effect->QueryInterface(IID_IPersistStream, state.out());
        if (FAILED(hr))
            return hr;
        if (!state.p)
            return E_NOINTERFACE;
        CLSID clsid{};
        if (FAILED(hr = state.p->GetClassID(&clsid)))
            return hr;
        if (FAILED(hr = preset.p->Initialize(text, aviPreview, clsid)))
            return hr;
        std::wstring path;
        if (folder && folder[0]) {
            path = folder;
        } else {
            wchar_t familyFolder[MAX_PATH];
            if (FAILED(hr = KQGetPresetFamilyPath(family, familyFolder)))
                return hr;
            path = familyFolder;
        }
        path = platform::JoinPath(path, fileName);
        if (thumbnail && FAILED(hr = preset.p->SetThumbnail(*thumbnail)))
            return hr;
        Held<IPersistFile> file;
        if (FAILED(hr = preset.p->QueryInterface(IID_IPersistFile, file.out())))
            return hr;
        if (!file.p)
            return E_NOINTERFACE;
        if (FAILED(hr = file.p->Save(path.c_str(), TRUE)))
            return hr;
        return preset.p->SaveObject(state.p);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT KQSyncPlugInTimeSpanWithHost(IUnknown* plugIn, IUnknown* host)
{
    if (!plugIn || !host)
        return E_INVALIDARG;
    Held<IKQTimeWindow> plugInWindow, hostWindow;
    Held<IKQTimeSpan> plugInSpan, hostSpan;
    HRESULT hr;
    if (FAILED(hr = plugIn->QueryInterface(IID_IKQTimeWindow, plugInWindow.out())) ||
        FAILED(hr = plugIn->QueryInterface(IID_IKQTimeSpan, plugInSpan.out())) ||
        FAILED(hr = host->QueryInterface(IID_IKQTimeWindow, hostWindow.out())) ||
        FAILED(hr = host->QueryInterface(IID_IKQTimeSpan, hostSpan.out())))
        return hr;
    if (!plugInWindow.p || !plugInSpan.p || !hostWindow.p || !hostSpan.p)
        return E_NOINTERFACE;
    double plugInDuration = 0, hostDuration = 0;
    tagKQTRIMMODE mode = KQTRIMMODE_TRIM;
    if (FAILED(hr = plugInSpan.p->GetDuration(&plugInDuration)) ||
        FAILED(hr = hostSpan.p->GetDuration(&hostDuration)) || FAILED(hr = hostWindow.p->GetTrimMode(&mode)) ||
        FAILED(hr = plugInWindow.p->SetTrimMode(mode)))
        return hr;
    return plugInWindow.p->TrimEnd(hostDuration - plugInDuration);
}

HRESULT ACDataFormatFromILGUID(REFGUID format, UINT& code)
{
    code = 0;
    if (format == GUID_NULL)
        return E_INVALIDARG;
    UINT base = 0;
    switch (vemtGetChannelTypeFromFormat(format)) {
    case VEMT_CT_U8: base = vemtIsFormatYCC(format) ? 12 : 11; break;
    case VEMT_CT_S16: base = 4; break;
    case VEMT_CT_U16: base = 8; break;
    case VEMT_CT_FLOAT: base = 2; break;
    case VEMT_CT_V210: base = 10; break;
    case VEMT_CT_10BE:
    case VEMT_CT_10LE: base = 9; break;
    default: return E_FAIL;
    }
    if (vemtIsFormatYCC422(format))
        base |= 0x200;
    else if (!vemtIsFormatRGB(format) && vemtIsFormatMono(format))
        base |= 0x100;
    if (vemtIsFormatWithAlpha(format))
        base |= 0x400;
    code = base;
    return S_OK;
}

HRESULT KQApplyEffectOnBitmap(IUnknown* effect, HBITMAP* bitmap)
{
    if (!effect || !bitmap)
        return E_POINTER;
    Held<IKQImage> image;
    if (FAILED(KQCreateIKQImageFromBitmap(*bitmap, &image.p)) || !image.p)
        return E_FAIL;
    const HRESULT hr = KQApplyEffectOnImage(effect, image.p);
    if (hr == DISP_E_MEMBERNOTFOUND)
        return hr;
    if (FAILED(hr))
        return E_FAIL;
    HBITMAP result = nullptr;
    if (FAILED(KQCreateBitmapFromIKQImage(image.p, &result)) || !result)
        return E_FAIL;
    DeleteObject(*bitmap);
    *bitmap = result;
    return S_OK;
}
