#include "tessel/aaf/wrap_factories.h"

#include "tessel/aaf/wave_descriptor.h"

namespace KA {

HRESULT WrapMob(Object* parent, IUnknown* mob, IUnknown*, HJ::MobIF** out)
{
    if (!parent || !out)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (!parent->Container(&hr))
        return hr;
    *out = nullptr;
    return mob ? E_NOTIMPL : E_POINTER;
}

HRESULT WrapWaveDescriptor(Object* parent, IUnknown* descriptor, HJ::MobIF* owner, HJ::WaveDescriptorIF** out)
{
    if (!parent || !out)
        return E_POINTER;
    HRESULT hr = WaveDescriptor::CreateInstance(HJ::IID_WaveDescriptorIF, reinterpret_cast<void**>(out));
    if (FAILED(hr))
        return hr;
    if (!descriptor)
        return E_POINTER;
    return dynamic_cast<WaveDescriptor*>(*out)->InitializeDescriptor(descriptor, owner, parent->Container());
}

} // namespace KA
