/*
 * Gives read access to AAF stream properties through a type definition held in m_stream.
 * Initialize must succeed first, as it obtains that definition. Each read call unwraps the
 * caller's property value to its toolkit object and hands it to the definition, so the stream
 * itself belongs to the value and not to this class. The calls that would change a stream answer
 * E_NOTIMPL.
 */
#include "tessel/aaf/stream_type.h"

#include "aaf/aaf_query.h"

namespace KA {

namespace {

class PlainStreamType final : public StreamType {};

// The toolkit value behind a property value wrapper.
HRESULT ToolkitValue(HJ::PropertyValueIF* value, platform::ComPtr<IAAFPropertyValue>& out)
{
    return value->GetInternalObjectInterface(IID_IAAFPropertyValue, reinterpret_cast<IUnknown**>(out.put()));
}

} // namespace

HRESULT StreamType::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<PlainStreamType>(iid, out);
}

HRESULT StreamType::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_StreamTypeIF) {
        *out = static_cast<HJ::StreamTypeIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT StreamType::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    if (!aafObject || !container)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_stream = QueryAAF<IAAFTypeDefStream>(aafObject, &hr);
    if (FAILED(hr))
        return hr;
    return Object::Initialize(aafObject, container);
}

HRESULT StreamType::GetSize(HJ::PropertyValueIF* value, LONGLONG* out)
{
    return ReadNumber(value, out, &IAAFTypeDefStream::GetSize);
}

HRESULT StreamType::GetPosition(HJ::PropertyValueIF* value, LONGLONG* out)
{
    return ReadNumber(value, out, &IAAFTypeDefStream::GetPosition);
}

// Shared body of GetSize and GetPosition, which differ only in the toolkit method passed as read.
// Out is zeroed once the pointers are checked, so a later failure leaves 0 there.
HRESULT StreamType::ReadNumber(HJ::PropertyValueIF* value, LONGLONG* out,
                               HRESULT (STDMETHODCALLTYPE IAAFTypeDefStream::*read)(IAAFPropertyValue*, aafInt64*))
{
    if (!value || !out)
        return E_POINTER;
    *out = 0;
    platform::ComPtr<IAAFPropertyValue> toolkit;
    HRESULT hr = ToolkitValue(value, toolkit);
    if (FAILED(hr))
        return hr;
    if (!m_stream)
        return E_POINTER;
    aafInt64 number = 0;
    // The member pointer needs a raw object pointer on its left, hence the get().
    hr = (m_stream.get()->*read)(toolkit.get(), &number);
    if (SUCCEEDED(hr))
        *out = number;
    return hr;
}

HRESULT StreamType::Read(HJ::PropertyValueIF* value, ULONG size, BYTE* buffer, ULONG* bytesRead)
{
    if (!value || !buffer || !bytesRead)
        return E_POINTER;
    *bytesRead = 0;
    platform::ComPtr<IAAFPropertyValue> toolkit;
    HRESULT hr = ToolkitValue(value, toolkit);
    if (FAILED(hr))
        return hr;
    if (!m_stream)
        return E_POINTER;
    aafUInt32 read = 0;
    // The count is passed on whatever the result, so a read that ends early with an error still
    // tells how many bytes of the buffer were filled.
    hr = m_stream->Read(toolkit.get(), size, buffer, &read);
    *bytesRead = read;
    return hr;
}

HRESULT StreamType::SetSize(HJ::PropertyValueIF*, LONGLONG)
{
    return E_NOTIMPL;
}

HRESULT StreamType::SetPosition(HJ::PropertyValueIF*, LONGLONG)
{
    return E_NOTIMPL;
}

HRESULT StreamType::Write(HJ::PropertyValueIF*, ULONG, const BYTE*)
{
    return E_NOTIMPL;
}

HRESULT StreamType::Append(HJ::PropertyValueIF*, ULONG, const BYTE*)
{
    return E_NOTIMPL;
}

} // namespace KA
