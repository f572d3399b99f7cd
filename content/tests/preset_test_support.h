// A persistable object for the preset tests: a 32-bit state saved as four
// little-endian bytes, a name set through automation member 5303, and a time
// span. It lives on the test's stack and counts references without deleting
// itself.
#pragma once

#include <corbel/base_child.h>
#include <corbel/time_window.h>

#include <platform/persist_stream.h>
#include <platform/variant.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik_test {

// {5E7A0C11-3B2D-4C1E-9F10-6A1B2C3D4E5F}
inline constexpr GUID kFakeStateClass = {0x5E7A0C11, 0x3B2D, 0x4C1E, {0x9F, 0x10, 0x6A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

// Several bases bring their own IUnknown, so identity is fixed on the IPersistStream one. The
// fields are public because tests drive the object through them.
class FakeStateObject final : public IPersistStream, public IDispatch, public IKQTimeSpan, public IKQChild {
public:
    // The value goes through ULONG so that the shifts also work on negative numbers: 0x01020304
    // gives 04 03 02 01, and -2 gives FE FF FF FF.
    static std::vector<BYTE> Bytes(LONG value)
    {
        const auto u = static_cast<ULONG>(value);
        return {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16),
                static_cast<BYTE>(u >> 24)};
    }

    // Two interfaces depend on the fields: the time span is offered only while start is not
    // negative, the child interface only while a parent is set. A refused request leaves null in
    // ppv and the count unchanged.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStream)
            *ppv = static_cast<IPersistStream*>(this);
        else if (riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IKQTimeSpan && start >= 0)
            *ppv = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQChild && parent)
            *ppv = static_cast<IKQChild*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    IUnknown* Unknown() { return static_cast<IPersistStream*>(this); }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP GetClassID(CLSID* out) override { return *out = clsid, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Every call is counted, failed ones too, but state changes only once all four bytes have
    // arrived.
    STDMETHODIMP Load(IStream* stream) override
    {
        ++loads;
        BYTE bytes[4];
        ULONG read = 0;
        // A stream may succeed with fewer bytes than asked, so the count is checked besides the
        // result.
        HRESULT hr = stream->Read(bytes, 4, &read);
        if (FAILED(hr) || read != 4)
            return FAILED(hr) ? hr : E_FAIL;
        // The top byte is widened to ULONG before its shift, because a value of 0x80 or more would
        // not fit a signed int there.
        state = static_cast<LONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24);
        return S_OK;
    }
    // A failure set in saveResult is returned before anything reaches the stream.
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        if (FAILED(saveResult))
            return saveResult;
        const std::vector<BYTE> bytes = Bytes(state);
        return stream->Write(bytes.data(), 4, nullptr);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }

    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Reading 5303 hands out a fresh BSTR that the caller must free. Reads of other members fall
    // through to the put check and end as DISP_E_MEMBERNOTFOUND.
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        if ((flags & DISPATCH_PROPERTYGET) && member == 5303 && result) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(name.c_str());
            return S_OK;
        }
        if (!(flags & DISPATCH_PROPERTYPUT) || !params || params->cArgs != 1)
            return DISP_E_MEMBERNOTFOUND;
        const VARIANT& value = params->rgvarg[0];
        if (member == 5303 && value.vt == VT_BSTR) {
            // A null BSTR counts as an empty string; assigning it directly would read through a
            // null pointer.
            name = value.bstrVal ? value.bstrVal : L"";
            return S_OK;
        }
        if (member == 1012 && value.vt == VT_I4) {
            loadingPut = value.lVal;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    STDMETHODIMP GetStart(double* out) override { return *out = start, S_OK; }
    STDMETHODIMP SetStart(double value) override { return start = value, S_OK; }
    STDMETHODIMP GetDuration(double* out) override { return *out = duration, S_OK; }
    STDMETHODIMP SetDuration(double value) override { return duration = value, S_OK; }

    STDMETHODIMP SetParent(IUnknown* value) override { return parent = value, S_OK; }
    // Without a parent this answers S_FALSE, a success code, with null in out, so callers have to
    // test the pointer as well.
    STDMETHODIMP GetParent(REFIID riid, IUnknown** out) override
    {
        *out = nullptr;
        return parent ? parent->QueryInterface(riid, reinterpret_cast<void**>(out)) : S_FALSE;
    }

    GUID clsid = kFakeStateClass;
    HRESULT saveResult = S_OK;
    // Held without a reference, so the parent has to outlive its use here.
    IUnknown* parent = nullptr;
    LONG state = 0;
    std::wstring name;
    LONG loadingPut = 0;
    int loads = 0;
    // A negative start: the object has no time span.
    double start = -1.0;
    double duration = 0.0;
    // Starts at one for the owner on the stack. Reaching zero frees nothing.
    std::atomic<ULONG> refs{1};
};

} // namespace dovrik_test
