/*
 * Builds the interchange wrappers for AAF mobs, bins, wave descriptors and image descriptors. Each
 * function creates or obtains a wrapper and ties it to the AAF object and to a container, which
 * comes from the parent object or, for a bin, from the caller. The descriptor functions work in
 * two steps, CreateInstance and then InitializeDescriptor on the implementation class.
 */
#include "tessel/aaf/wrap_factories.h"

#include "tessel/aaf/bin.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/mob.h"
#include "tessel/aaf/wave_descriptor.h"

#include "aaf/aaf_query.h"

namespace KA {

HRESULT WrapMob(Object* parent, IUnknown* mob, IUnknown* value, HJ::MobIF** out)
{
    if (!parent || !out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    HJ::ContainerIF* container = parent->Container(&hr);
    if (!container)
        return hr;
    return WrapAAFMob(mob, value, container, out);
}

HRESULT WrapBin(IUnknown* file, IUnknown* bin, HJ::ContainerIF* container, HJ::BinIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!file || !bin)
        return E_POINTER;
    // COM gives an object one IUnknown identity whichever interface it was reached through, so the
    // bin is initialized with those pointers.
    platform::ComPtr<IUnknown> fileUnknown, binUnknown;
    HRESULT hr = file->QueryInterface(IID_IUnknown, fileUnknown.put_void());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = bin->QueryInterface(IID_IUnknown, binUnknown.put_void())))
        return hr;
    // Held locally until Initialize succeeds, so a failure releases the new bin and the caller's
    // pointer stays null.
    HJ::BinIF* made = nullptr;
    if (FAILED(hr = Bin::CreateInstance(HJ::IID_BinIF, reinterpret_cast<void**>(&made))))
        return hr;
    hr = made->Initialize(fileUnknown.get(), binUnknown.get(), container);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *out = made;
    return hr;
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

HRESULT WrapImageDescriptor(Object* parent, IUnknown* descriptor, HJ::MobIF* owner, HJ::DigitalImageDescriptorIF** out)
{
    if (!parent || !out)
        return E_POINTER;
    *out = nullptr;
    if (!descriptor)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The first interface that answers decides the wrapper class, so the order matters for an
    // object that answers more than one. An object matching none gives E_NOINTERFACE before
    // anything is created.
    if (QueryAAF<IAAFCDCIDescriptor>(descriptor))
        hr = CDCIDescriptor::CreateInstance(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(out));
    else if (QueryAAF<IAAFRGBADescriptor2>(descriptor))
        hr = RGBADescriptor::CreateInstance(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(out));
    else if (IsVornRLEDescriptor(descriptor))
        hr = VornRLEDescriptor::CreateInstance(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(out));
    else
        return E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    return dynamic_cast<DigitalImageDescriptor*>(*out)->InitializeDescriptor(descriptor, owner, parent->Container());
}

} // namespace KA
