// The stream type of the AAF layer: the size, position and bytes of a
// stream-typed property value, read through the toolkit's stream type.
#pragma once

#include "tessel/aaf/object.h"

namespace KA {

// The toolkit's stream type identifier.
inline constexpr aafUID_t kTypeStream = {0x04100200, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};

class StreamType : public virtual HJ::StreamTypeIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs the type definition as IAAFTypeDefStream, and the container.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT GetSize(HJ::PropertyValueIF* value, LONGLONG* out) override;
    HRESULT SetSize(HJ::PropertyValueIF* value, LONGLONG size) override;
    HRESULT GetPosition(HJ::PropertyValueIF* value, LONGLONG* out) override;
    HRESULT SetPosition(HJ::PropertyValueIF* value, LONGLONG position) override;
    HRESULT Read(HJ::PropertyValueIF* value, ULONG size, BYTE* buffer, ULONG* bytesRead) override;
    HRESULT Write(HJ::PropertyValueIF* value, ULONG size, const BYTE* buffer) override;
    HRESULT Append(HJ::PropertyValueIF* value, ULONG size, const BYTE* buffer) override;

protected:
    StreamType() = default;
    ~StreamType() override = default;

private:
    // The size or the position: the out cleared first, set on success.
    HRESULT ReadNumber(HJ::PropertyValueIF* value, LONGLONG* out,
                       HRESULT (STDMETHODCALLTYPE IAAFTypeDefStream::*read)(IAAFPropertyValue*, aafInt64*));

    platform::ComPtr<IAAFTypeDefStream> m_stream;
};

} // namespace KA
