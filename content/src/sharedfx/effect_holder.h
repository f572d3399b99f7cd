// The node that carries a source's shared effect: what a pull at its output
// asks for is pulled through its input, then handed to the held effect; the
// holder persists as the class and data of its effect.
#pragma once

#include <dovrik/shared_effects.h>

#include <pendra/filter_oper.h>

#include <mutex>

namespace dovrik {

class CKQEffectHolder final : public CKQLightOperator, public IKQEffectHolder {
public:
    CKQEffectHolder();
    ~CKQEffectHolder() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLightOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLightOperator::Release(); }

    STDMETHODIMP GetEffect(REFIID riid, void** out) override;
    STDMETHODIMP SetEffect(IUnknown* effect) override;

    STDMETHODIMP GetClassID(CLSID* clsid) override;
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    HRESULT OnGetSizeMax(ULARGE_INTEGER* size) override;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    BOOL m_moduleLocked;
    std::recursive_mutex m_effectLock;
    IUnknown* m_effect = nullptr;
};

} // namespace dovrik
