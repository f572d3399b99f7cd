// Effects from classes and presets, and the families they belong to.
#include <pendra/automation.h>
#include <pendra/current_properties.h>
#include <pendra/effect_host.h>
#include <pendra/effects.h>

#include <corbel/base_child.h>
#include <corbel/object_identity.h>
#include <corbel/presets.h>
#include <corbel/property_container.h>
#include <corbel/variant.h>
#include <platform/inproc.h>
#include <platform/persist.h>
#include <platform/persist_stream.h>

using platform::ComPtr;

namespace {

const GUID kMaxInputFamilies[] = {
    KQFAMILY_DefaultChild,
    {0x496B9D40, 0x9D14, 0x11D3, {0x8B, 0xE3, 0x00, 0x90, 0x27, 0x1B, 0x8B, 0x72}},
    {0x95F7E8A0, 0x8B84, 0x11D1, {0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25}},
    KQFAMILY_StateHolders,
    {0xD7CCA730, 0x05E1, 0x11D1, {0xB6, 0x9C, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
    KQFAMILY_WrappedFilters,
    {0x3A3428D6, 0xDB5E, 0x11D0, {0x86, 0xDE, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x3A}},
    {0xAE0D7C33, 0x95AA, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
    {0x28610EB3, 0xAECA, 0x11D1, {0xBF, 0xAD, 0x08, 0x00, 0x36, 0x8E, 0x72, 0x03}},
    {0x61054A81, 0x9662, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
};

const GUID kTimelineFamilies[] = {
    KQFAMILY_StateHolders,
    KQFAMILY_WrappedFilters,
    KQFAMILY_AudioEffects,
    {0xAE0D7C36, 0x95AA, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
    {0xAE0D7C34, 0x95AA, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
    KQFAMILY_AudioTimeBased,
    {0x61054A81, 0x9662, 0x11D0, {0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0}},
};

const wchar_t* const kDefaultTimewarp = L"Default Audio Timewarp Plug-In";

HRESULT CreateInProcess(REFCLSID classId, REFIID riid, void** out)
{
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, riid, out);
}

// The first family of the list holding the class (S_OK); otherwise S_FALSE
// with the manager's last membership answer in `last`.
HRESULT FindFamily(const GUID& effectClass, const GUID* families, size_t count, GUID* family, HRESULT& last)
{
    ComPtr<IKQFamiliesManager> manager;
    HRESULT hr = KQGetFamiliesManager(manager.put());
    if (FAILED(hr))
        return hr;
    if (!manager)
        return E_FAIL;
    last = S_FALSE;
    for (size_t i = 0; i < count; ++i) {
        last = manager->IsObjectInFamily(effectClass, families[i]);
        if (last == S_OK) {
            if (family)
                *family = families[i];
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT SetBstrProperty(IDispatch* dispatch, DISPID id, const wchar_t* text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    VariantClear(&value);
    return hr;
}

// Names a media-node effect through its "KQPresetName" property.
HRESULT NameEffect(IUnknown* effect, const GUID& effectClass, const GUID& family)
{
    CString name;
    KqGetObjectName(effectClass, name, family);
    ComPtr<IDispatch> dispatch;
    HRESULT hr = effect->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    return SetBstrProperty(dispatch.get(), DISPID_KQPRESETNAME, name.c_str());
}

// Names a hosted plug-in through its name property.
HRESULT NamePlugIn(IUnknown* effect, const GUID& effectClass, const GUID& family)
{
    CString name;
    KqGetObjectName(effectClass, name, family);
    ComPtr<IKQProperties> properties;
    HRESULT hr = effect->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    CKQVariant value(name.c_str(), VT_BSTR);
    return properties->SetValue(KQPROP_PlugInName, &value.Get(), nullptr, nullptr);
}

} // namespace

HRESULT GetHostFromFamilyID(const GUID& family, GUID* host)
{
    if (family == GUID_NULL || !host)
        return E_INVALIDARG;
    *host = GUID_NULL;
    ComPtr<IKQFamiliesManager> manager;
    HRESULT hr = KQGetFamiliesManager(manager.put());
    if (FAILED(hr))
        return hr;
    if (!manager)
        return E_FAIL;
    return manager->GetHostCLSID(family, host);
}

HRESULT KQCreateMediaNodeEffect(const GUID& effectClass, const GUID& family, IKQPreset* preset, IKQMediaNode** out)
{
    if (!out || effectClass == GUID_NULL || family == GUID_NULL)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IUnknown> effect;
    GUID createdClass = effectClass;
    if (FAILED(CreateInProcess(effectClass, IID_IUnknown, effect.put_void()))) {
        // A stand-in keeps the graph whole; the preset belongs to the missing class.
        createdClass = CLSID_KQMissingEffect;
        preset = nullptr;
        const HRESULT hr = CreateInProcess(CLSID_KQMissingEffect, IID_IUnknown, effect.put_void());
        if (FAILED(hr))
            return hr;
    }

    ComPtr<IKQMediaNode> node;
    HRESULT hr = effect->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (SUCCEEDED(hr)) {
        if (!preset) {
            hr = NameEffect(effect.get(), createdClass, family);
            if (FAILED(hr))
                return hr;
        }
    } else if (hr == E_NOINTERFACE) {
        GUID hostClass = GUID_NULL;
        hr = GetHostFromFamilyID(family, &hostClass);
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        ComPtr<IUnknown> host;
        hr = CreateInProcess(hostClass, IID_IUnknown, host.put_void());
        if (FAILED(hr))
            return hr;
        ComPtr<IKqManagePlugin> manage;
        hr = host->QueryInterface(IID_IKqManagePlugin, manage.put_void());
        if (FAILED(hr))
            return hr;
        hr = manage->SetEffect(effect.get());
        if (FAILED(hr))
            return hr;
        if (!preset) {
            hr = NamePlugIn(effect.get(), createdClass, family);
            if (FAILED(hr))
                return hr;
        }
        hr = host->QueryInterface(IID_IKQMediaNode, node.put_void());
        if (FAILED(hr))
            return hr;
    } else {
        return hr;
    }

    if (preset) {
        ComPtr<IPersistStream> persist;
        hr = effect->QueryInterface(IID_IPersistStream, persist.put_void());
        if (FAILED(hr))
            return hr;
        hr = preset->LoadObject(persist.get());
        if (FAILED(hr))
            return hr;
    }

    if (family == KQFAMILY_WrappedFilters) {
        ComPtr<IKQFilterWrapper> wrapper;
        hr = CreateInProcess(CLSID_KQFilterWrapper, IID_IKQFilterWrapper, wrapper.put_void());
        if (FAILED(hr))
            return hr;
        hr = wrapper->SetEffect(node.get());
        if (FAILED(hr))
            return hr;
        ComPtr<IKQMediaNode> wrapped;
        hr = wrapper->QueryInterface(IID_IKQMediaNode, wrapped.put_void());
        if (FAILED(hr))
            return hr;
        node = std::move(wrapped);
    }
    *out = node.detach();
    return S_OK;
}

HRESULT KQGetMediaNodeEffectFromPreset(IKQPreset* preset, const GUID& family, IKQMediaNode** out)
{
    if (!preset || !out)
        return E_INVALIDARG;
    GUID effectClass = GUID_NULL;
    preset->GetObjectCLSID(&effectClass, TRUE);
    if (effectClass == GUID_NULL)
        return E_FAIL;
    return KQCreateMediaNodeEffect(effectClass, family, preset, out);
}

HRESULT KQCreateDefaultAudioTimewarpOp(void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    GUID chosen = CLSID_KQDefaultAudioTimewarp;
    CString text;
    CKqCurrentProperties properties;
    if (properties.GetAmbientValue(kDefaultTimewarp, text) == S_OK && FAILED(CLSIDFromString(text.c_str(), &chosen)))
        chosen = CLSID_KQDefaultAudioTimewarp;
    HRESULT hr = CreateInProcess(chosen, IID_IUnknown, out);
    if (FAILED(hr) && chosen != CLSID_KQDefaultAudioTimewarp)
        hr = CreateInProcess(CLSID_KQDefaultAudioTimewarp, IID_IUnknown, out);
    return hr;
}

HRESULT KqGetInnermostEffectOperator(IUnknown* object, REFIID riid, void** out)
{
    if (!object || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    CLSID classId = GUID_NULL;
    hr = persist->GetClassID(&classId);
    if (FAILED(hr))
        return hr;
    if (classId == CLSID_KQEffectShell) {
        ComPtr<IDispatch> dispatch;
        hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
        if (FAILED(hr))
            return hr;
        VARIANT inner;
        VariantInit(&inner);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        hr = dispatch->Invoke(DISPID_KQINNEREFFECT, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &inner, nullptr,
                              nullptr);
        if (FAILED(hr))
            return hr;
        if (inner.vt != VT_DISPATCH || !inner.pdispVal) {
            VariantClear(&inner);
            return E_FAIL;
        }
        hr = inner.pdispVal->QueryInterface(riid, out);
        VariantClear(&inner);
        return hr;
    }
    if (classId == CLSID_KQFilterWrapper) {
        ComPtr<IKQFilterWrapper> wrapper;
        hr = object->QueryInterface(IID_IKQFilterWrapper, wrapper.put_void());
        if (FAILED(hr))
            return hr;
        return wrapper->GetEffect(riid, out);
    }
    return object->QueryInterface(riid, out);
}

HRESULT KQCollapseFilterOperator(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    ComPtr<IKQEffectTree> tree;
    const HRESULT hr = KqGetInnermostEffectOperator(object, IID_IKQEffectTree, tree.put_void());
    if (hr == E_NOINTERFACE)
        return S_OK;
    if (FAILED(hr))
        return hr;
    return tree->Collapse();
}

HRESULT KqGetParentEffectTree(IUnknown* object, REFIID riid, void** out)
{
    if (!object || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQChild> child;
    if (FAILED(object->QueryInterface(IID_IKQChild, child.put_void())))
        return S_FALSE;
    // A guard against parent chains that loop back on themselves.
    for (int depth = 0; child && depth < 4096; ++depth) {
        ComPtr<IUnknown> parent;
        if (FAILED(child->GetParent(IID_IUnknown, parent.put())) || !parent)
            return S_FALSE;
        ComPtr<IUnknown> tree;
        if (SUCCEEDED(parent->QueryInterface(IID_IKQEffectTree, tree.put_void())))
            return parent->QueryInterface(riid, out);
        child.reset();
        parent->QueryInterface(IID_IKQChild, child.put_void());
    }
    return S_FALSE;
}

HRESULT KQGetFamilyIDWithMaxInputs(const GUID& effectClass, GUID* family)
{
    if (effectClass == GUID_NULL || !family)
        return E_INVALIDARG;
    *family = GUID_NULL;
    HRESULT last = S_FALSE;
    const HRESULT hr = FindFamily(effectClass, kMaxInputFamilies, std::size(kMaxInputFamilies), family, last);
    return hr == S_FALSE ? last : hr;
}

HRESULT KQIsTimelineSupportedPreset(const GUID& effectClass, GUID* family)
{
    if (effectClass == GUID_NULL)
        return E_INVALIDARG;
    if (family)
        *family = GUID_NULL;
    HRESULT last = S_FALSE;
    return FindFamily(effectClass, kTimelineFamilies, std::size(kTimelineFamilies), family, last);
}
