#include "tessel/aaf/container.h"

#include "aaf/aaf_query.h"
#include "tessel/aaf/image_descriptors.h"

#include <aafsdk/aaf_ids.h>

namespace KA {

namespace {

// Creates the wrapper `W` for `iid` and hands out both the interface and the class.
template <typename W, typename I> HRESULT NewWrapper(const GUID& iid, I** out, W** wrapper)
{
    HRESULT hr = W::CreateInstance(iid, reinterpret_cast<void**>(out));
    if (FAILED(hr))
        return hr;
    *wrapper = dynamic_cast<W*>(*out);
    return S_OK;
}

template <typename W, typename I>
HRESULT MakePicture(Container* container,
                    HRESULT (Container::*make)(const aafUID_t&, bool, HJ::Rational, LONGLONG, FileDescriptor*),
                    const aafUID_t& aafClass, bool isCDCI, HJ::Rational rate, LONGLONG length, const GUID& iid, I** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    W* wrapper = nullptr;
    I* made = nullptr;
    HRESULT hr = NewWrapper<W>(iid, &made, &wrapper);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = (container->*make)(aafClass, isCDCI, rate, length, wrapper))) {
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

} // namespace

HRESULT Container::CreatePictureDescriptor(const aafUID_t& aafClass, bool isCDCI, HJ::Rational rate, LONGLONG length,
                                           FileDescriptor* wrapper)
{
    if (!m_dictionary || !m_isOpen)
        return E_FAIL;
    platform::ComPtr<IUnknown> object;
    HRESULT hr = m_dictionary->CreateInstance(aafClass, IID_IUnknown, object.put());
    if (FAILED(hr))
        return hr;
    if (isCDCI) {
        auto cdci = QueryAAF<IAAFCDCIDescriptor>(object.get(), &hr);
        if (!cdci || FAILED(hr = cdci->Initialize()))
            return hr;
    }
    auto file = QueryAAF<IAAFFileDescriptor>(object.get(), &hr);
    if (!file || FAILED(hr = file->SetLength(length)))
        return hr;
    if (FAILED(hr = wrapper->InitializeDescriptor(object.get(), nullptr, this)))
        return hr;
    return wrapper->SetSampleRate(rate);
}

HRESULT Container::CreateCDCIDescriptor(HJ::Rational rate, LONGLONG length, HJ::CDCIDescriptorIF** out)
{
    return MakePicture<CDCIDescriptor>(this, &Container::CreatePictureDescriptor, kAAFClassID_CDCIDescriptor, true,
                                       rate, length, HJ::IID_CDCIDescriptorIF, out);
}

HRESULT Container::CreateVornYUVDescriptor(HJ::Rational rate, LONGLONG length, HJ::VornYUVDescriptorIF** out)
{
    // The vendor YUV wrapper sits on a standard CDCI object.
    return MakePicture<VornYUVDescriptor>(this, &Container::CreatePictureDescriptor, kAAFClassID_CDCIDescriptor, true,
                                          rate, length, HJ::IID_VornYUVDescriptorIF, out);
}

HRESULT Container::CreateRGBADescriptor(HJ::Rational rate, LONGLONG length, HJ::RGBADescriptorIF** out)
{
    return MakePicture<RGBADescriptor>(this, &Container::CreatePictureDescriptor, kAAFClassID_RGBADescriptor, false,
                                       rate, length, HJ::IID_RGBADescriptorIF, out);
}

HRESULT Container::CreateS214RGBADescriptor(HJ::Rational rate, LONGLONG length, HJ::S214RGBADescriptorIF** out)
{
    return MakePicture<S214RGBADescriptor>(this, &Container::CreatePictureDescriptor, kS214RGBADescriptorClass, false,
                                           rate, length, HJ::IID_S214RGBADescriptorIF, out);
}

} // namespace KA
