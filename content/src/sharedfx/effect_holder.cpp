#include "sharedfx/effect_holder.h"

#include "module.h"
#include "sharedfx/sharedfx_factories.h"

#include <corbel/class_factory.h>

#include <corbel/object_identity.h>
#include <corbel/persistence.h>

#include <new>
#include <pendra/effect_host.h>
#include <pendra/effects.h>

#include <platform/persist_stream.h>

namespace dovrik {

CKQEffectHolder::CKQEffectHolder() : m_moduleLocked(CKqClassFactory<CKQEffectHolder, 0, 0>::LockModule())
{
    CreatePortIn(0, L"Input", 0);
    CreatePortOut(0, L"Output", 0);
    SetName(L"Shared Effect");
}

CKQEffectHolder::~CKQEffectHolder()
{
    SetEffect(nullptr);
    if (m_moduleLocked)
        CKqClassFactory<CKQEffectHolder, 0, 0>::UnlockModule();
}

STDMETHODIMP CKQEffectHolder::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQEffectHolder) {
        *ppv = static_cast<IKQEffectHolder*>(this);
        AddRef();
        return S_OK;
    }
    return CKQLightOperator::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQEffectHolder::GetEffect(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_effectLock);
    return m_effect ? m_effect->QueryInterface(riid, out) : E_FAIL;
}

STDMETHODIMP CKQEffectHolder::SetEffect(IUnknown* effect)
{
    IUnknown* previous = nullptr;
    {
        std::lock_guard hold(m_effectLock);
        if (effect)
            effect->AddRef();
        previous = m_effect;
        m_effect = effect;
    }
    if (previous)
        previous->Release();
    return S_OK;
}

STDMETHODIMP CKQEffectHolder::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQEffectHolder;
    return S_OK;
}

HRESULT CKQEffectHolder::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    CKQPortIn* input = GetPortIn(0);
    if (!input)
        return E_UNEXPECTED;
    HRESULT hr = input->RequestData(static_cast<IKQRequestData*>(this), param, data);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQRequestData> effect;
    if (SUCCEEDED(GetEffect(IID_IKQRequestData, effect.put_void())) && effect)
        return effect->RequestData(static_cast<IKQRequestData*>(this), param, data);
    return hr;
}

HRESULT CKQEffectHolder::OnSave(IStream* stream, BOOL clearDirty)
{
    platform::ComPtr<IUnknown> effect;
    GetEffect(IID_IUnknown, effect.put_void());
    return KQSaveToStream(stream, effect.get(), clearDirty, 0);
}

HRESULT CKQEffectHolder::OnLoad(IStream* stream)
{
    platform::ComPtr<IUnknown> effect;
    HRESULT hr = KQLoadFromStream(stream, IID_IUnknown, effect.put(), 0);
    if (FAILED(hr))
        return hr;
    SetEffect(effect.get());
    return S_OK;
}

HRESULT CKQEffectHolder::OnGetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 16;
    platform::ComPtr<IPersistStream> effect;
    ULARGE_INTEGER own{};
    if (SUCCEEDED(GetEffect(IID_IPersistStream, effect.put_void())) && effect && SUCCEEDED(effect->GetSizeMax(&own)))
        size->QuadPart += own.QuadPart;
    return S_OK;
}

HRESULT ExpandHeldEffect(IUnknown* holder)
{
    platform::ComPtr<IKQOperatorExpansion> expansion;
    if (FAILED(KqGetInnermostEffectOperator(holder, IID_IKQOperatorExpansion, expansion.put_void())) || !expansion) {
        platform::ComPtr<IKQObjectWrapper> wrapper;
        if (SUCCEEDED(KqGetInnermostEffectOperator(holder, IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper)
            wrapper->GetInnerObject(IID_IKQOperatorExpansion, expansion.put_void());
    }
    BOOL expandable = FALSE;
    if (expansion && SUCCEEDED(expansion->IsOperatorExpandable(&expandable)) && expandable &&
        SUCCEEDED(expansion->ExpandOperator(1)))
        return S_OK;
    return S_FALSE;
}

IClassFactory* MakeEffectHolderFactory()
{
    return new (std::nothrow) CKqClassFactory<CKQEffectHolder, 0, 0>(ModuleLockCount());
}

} // namespace dovrik
