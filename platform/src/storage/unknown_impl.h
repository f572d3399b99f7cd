// Reference counting and QueryInterface for the platform's own small COM
// objects: the object answers IID_IUnknown and the identifiers it lists.
#pragma once

#include "platform/com.h"
#include "platform/simple_object.h"

#include <initializer_list>

namespace platform::detail {

template <class Interface> class UnknownImpl : public RefCounted<Interface> {
protected:
    UnknownImpl() = default;
    ~UnknownImpl() override = default;

    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<GUID> iids)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        bool known = riid == IID_IUnknown;
        for (const GUID& iid : iids)
            known = known || riid == iid;
        if (!known)
            return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
};

// The position a Seek moves a stream of `size` bytes to; STG_E_INVALIDFUNCTION
// for an unknown origin or a position before the start.
inline HRESULT SeekedPosition(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin,
                              ULONGLONG& position)
{
    LONGLONG base;
    switch (origin) {
    case 0: base = 0; break;                                 // STREAM_SEEK_SET
    case 1: base = static_cast<LONGLONG>(current); break;    // STREAM_SEEK_CUR
    case 2: base = static_cast<LONGLONG>(size); break;       // STREAM_SEEK_END
    default: return static_cast<HRESULT>(0x80030001u);       // STG_E_INVALIDFUNCTION
    }
    LONGLONG target = base + move.QuadPart;
    if (target < 0)
        return static_cast<HRESULT>(0x80030001u);
    position = static_cast<ULONGLONG>(target);
    return S_OK;
}

} // namespace platform::detail
