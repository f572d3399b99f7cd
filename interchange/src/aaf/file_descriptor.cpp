/*
 * Wraps AAF essence and file descriptors behind the HJ interfaces. CreateInstance makes an object,
 * and Initialize or InitializeDescriptor then binds it to an AAF object. A file descriptor keeps
 * its own IAAFFileDescriptor and runs the essence descriptor's binding after it, so both views
 * refer to the same object. The length, sample rate and container format calls go to that
 * interface and answer E_POINTER while it is empty.
 */
#include "tessel/aaf/file_descriptor.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>

#include <new>

namespace KA {

namespace {

// CreateAndQuery instantiates these final classes, which add nothing to their bases; the bases
// stay open for derivation.
class EssenceDescriptorObject final : public EssenceDescriptor {};
class FileDescriptorObject final : public FileDescriptor {};

} // namespace

HRESULT EssenceDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<EssenceDescriptorObject>(iid, out);
}

HRESULT FileDescriptor::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<FileDescriptorObject>(iid, out);
}

HRESULT EssenceDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EssenceDescriptorIF) {
        *out = static_cast<HJ::EssenceDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT FileDescriptor::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileDescriptorIF) {
        *out = static_cast<HJ::FileDescriptorIF*>(this);
        AddRef();
        return S_OK;
    }
    // Unknown ids climb the class chain, so a file descriptor also answers as an essence
    // descriptor.
    return EssenceDescriptor::QueryInterface(iid, out);
}

HRESULT EssenceDescriptor::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    // Starting from a failure code means that a query which leaves hr untouched still counts as
    // failed. The base is bound only after the object has proved to be an essence descriptor.
    HRESULT hr = E_POINTER;
    m_essenceDescriptor = QueryAAF<IAAFEssenceDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return Object::Initialize(aafObject, container);
}

// The file interface is queried first, so an object of another kind is refused before the owner is
// stored or the base is bound.
HRESULT FileDescriptor::InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container)
{
    HRESULT hr = E_POINTER;
    m_fileDescriptor = QueryAAF<IAAFFileDescriptor>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    m_owner = owner;
    return EssenceDescriptor::Initialize(aafObject, container);
}

HRESULT FileDescriptor::GetLength(LONGLONG* out)
{
    if (!m_fileDescriptor)
        return E_POINTER;
    return m_fileDescriptor->GetLength(out);
}

HRESULT FileDescriptor::SetLength(LONGLONG length)
{
    if (!m_fileDescriptor)
        return E_POINTER;
    return m_fileDescriptor->SetLength(length);
}

HRESULT FileDescriptor::GetSampleRate(HJ::Rational* out)
{
    if (!out || !m_fileDescriptor)
        return E_POINTER;
    // Read into a local first, so the caller's value changes only on success. The fraction is not
    // reduced or converted: 30000/1001 arrives as those two numbers.
    aafRational_t rate{};
    const HRESULT hr = m_fileDescriptor->GetSampleRate(&rate);
    if (FAILED(hr))
        return hr;
    out->numerator = rate.numerator;
    out->denominator = rate.denominator;
    return S_OK;
}

HRESULT FileDescriptor::SetSampleRate(const HJ::Rational& rate)
{
    if (!m_fileDescriptor)
        return E_POINTER;
    return m_fileDescriptor->SetSampleRate(aafRational_t{rate.numerator, rate.denominator});
}

HRESULT FileDescriptor::SetContainerFormatAAFKLV()
{
    // Both are needed: AAFObject() leads to the dictionary, and m_fileDescriptor receives the
    // format.
    if (!AAFObject() || !m_fileDescriptor)
        return E_POINTER;
    platform::ComPtr<IAAFDictionary> dictionary;
    HRESULT hr = AAFObject()->GetDictionary(dictionary.put());
    if (FAILED(hr))
        return hr;
    // The container definition comes from the dictionary of the descriptor's own object, so the
    // two belong to the same file.
    platform::ComPtr<IAAFContainerDef> klv;
    if (FAILED(hr = dictionary->LookupContainerDef(kAAFContainerDef_AAFKLV, klv.put())))
        return hr;
    return m_fileDescriptor->SetContainerFormat(klv.get());
}

} // namespace KA
